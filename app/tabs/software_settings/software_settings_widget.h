#pragma once

#include <QWidget>

#include "tabs/software_settings/settings_dialogs.h"
#include "tabs/tab_page.h"

class LoggingSettingsGroup;
class RemoteControlGroup;
class SettingsFileGroup;

// The "Software Settings" page: the program's own preferences (log folder, the levels of the
// log file, status bar and terminal, deletion of old log files, remote control) and the
// settings file. The
// widgets hold nothing of their own: they are set from the settings store, and every edit is
// written to the store at once, taking effect through it. Only "Save" writes the file.
class SoftwareSettingsWidget : public QWidget, public TabPage {
    Q_OBJECT

public:
    // Builds the groups and sets them from the store. Widgets that start on another value
    // than the stored one (the level boxes start at DEBUG, the months at 12) write the stored
    // value back, so each start announces the levels and may run a rotation.
    explicit SoftwareSettingsWidget(QWidget* parent = nullptr);

    // The page's height at the width its tab group gives it (at least its preferred width). The
    // wrapped folder and file names would otherwise ask for the height of a narrow column of
    // text, and the tab group takes the tallest page's wish as its own.
    QSize sizeHint() const override;

    void on_activate() override { refresh_all_displays(); }
    void on_deactivate() override {}

    void refresh_all_displays();
    // Replaces the directory, file and warning dialogs (tests).
    void set_dialogs(const SettingsDialogs& dialogs);

    LoggingSettingsGroup* logging_group() const { return logging_group_; }
    RemoteControlGroup* remote_group() const { return remote_group_; }
    SettingsFileGroup* settings_file_group() const { return settings_file_group_; }

private:
    LoggingSettingsGroup* logging_group_;
    RemoteControlGroup* remote_group_;
    SettingsFileGroup* settings_file_group_;
};
