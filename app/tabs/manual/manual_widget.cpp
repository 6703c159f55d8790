/*
 * Puts six sliders on a page and ties each to a component of the connected laser.
 * _on_laser_connected() builds them from the laser's limits and then wires them; until then
 * built() is false, and _update_values() does nothing. A change on a slider goes through a guarded
 * handler to the laser and, except for the temperature, comes back as the value read from it.
 * on_activate() and on_deactivate() start and stop the timer behind the temperature display.
 * Handlers fetch the laser from the backend handle on every run, so a replaced laser is picked up
 * without rewiring.
 */
#include "tabs/manual/manual_widget.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include <QHBoxLayout>
#include <QString>

#include <vorlanelasers/laser.h>
#include <vorlanelasers/laser_components/diode.h>
#include <vorlanelasers/laser_components/heaters/heaters.h>
#include <vorlanelasers/laser_components/heaters/phase_section.h>
#include <vorlanelasers/laser_components/tec.h>
#include <vorlanelasers/modes/manual_mode.h>

#include "support/backend.h"
#include "support/event_guard.h"
#include "widget_kit/manual_slider.h"
#include "widget_kit/phase_slider.h"
#include "tabs/manual/read_back_timer.h"

using vorlanelasers::Heater;
using vorlanelasers::Laser;
using vorlanelasers::LaserMode;
using vorlanelasers::ManualMode;

namespace {

constexpr int CONTROL_WIDTH = 162;
constexpr int CONTROL_HEIGHT = 560;

QString unit_text(const vorlanelasers::LaserComponent& component) { return QString::fromStdString(component.unit()); }

// A heater's control: four decimals, a ruler label and a tick every whole unit.
template <typename Control>
Control* heater_control(const char* title, const Heater& heater, double wheel_step, QWidget* parent) {
    return new Control(title, CONTROL_WIDTH, CONTROL_HEIGHT, heater.min_value(), heater.max_value(), 4, 1,
                       unit_text(heater), 1, 0, wheel_step, 5, parent);
}

}  // namespace

ManualWidget::ManualWidget(QWidget* parent, ReadBackTimer* timer)
    : QWidget(parent), timer_(timer != nullptr ? timer : new QtReadBackTimer) {
    // A timer passed in is adopted just like the page's own: the parent deletes it, and stop()
    // keeps it quiet until on_activate().
    timer_->setParent(this);
    timer_->setInterval(READ_BACK_INTERVAL_MS);
    timer_->stop();
}

void ManualWidget::_on_laser_connected() {
    const auto laser = backend::laser();
    if (!laser) return;
    // The heaters are reached without the mode check: the build only reads their limits.
    ManualMode* heaters = laser->manual_mode();
    if (heaters == nullptr) return;
    vorlanelasers::TEC& tec = laser->tec();
    vorlanelasers::Diode& diode = laser->diode();

    // Switching the same laser on again keeps the controls; a laser with other limits or units
    // gets controls built from its own.
    std::vector<ComponentLimits> limits;
    const auto note = [&limits](const vorlanelasers::LaserComponent& part) {
        limits.push_back({part.min_value(), part.max_value(), part.unit()});
    };
    // The limits are compared element by element, so the order of these calls must stay the same
    // from one run to the next. A component added to the page needs its own note() call, or a
    // change in its range would not trigger a rebuild.
    note(tec);
    note(diode);
    note(heaters->phase_section());
    note(heaters->small_ring());
    note(heaters->large_ring());
    note(heaters->tunable_coupler());
    if (built()) {
        if (limits == builtLimits_) return;
        // The old row has to go first: QWidget::setLayout() does not replace a layout that is
        // already installed, and the pointers to the old controls are overwritten below.
        removeControls();
    }
    builtLimits_ = std::move(limits);

    // A diode maximum of 150 gives a gauge step of 20; a maximum of exactly 100 still gives 10.
    const int current_gauge_step = diode.max_value() > 100 ? 20 : 10;
    // The slider offers the overlap of 13 to 37 with the TEC's own range: limits of 10 to 40 give
    // 13 to 37, limits of 15 to 35 stay as they are. builtLimits_ holds the unclipped limits.
    sliderTEC_ = new ManualSlider("Temperature", CONTROL_WIDTH, CONTROL_HEIGHT, std::max(13.0, tec.min_value()),
                                  std::min(37.0, tec.max_value()), 2, 2, unit_text(tec), 1, 0, 0.1, 5, this);
    sliderCurrent_ = new ManualSlider("SOA Current", CONTROL_WIDTH, CONTROL_HEIGHT, diode.min_value(),
                                      diode.max_value(), 2, current_gauge_step, unit_text(diode), 2, 0, 1, 5, this);
    sliderPhase_ = heater_control<PhaseSlider>("Cavity Phase", heaters->phase_section(), 0.1, this);
    sliderSmallRing_ = heater_control<ManualSlider>("Small Ring", heaters->small_ring(), 0.01, this);
    sliderLargeRing_ = heater_control<ManualSlider>("Large Ring", heaters->large_ring(), 0.01, this);
    sliderTunableCoupler_ = heater_control<ManualSlider>("Output Coupler", heaters->tunable_coupler(), 0.1, this);

    auto* row = new QHBoxLayout;
    // The cast gives the braced list a single element type; with a PhaseSlider* among
    // ManualSlider* the loop would not compile.
    for (ManualSlider* control :
         {sliderTEC_, sliderCurrent_, static_cast<ManualSlider*>(sliderPhase_), sliderSmallRing_, sliderLargeRing_,
          sliderTunableCoupler_}) {
        row->addWidget(control);
    }
    setLayout(row);
    // built() tests this pointer, so it is set only once all six controls exist.
    layout_ = row;
    connectSignalsAndSlots();
}

void ManualWidget::removeControls() {
    // The timer outlives the controls. Without this disconnect each rebuild would add another tick
    // handler, and one tick would read the temperature several times. The sliders' own connections
    // end when the sliders are deleted.
    disconnect(timer_, nullptr, this, nullptr);
    for (QWidget* control : std::initializer_list<QWidget*>{sliderTEC_, sliderCurrent_, sliderPhase_, sliderSmallRing_,
                                                            sliderLargeRing_, sliderTunableCoupler_}) {
        delete control;
    }
    sliderTEC_ = sliderCurrent_ = sliderSmallRing_ = sliderLargeRing_ = sliderTunableCoupler_ = nullptr;
    sliderPhase_ = nullptr;
    // Deleting a layout does not delete the widgets in it, which is why the controls are deleted
    // separately above. The null pointer then makes built() false again.
    delete layout_;
    layout_ = nullptr;
}

// One operator change on a control runs as one handler: send the value, read the component
// back into the Get label, settle the Set field. A refusal or a failed exchange ends the
// handler there, so the Get label keeps the last value the laser confirmed.
void ManualWidget::connectSignalsAndSlots() {
    connect(timer_, &ReadBackTimer::timeout, this, vl::guard("ManualWidget.read_back_tick", [this] {
                const auto laser = backend::laser();
                if (!laser || !built()) return;
                sliderTEC_->setCurrentValue(laser->tec().temp());
            }));

    using HeaterOf = std::function<Heater&(ManualMode&)>;
    // The handler stores a function that finds the heater, not the heater itself, so each change
    // reaches the heater of the laser connected at that moment. The captured control is also the
    // sender, so the connection cannot outlive it.
    auto wire_heater = [this](ManualSlider* control, const char* where, HeaterOf heater) {
        connect(control, &ManualSlider::valueChanged, this, vl::guard(where, [control, heater](double value) {
                    const auto laser = backend::laser();
                    if (!laser) return;
                    heater(laser->manual()).set_value(value);
                    control->setCurrentValue(heater(laser->manual()).value());
                    control->setValue(value);
                }));
    };
    // The written return type matters here and in the heater lambdas below: without it the lambda
    // would return a value instead of a reference to the laser's own heater.
    wire_heater(sliderPhase_, "ManualWidget.phase_section", [](ManualMode& m) -> Heater& { return m.phase_section(); });
    // This sends only the setting; the phase value is neither written nor read back here.
    connect(sliderPhase_, &PhaseSlider::anti_hyst, this, vl::guard("ManualWidget.anti_hyst", [](bool enabled) {
                const auto laser = backend::laser();
                if (!laser) return;
                laser->manual().phase_section().set_anti_hyst(enabled);
            }));
    wire_heater(sliderSmallRing_, "ManualWidget.small_ring", [](ManualMode& m) -> Heater& { return m.small_ring(); });
    wire_heater(sliderLargeRing_, "ManualWidget.large_ring", [](ManualMode& m) -> Heater& { return m.large_ring(); });
    wire_heater(sliderTunableCoupler_, "ManualWidget.tunable_coupler",
                [](ManualMode& m) -> Heater& { return m.tunable_coupler(); });

    // The TEC's Get label shows the measured temperature from the timer, not a read-back.
    connect(sliderTEC_, &ManualSlider::valueChanged, this, vl::guard("ManualWidget.tec", [this](double value) {
                const auto laser = backend::laser();
                if (!laser) return;
                laser->tec().set_value(value);
                sliderTEC_->setValue(value);
            }));
    connect(sliderCurrent_, &ManualSlider::valueChanged, this, vl::guard("ManualWidget.current", [this](double value) {
                const auto laser = backend::laser();
                if (!laser) return;
                laser->diode().set_value(value);
                sliderCurrent_->setCurrentValue(laser->diode().value());
                sliderCurrent_->setValue(value);
            }));
}

void ManualWidget::on_activate() {
    // The timer starts even with no laser or no controls; its handler checks for both on each
    // tick, so a laser that arrives while the page is open is picked up.
    timer_->start();
    const auto laser = backend::laser();
    if (!laser) return;
    // The mode is switched before _update_values(), which reaches the heaters through manual().
    laser->set_mode(LaserMode::MANUAL);
    if (built()) _update_values(true);
}

void ManualWidget::on_deactivate() { timer_->stop(); }

void ManualWidget::_update_values(bool update_slider) {
    const auto laser = backend::laser();
    if (!laser || !built()) return;
    ManualMode& heaters = laser->manual();
    sliderPhase_->setCurrentValue(heaters.phase_section().value(), update_slider);
    sliderPhase_->set_anti_hyst_enabled(heaters.phase_section().anti_hyst());
    sliderSmallRing_->setCurrentValue(heaters.small_ring().value(), update_slider);
    sliderLargeRing_->setCurrentValue(heaters.large_ring().value(), update_slider);
    sliderTunableCoupler_->setCurrentValue(heaters.tunable_coupler().value(), update_slider);
    // The target is used here, not the measured temperature, so that a slider update lands on the
    // set point. The next timer tick calls setCurrentValue() again with temp().
    sliderTEC_->setCurrentValue(laser->tec().target(), update_slider);
    sliderCurrent_->setCurrentValue(laser->diode().value(), update_slider);
}
