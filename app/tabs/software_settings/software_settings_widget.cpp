#include "tabs/software_settings/software_settings_widget.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "support/event_guard.h"
#include "tabs/software_settings/logging_settings_group.h"
#include "tabs/software_settings/remote_control_group.h"
#include "tabs/software_settings/settings_file_group.h"

SoftwareSettingsWidget::SoftwareSettingsWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("softwareSettingsTab");
    setWindowTitle("Software Settings");

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);
    logging_group_ = new LoggingSettingsGroup(this);
    remote_group_ = new RemoteControlGroup(this);
    settings_file_group_ = new SettingsFileGroup(this);
    settings_file_group_->set_refresh_after_load([this] { refresh_all_displays(); });
    auto* groups = new QHBoxLayout;
    groups->setSpacing(10);
    groups->addWidget(logging_group_, 1);
    groups->addWidget(remote_group_, 1);
    layout->addLayout(groups);
    layout->addStretch();
    layout->addWidget(settings_file_group_);

    // Built inside the main window: a store that cannot be read leaves the widgets as built
    // instead of ending the program.
    vl::guarded("SoftwareSettingsWidget.refresh_all_displays", [this] { refresh_all_displays(); });
}

void SoftwareSettingsWidget::refresh_all_displays() {
    settings_file_group_->refresh_display();
    logging_group_->refresh_display();
    // Starts the server when the store has remote control on (at start, after a load).
    remote_group_->refresh_display();
}

void SoftwareSettingsWidget::set_dialogs(const SettingsDialogs& dialogs) {
    logging_group_->set_dialogs(dialogs);
    settings_file_group_->set_dialogs(dialogs);
}
