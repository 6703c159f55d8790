#pragma once

#include <string>
#include <vector>

#include <QGroupBox>

#include "tabs/software_settings/settings_dialogs.h"

class QComboBox;
class QLabel;
class QPushButton;
class LogRotationGroup;

// "Log Settings": the log folder with its "Change" button, the levels of the log file, the
// status bar and the terminal, and the rotation group. Each edit is written to the settings
// store at once, which moves the file handler to the new folder or gives a handler its new
// level, and is announced at INFO.
class LoggingSettingsGroup : public QGroupBox {
    Q_OBJECT

public:
    explicit LoggingSettingsGroup(QWidget* parent = nullptr);

    // Sets the folder label, the three level boxes and the rotation group from the store. A
    // level box moved to another level is handled as an edit (written back and announced).
    void refresh_display();
    void set_dialogs(SettingsDialogs dialogs) { dialogs_ = std::move(dialogs); }

    QLabel* log_dir_label() const { return log_dir_label_; }
    QPushButton* change_button() const { return change_button_; }
    QComboBox* log_file_level_box() const { return log_file_level_; }
    QComboBox* status_bar_level_box() const { return status_bar_level_; }
    QComboBox* terminal_level_box() const { return terminal_level_; }
    LogRotationGroup* rotation_group() const { return rotation_group_; }

private:
    // One level box and the store key and announcement it stands for.
    struct LevelControl {
        QComboBox* box;
        const char* key;
        const char* announcement;  // the message before the level name
    };
    QComboBox* add_level_control(const char* key, const char* announcement, const QString& accessible_name);
    void change_log_dir();
    void on_level_changed(const LevelControl& control, const QString& level);

    QLabel* log_dir_label_;
    QPushButton* change_button_;
    QComboBox* log_file_level_;
    QComboBox* status_bar_level_;
    QComboBox* terminal_level_;
    LogRotationGroup* rotation_group_;
    std::vector<LevelControl> level_controls_;
    SettingsDialogs dialogs_ = SettingsDialogs::standard();
};
