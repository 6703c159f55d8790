/*
 * Builds only the rows its switches ask for and moves their values to and from the laser. A null
 * widget pointer marks an absent row, and every transfer tests for it. Filling first narrows the
 * temperature and current ranges to the laser's limits and then reads its values; applying writes
 * the widgets' values back.
 */
#include "tabs/settings_dialog/laser_settings_dialog.h"

#include <algorithm>
#include <utility>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <vorlanelasers/laser.h>
#include <vorlanelasers/laser_components/diode.h>
#include <vorlanelasers/laser_components/tec.h>
#include <vorlanelasers/modes/sweep_mode.h>
#include <vorlanelasers/modes/tune_mode.h>

#include "widget_kit/strict_spin_box.h"

LaserSettingsDialog::LaserSettingsDialog(bool temperature, bool current, bool interval, bool anti_hysteresis)
    : QDialog(nullptr) {
    setWindowTitle("Advanced Settings");
    setWindowIcon(QIcon(":/icons/icon"));
    setModal(true);

    auto* layout = new QVBoxLayout(this);
    auto* form = new QFormLayout();
    layout->addLayout(form);

    if (temperature) {
        temperature_ = new VL_StrictDoubleSpinBox(this);
        // These are the dialog's own bounds and a starting value; fill_from later narrows the
        // range and shows the laser's target.
        temperature_->setRange(MIN_TEC_TARGET, MAX_TEC_TARGET);
        temperature_->setSingleStep(TEC_TARGET_INCREMENT);
        temperature_->setDecimals(2);
        temperature_->setSuffix(QString::fromUtf8(" °C"));
        temperature_->setValue(MIN_TEC_TARGET);
        temperature_->setAccessibleName("Temperature");
        form->addRow("Temperature", temperature_);
    }
    if (current) {
        current_ = new VL_StrictDoubleSpinBox(this);
        current_->setRange(0.0, MAX_DIODE_CURRENT);
        current_->setSingleStep(DIODE_CURRENT_INCREMENT);
        // The box rounds to one decimal, so a laser current of 120.26 mA is shown, and written
        // back on Save, as 120.3.
        current_->setDecimals(1);
        current_->setSuffix(" mA");
        current_->setValue(0.0);
        current_->setAccessibleName("SOA Current");
        form->addRow("SOA Current", current_);
    }
    if (interval) {
        interval_ = new VL_StrictSpinBox(this);
        // range_to does not touch this row, so the cycler keeps the dialog's fixed limits.
        interval_->setRange(MIN_CYCLER_INTERVAL, MAX_CYCLER_INTERVAL);
        interval_->setSingleStep(1);
        interval_->setSuffix(QString::fromUtf8(" µs"));
        interval_->setValue(MIN_CYCLER_INTERVAL);
        interval_->setAccessibleName("Time interval");
        form->addRow("Time interval", interval_);
    }
    if (anti_hysteresis) {
        anti_hysteresis_ = new QCheckBox(this);
        // On until fill_from replaces it with the laser's own state.
        anti_hysteresis_->setChecked(true);
        anti_hysteresis_->setAccessibleName("Phase Anti-Hyst");
        form->addRow("Phase Anti-Hyst", anti_hysteresis_);
    }

    warning_ = new QLabel(WARNING_TEXT, this);
    warning_->setAlignment(Qt::AlignCenter);
    warning_->setWordWrap(true);
    layout->addWidget(warning_);

    auto* buttons = new QHBoxLayout();
    cancel_ = new QPushButton("Cancel", this);
    save_ = new QPushButton("Save", this);
    // Enter saves; Cancel, Escape and closing the window reject.
    cancel_->setAutoDefault(false);
    save_->setDefault(true);
    buttons->addWidget(cancel_);
    buttons->addWidget(save_);
    layout->addLayout(buttons);

    // At least the usual size, or what the rows and the wrapped warning need in the fonts of the
    // style sheet, fixed at that.
    ensurePolished();
    // The width comes first because the height of the wrapped warning depends on it: a hint of 400
    // gives a width of 400 instead of 360, and the height is then worked out for 400.
    const int width = std::max(WIDTH, minimumSizeHint().width());
    setFixedSize(width, std::max(HEIGHT, heightForWidth(width)));

    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);
    connect(save_, &QPushButton::clicked, this, &QDialog::accept);
}

// The mode's own row goes last, through the same method that callers use when the levels are
// already applied.
void LaserSettingsDialog::apply_to(vorlanelasers::Laser& laser) const {
    if (temperature_ != nullptr) laser.tec().set_target(temperature_->value());
    if (current_ != nullptr) laser.diode().set_current(current_->value());
    apply_mode_rows_to(laser);
}

void LaserSettingsDialog::apply_mode_rows_to(vorlanelasers::Laser& laser) const {
    if (interval_ != nullptr) laser.sweep().set_interval(interval_->value());
    if (anti_hysteresis_ != nullptr) laser.tune().set_antihyst(anti_hysteresis_->isChecked());
}

namespace {

// [low, high] within [min, max]; the laser's own limits alone where the two do not meet.
std::pair<double, double> within(double low, double high, double min, double max) {
    // For a dialog range of 12.5 to 37.5, laser limits of 15 to 40 give 15 to 37.5. Limits of 40
    // to 50 give from = 40 and to = 37.5, which do not meet, so the result is 40 to 50.
    const double from = std::max(low, min);
    const double to = std::min(high, max);
    return from <= to ? std::pair{from, to} : std::pair{min, max};
}

}  // namespace

void LaserSettingsDialog::range_to(vorlanelasers::Laser& laser) {
    if (temperature_ != nullptr) {
        const auto [from, to] = within(MIN_TEC_TARGET, MAX_TEC_TARGET, laser.tec().min_value(), laser.tec().max_value());
        // Narrowing the range also moves a value that now lies outside it to the nearest bound.
        temperature_->setRange(from, to);
    }
    if (current_ != nullptr) {
        const auto [from, to] = within(0.0, MAX_DIODE_CURRENT, laser.diode().min_value(), laser.diode().max_value());
        current_->setRange(from, to);
    }
}

void LaserSettingsDialog::fill_from(vorlanelasers::Laser& laser) {
    // Ranging must come before the values, because setValue clamps to the range in force. With
    // laser limits of 40 to 50, a target of 45 would otherwise be cut to 37.5 by the dialog's
    // bounds.
    range_to(laser);
    if (temperature_ != nullptr) temperature_->setValue(laser.tec().target());
    if (current_ != nullptr) current_->setValue(laser.diode().current());
    if (interval_ != nullptr) interval_->setValue(laser.sweep().interval());
    if (anti_hysteresis_ != nullptr) anti_hysteresis_->setChecked(laser.tune().antihyst());
}
