#pragma once

#include <QWidget>

// The "About" tab: what the program controls, where the driver library's source is published,
// and the end-user licence agreement. Built complete; it has no tab hooks.
class AboutWidget : public QWidget {
    Q_OBJECT

public:
    explicit AboutWidget(QWidget* parent = nullptr);

    static constexpr const char* KORRIN_URL = "https://www.vorlane.example/lasers/korrin";
    static constexpr const char* TALVEN_URL = "https://www.vorlane.example/lasers/talven";
    static constexpr const char* REPOSITORY_URL = "https://code.vorlane.example/vorlane/vorlanelasers";
};
