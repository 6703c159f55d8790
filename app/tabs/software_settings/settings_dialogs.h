#pragma once

#include <functional>

#include <QString>

class QWidget;

// The dialogs the Software Settings tab opens. The standard set shows Qt's directory, open-file
// and warning dialogs; tests put answers of their own in their place so no real dialog opens.
struct SettingsDialogs {
    // Asks for a folder; an empty text means cancelled.
    std::function<QString(QWidget* parent, const QString& caption, const QString& start_dir)> choose_directory;
    // Asks for an existing file; an empty text means cancelled.
    std::function<QString(QWidget* parent, const QString& caption, const QString& start_dir, const QString& filter)>
        choose_open_file;
    // Shows a warning box with one OK button and waits until it is closed.
    std::function<void(QWidget* parent, const QString& title, const QString& text)> warn;

    static SettingsDialogs standard();
};
