#include "tabs/software_settings/log_rotation_group.h"

#include <algorithm>
#include <cstdint>

#include <QHBoxLayout>
#include <QSpinBox>

#include <vorlanelasers/log.h>

#include "support/event_guard.h"
#include "settings/settings_manager.h"
#include "tabs/software_settings/stored_values.h"

namespace {

auto logger() {
    static auto l = vorlanelasers::log::get_logger("app.tabs.software_settings.log_rotation_group");
    return l;
}

}  // namespace

LogRotationGroup::LogRotationGroup(QWidget* parent) : QGroupBox("Log Rotation", parent) {
    setCheckable(true);
    auto* row = new QHBoxLayout(this);
    months_ = new QSpinBox(this);
    months_->setRange(1, 12);
    months_->setSuffix(" months");
    months_->setValue(12);
    months_->setAccessibleName("Log rotation age in months");
    // A typed number counts once it is complete (Enter or leaving the field): with every
    // keystroke counted, typing "10" would first run a rotation that keeps only one month.
    months_->setKeyboardTracking(false);
    row->addWidget(months_);

    // The switch takes the stored state before it is connected, so building the tab does not
    // announce it. A checkable group box disables its contents while unchecked.
    setChecked(software_settings::stored_bool({"logging", "rotation", "rotate_logs"}).value_or(true));
    connect(this, &QGroupBox::toggled, this,
            vl::guard("LogRotationGroup.rotation_toggled", [this](bool enabled) { on_rotation_toggled(enabled); }));
    connect(months_, &QSpinBox::valueChanged, this,
            vl::guard("LogRotationGroup.months_changed", [this](int months) { on_months_changed(months); }));
}

void LogRotationGroup::refresh_display() {
    if (const auto enabled = software_settings::stored_bool({"logging", "rotation", "rotate_logs"})) {
        setChecked(*enabled);
    }
    if (const auto months = software_settings::stored_int({"logging", "rotation", "months"})) {
        // The spin box clamps what it is given; clamping here first keeps a huge stored
        // number from wrapping on its way to an int.
        months_->setValue(static_cast<int>(std::clamp<std::int64_t>(*months, months_->minimum(), months_->maximum())));
    }
}

void LogRotationGroup::on_rotation_toggled(bool enabled) {
    settings::SettingsManager::set({"logging", "rotation", "rotate_logs"}, enabled);
    VL_INFO(logger(), "Log rotation {}", enabled ? "enabled" : "disabled");
}

void LogRotationGroup::on_months_changed(int months) {
    settings::SettingsManager::set({"logging", "rotation", "months"}, months);
    VL_INFO(logger(), "Log rotation {} changed to: {}", "months", months);
}
