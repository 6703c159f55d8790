#pragma once

#include <functional>

#include <QGroupBox>

#include "tabs/software_settings/settings_dialogs.h"

class QLabel;
class QPushButton;

// "Settings File": names the settings file and saves the settings store to it ("Save") or
// replaces the store's settings by those of a file the operator picks ("Load"). Loading does
// not change which file Save writes. Failures are shown in a warning box and leave the store
// as it was.
class SettingsFileGroup : public QGroupBox {
    Q_OBJECT

public:
    explicit SettingsFileGroup(QWidget* parent = nullptr);

    // Shows the settings file's path.
    void refresh_display();
    void set_dialogs(SettingsDialogs dialogs) { dialogs_ = std::move(dialogs); }
    // Called after a load has replaced the store's settings, to bring the whole tab up to date.
    void set_refresh_after_load(std::function<void()> refresh) { refresh_after_load_ = std::move(refresh); }

    QLabel* path_label() const { return path_label_; }
    QPushButton* save_button() const { return save_button_; }
    QPushButton* load_button() const { return load_button_; }

private:
    void save_settings();
    void load_settings();

    QLabel* path_label_;
    QPushButton* save_button_;
    QPushButton* load_button_;
    SettingsDialogs dialogs_ = SettingsDialogs::standard();
    std::function<void()> refresh_after_load_;
};
