/*
 * Runs the Tune page: it keeps one current wavelength, sends it to the laser and shows the value
 * the laser reports back on an absolute control and a relative stepper. The absolute control
 * exists only after the first calibration; later calibrations just change its range. A current
 * wavelength of 0.0 means none is chosen yet, and activation then starts at the lower limit.
 * Activation switches the laser to Tune mode before it sends the wavelength, and saved advanced
 * settings go in ahead of that switch.
 */
#include "tabs/tune/tune_widget.h"

#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMetaProperty>
#include <QPushButton>
#include <QVBoxLayout>

#include "support/backend.h"
#include "support/constants_gui.h"
#include "support/event_guard.h"
#include "tabs/settings_dialog/laser_settings_dialog.h"
#include "tabs/settings_dialog/mode_defaults.h"
#include "vorlanelasers/calibration/structs.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/modes/laser_mode.h"
#include "vorlanelasers/modes/tune_mode.h"
#include "widget_kit/strict_spin_box.h"

namespace {

constexpr int BUTTON_MIN_WIDTH = 180;

// The decimals of the loaded calibration, when a laser with one is connected.
std::optional<int> calibration_precision() {
    // Looked up again on each call, so the answer follows a reconnection or a newly loaded table.
    if (const auto laser = backend::laser()) {
        if (const auto calibration = laser->calibration()) return calibration->precision();
    }
    return std::nullopt;
}

}  // namespace

RelativeStepping::RelativeStepping(TuneWidget& tab)
    : QGroupBox(QStringLiteral("Relative Wavelength tuning"), &tab), TuneComponent(tab), tab_(tab) {
    auto* layout = new QHBoxLayout(this);
    auto* caption = new QLabel(QStringLiteral("Step size (nm)"), this);
    stepBox_ = new VL_StrictDoubleSpinBox(this);
    // Decimals come before the range and the value because Qt rounds both to the decimals in
    // force; with the default of 2, a finer minimum step would be lost.
    stepBox_->setDecimals(constants_gui::DECIMAL_PRECISION);
    stepBox_->setRange(constants_gui::MIN_WAVELENGTH_STEPSIZE, constants_gui::MAX_WAVELENGTH_STEPSIZE);
    stepBox_->setSingleStep(constants_gui::MIN_WAVELENGTH_STEPSIZE);
    stepBox_->setValue(constants_gui::MIN_WAVELENGTH_STEPSIZE);
    stepBox_->setMinimumWidth(120);
    stepBox_->setAccessibleName(QStringLiteral("Step size (nm)"));
    caption->setBuddy(stepBox_);
    decrease_ = new QPushButton(QStringLiteral("Decrease (-)"), this);
    increase_ = new QPushButton(QStringLiteral("Increase (+)"), this);
    decrease_->setMinimumWidth(BUTTON_MIN_WIDTH);
    increase_->setMinimumWidth(BUTTON_MIN_WIDTH);
    layout->addWidget(caption);
    layout->addWidget(stepBox_);
    layout->addStretch();
    layout->addWidget(decrease_);
    layout->addWidget(increase_);

    connect(stepBox_, &QDoubleSpinBox::valueChanged, this,
            vl::guard("RelativeStepping.updateIncrementDecrementState", [this] { updateIncrementDecrementState(); }));
    connect(increase_, &QPushButton::clicked, this,
            vl::guard("TuneWidget.set_relative_WL", [this] { tab_.set_relative_WL(stepBox_->value()); }));
    connect(decrease_, &QPushButton::clicked, this,
            vl::guard("TuneWidget.set_relative_WL", [this] { tab_.set_relative_WL(-stepBox_->value()); }));
    // The value was set before the signals were connected, so the buttons need this first update
    // by hand.
    updateIncrementDecrementState();
}

void RelativeStepping::updateIncrementDecrementState() {
    const double wavelength = tab_.current_wavelength();
    const double step = stepBox_->value();
    const auto [min, max] = tab_.bounds();
    increase_->setEnabled(!(wavelength + step > max));
    decrease_->setEnabled(!(wavelength - step < min));
}

// This is the increment of the step box's arrows, not the step size entered in it; the buttons use
// the entered value.
double RelativeStepping::step_size() const { return stepBox_->singleStep(); }

void RelativeStepping::set_step_size(double step) {
    stepBox_->setSingleStep(step);
    // Raising the minimum lifts a smaller entered value to it, and that change refreshes the
    // buttons through valueChanged.
    stepBox_->setMinimum(step);
}

TuneWidget::TuneWidget(QWidget* parent)
    : QWidget(parent), dialog_(std::make_unique<LaserSettingsDialog>(true, true, false, true)) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(10, 10, 10, 10);
    layout_->setSpacing(10);
    relative_ = new RelativeStepping(*this);
    layout_->addWidget(relative_);
    // The stretch keeps the button row at the bottom; the absolute control is later inserted at
    // index 0, above the stepper.
    layout_->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    antiHyst_ = new QPushButton(QStringLiteral("Anti-Hyst"), this);
    advancedButton_ = new QPushButton(QStringLiteral("Advanced Settings"), this);
    antiHyst_->setMinimumWidth(BUTTON_MIN_WIDTH);
    advancedButton_->setMinimumWidth(BUTTON_MIN_WIDTH);
    buttons->addWidget(antiHyst_);
    buttons->addWidget(advancedButton_);
    layout_->addLayout(buttons);

    connect(advancedButton_, &QPushButton::clicked, this,
            vl::guard("TuneWidget.advanced_settings", [this] { dialog_->exec(); }));
    connect(dialog_.get(), &QDialog::accepted, this,
            vl::guard("TuneWidget.advanced_settings_updated", [this] { advanced_settings_updated(); }));
}

TuneWidget::~TuneWidget() = default;

// The first calibration builds the absolute control, and later ones reuse it. Without a laser or a
// calibration nothing changes, so a later call can still do the building.
void TuneWidget::_on_laser_calibrated() {
    const auto laser = backend::laser();
    if (!laser) return;
    const auto calibration = laser->calibration();
    if (!calibration) return;
    if (absolute_ != nullptr) {
        // Tables are compared by identity, not by content. If the earlier table is gone, lock()
        // gives null, which differs from the new one, so the range is set again.
        if (rangedFor_.lock() != calibration) rerange(*calibration);
        rangedFor_ = calibration;
        return;
    }
    rangedFor_ = calibration;

    // Connected only on this first pass, since a second connection would run the procedure twice
    // per click.
    connect(antiHyst_, &QPushButton::clicked, this, vl::guard("TuneWidget.anti_hyst", [this] { runAntiHyst(); }));
    minWavelength_ = calibration->min_wl();
    maxWavelength_ = calibration->max_wl();
    stepSize_ = calibration->step_size();
    absolute_ = new VL_SliderControlWithFlexibleRange(*this, QStringLiteral("Absolute Wavelength setting"), 1010, 300,
                                                      minWavelength_, maxWavelength_, calibration->precision(),
                                                      QStringLiteral("nm"), 0, 100, 10, this);
    // The function itself is handed over, not its present result, so the precision can be asked
    // for again after another table is loaded.
    absolute_->setPrecisionSource(calibration_precision);
    absolute_->sliderValueChangedBlock();
    // absolute_ must already be assigned here, because set_bounds reaches the controls through
    // components(), which leaves out a null one.
    set_bounds({minWavelength_, maxWavelength_});
    absolute_->sliderValueChangedUnBlock();
    layout_->insertWidget(0, absolute_);
}

// Moves the existing controls to another table's range and keeps the current wavelength if it
// still fits. Nothing is sent to the laser directly from here; the next activation sends the
// wavelength.
void TuneWidget::rerange(const vorlanelasers::Calibration& calibration) {
    stepSize_ = calibration.step_size();
    absolute_->sliderValueChangedBlock();
    set_bounds({calibration.min_wl(), calibration.max_wl()});
    absolute_->sliderValueChangedUnBlock();
    // set_bounds has already stored the new limits, so this tests against the new range. With 1555
    // and a new range of 1560 to 1570, the wavelength becomes 0.0 and the control is set to 1560.
    if (!(minWavelength_ <= currentWavelength_ && currentWavelength_ <= maxWavelength_)) currentWavelength_ = 0.0;
    absolute_->setValue(currentWavelength_ == 0.0 ? minWavelength_ : currentWavelength_);
    absolute_->currentValue()->clear();
    // A kept wavelength may be applied differently under the new table, so the next activation
    // reads it back. A dropped one needs no flag, as set_current_wavelength reads back by itself.
    readBackPending_ = currentWavelength_ != 0.0;
    relative_->updateIncrementDecrementState();
}

void TuneWidget::runAntiHyst() {
    const auto laser = backend::laser();
    if (!laser) return;
    // antihyst_procedure() returns a callable, and the second pair of parentheses runs it. Without
    // a Tune mode object the click does nothing.
    if (vorlanelasers::TuneMode* tune = laser->tune_mode()) tune->antihyst_procedure()();
}

void TuneWidget::on_activate() {
    const auto laser = backend::laser();
    if (!laser) return;
    // This must precede the send below: if the wavelength was changed elsewhere while the laser
    // was in Tune mode, the page's older value would otherwise overwrite it.
    if (currentWavelength_ != 0.0) follow_applied_wavelength();
    // Saved settings replace the table's TEC target and current in the mode switch itself, so
    // the laser never runs at the table's current first.
    if (advancedSettings_) {
        vl::use_as_mode_defaults(*laser, vorlanelasers::LaserMode::TUNE, dialog_->temperature()->value(),
                                 dialog_->current()->value());
    }
    vl::switch_mode(*laser, vorlanelasers::LaserMode::TUNE);
    if (currentWavelength_ == 0.0) set_current_wavelength(minWavelength_);
    // Sent directly because set_current_wavelength returns early for an unchanged value, and a
    // kept wavelength would then not reach the laser after the mode switch.
    laser->tune().set_wavelength(currentWavelength_);
    if (readBackPending_) {
        readBackPending_ = false;
        currentWavelength_ = laser->tune().wavelength();
        for (TuneComponent* component : components()) component->set_wavelength(currentWavelength_);
    }
    // Saved settings flow from the dialog to the laser; until some are saved, the dialog is filled
    // with the laser's own values instead.
    if (advancedSettings_) {
        dialog_->apply_mode_rows_to(*laser);
    } else {
        dialog_->fill_from(*laser);
    }
}

// Adopts the laser's wavelength without sending anything. In another mode, or when the values
// already agree, the page keeps what it has.
void TuneWidget::follow_applied_wavelength() {
    const auto laser = backend::laser();
    if (!laser || laser->mode() != vorlanelasers::LaserMode::TUNE) return;
    const vorlanelasers::TuneMode* tune = laser->tune_mode();
    if (tune == nullptr || tune->wavelength() == currentWavelength_) return;
    currentWavelength_ = tune->wavelength();
    for (TuneComponent* component : components()) component->set_wavelength(currentWavelength_);
}

void TuneWidget::set_current_wavelength(double wavelength) {
    if (wavelength == currentWavelength_) return;
    const auto laser = backend::laser();
    if (!laser) return;
    vorlanelasers::TuneMode& tune = laser->tune();
    tune.set_wavelength(wavelength);
    // The laser may apply a slightly different value than requested, so the applied one is stored
    // and shown. If set_wavelength throws, the field and the controls keep the old value.
    const double applied = tune.wavelength();
    currentWavelength_ = applied;
    readBackPending_ = false;
    for (TuneComponent* component : components()) component->set_wavelength(applied);
}

// The laser computes the target from its own wavelength, and the result then goes through
// set_current_wavelength so that the stored value and both controls agree. A negative delta steps
// down.
void TuneWidget::set_relative_WL(double delta) {
    const auto laser = backend::laser();
    if (!laser) return;
    const double wavelength = laser->tune().set_wl_relative(delta);
    if (absolute_ != nullptr) absolute_->setValue(wavelength);
    set_current_wavelength(wavelength);
}

void TuneWidget::set_bounds(const WavelengthRange& range) {
    minWavelength_ = range.first;
    maxWavelength_ = range.second;
    // The variant must hold exactly the property's type or one Qt can convert to it; otherwise the
    // setter is not run and a warning is printed.
    _set_component_attribute("bounds", QVariant::fromValue(range));
}

void TuneWidget::set_step_size(double step) {
    _set_component_attribute("step_size", QVariant(step));
    stepSize_ = step;
}

// Before the first calibration the list holds only the stepper, so callers can loop over it at any
// time.
std::vector<TuneComponent*> TuneWidget::components() const {
    std::vector<TuneComponent*> list;
    if (absolute_ != nullptr) list.push_back(absolute_);
    list.push_back(relative_);
    return list;
}

void TuneWidget::advanced_settings_updated() {
    // Set even when no laser is connected, so that the next activation with one uses the dialog's
    // values as mode defaults.
    advancedSettings_ = true;
    if (const auto laser = backend::laser()) dialog_->apply_to(*laser);
    on_activate();
}

void TuneWidget::_set_component_attribute(const char* name, const QVariant& value) {
    for (TuneComponent* component : components()) {
        // TuneComponent is not itself taken to be a QObject, so the cast goes across to the widget
        // side of the object.
        auto* object = dynamic_cast<QObject*>(component);
        if (object == nullptr) continue;
        const QMetaObject* meta = object->metaObject();
        const int index = meta->indexOfProperty(name);
        // Without this check, setProperty would add a dynamic property under an undeclared name
        // and return false, giving a warning for a component that simply lacks the attribute.
        if (index < 0) continue;
        const auto warn = [&](const std::string& text) {
            std::cout << "Warning: Could not set " << name << " on " << meta->className() << ": " << text << std::endl;
        };
        // A refused value or one of the exceptions caught here is reported for this component
        // alone, and the loop goes on to the next; other exceptions leave the method.
        try {
            if (!object->setProperty(name, value)) {
                warn(std::string("a value of type ") + (value.isValid() ? value.typeName() : "None") +
                     " does not fit a property of type " +
                     meta->property(index).typeName());
            }
        } catch (const vorlanelasers::InvalidArgumentError& e) {
            warn(e.what());
        } catch (const std::logic_error& e) {
            warn(e.what());
        }
    }
}
