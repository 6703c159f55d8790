/*
 * Builds the settings file box and carries out its two buttons. A click passes through an event
 * guard into a save or a load on the static settings store. A failure there ends in a warning box
 * and an early return, so success is logged only once the store call has come back. After a load
 * the refresh callback brings the widgets in line with the store's new contents.
 */
#include "tabs/software_settings/settings_file_group.h"

#include <exception>

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <vorlanelasers/log.h>

#include "support/event_guard.h"
#include "settings/settings_manager.h"

namespace {

auto logger() {
    static auto l = vorlanelasers::log::get_logger("app.tabs.software_settings.settings_file_group");
    return l;
}

}  // namespace

// The path label stays empty until refresh_display() runs; the constructor reads nothing from the
// store.
SettingsFileGroup::SettingsFileGroup(QWidget* parent) : QGroupBox("Settings File", parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(15, 10, 15, 10);

    auto* path_row = new QHBoxLayout;
    path_row->addWidget(new QLabel("File:", this));
    path_label_ = new QLabel(this);
    path_label_->setWordWrap(true);
    path_label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    path_row->addWidget(path_label_, 1);
    layout->addLayout(path_row);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->setContentsMargins(10, 5, 10, 5);
    save_button_ = new QPushButton("Save", this);
    save_button_->setMinimumWidth(120);
    load_button_ = new QPushButton("Load", this);
    load_button_->setMinimumWidth(120);
    buttons->addWidget(save_button_);
    buttons->addWidget(load_button_);
    buttons->addStretch();
    layout->addLayout(buttons);

    connect(save_button_, &QPushButton::clicked, this,
            vl::guard("SettingsFileGroup.save_settings", [this] { save_settings(); }));
    connect(load_button_, &QPushButton::clicked, this,
            vl::guard("SettingsFileGroup.load_settings", [this] { load_settings(); }));
}

void SettingsFileGroup::refresh_display() { path_label_->setText(settings::SettingsManager::config_path()); }

void SettingsFileGroup::save_settings() {
    try {
        settings::SettingsManager::save_settings();
    } catch (const std::exception& e) {
        dialogs_.warn(this, "Error", QString("Failed to save settings: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    VL_INFO(logger(), "Settings saved successfully");
}

void SettingsFileGroup::load_settings() {
    const QString file_path = dialogs_.choose_open_file(this, "Load Settings", settings::SettingsManager::config_dir(),
                                                        "TOML files (*.toml);;All files (*.*)");
    if (file_path.isEmpty()) return;
    try {
        settings::SettingsManager::load_settings(file_path);
    } catch (const std::exception& e) {
        // The store keeps the settings it had.
        dialogs_.warn(this, "Error", QString("Failed to load settings: %1").arg(QString::fromUtf8(e.what())));
        // Returning here skips the refresh, so the widgets go on showing the settings still in
        // force.
        return;
    }
    VL_INFO(logger(), "Settings loaded from: {}", file_path.toStdString());
    // Calling an empty std::function would throw, so a group without a refresh callback skips this
    // step. It stands outside the try block: an exception from the refresh is not reported as a
    // failed load but goes on to the guard around the click.
    if (refresh_after_load_) refresh_after_load_();
    VL_INFO(logger(), "Settings loaded successfully");
}
