#include "tabs/software_settings/software_settings_widget.h"

#include <algorithm>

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
    // Narrow top and bottom borders: the two groups and the settings file group with 14 pt
    // texts then fit the window's default height.
    layout->setContentsMargins(10, 4, 10, 4);
    layout->setSpacing(6);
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

QSize SoftwareSettingsWidget::sizeHint() const {
    const QSize preferred = QWidget::sizeHint();
    // A page of a tab group not shown yet keeps an old width; the group's page area has the real one.
    const int width = std::max(preferred.width(), parentWidget() != nullptr ? parentWidget()->width() : this->width());
    return {preferred.width(), std::max(minimumSizeHint().height(), heightForWidth(width))};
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
