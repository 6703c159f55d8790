#pragma once

#include <QWidget>

#include "tabs/tab_page.h"

// The "Software Settings" page: log folder, log levels and deletion of old log files.
// The page is still empty; the controller already drives it through its hooks.
class SoftwareSettingsWidget : public QWidget, public TabPage {
    Q_OBJECT

public:
    explicit SoftwareSettingsWidget(QWidget* parent = nullptr);

    void on_activate() override {}
    void on_deactivate() override {}

};
