#pragma once

#include <string>
#include <vector>

#include <QWidget>

#include "tabs/tab_page.h"

class ManualSlider;
class PhaseSlider;
class QHBoxLayout;
class ReadBackTimer;

// The "Mode: Manual" page: six controls side by side for the TEC target, the SOA current and
// the four heaters. Every operator change goes to the laser at once and the value the laser
// then reports shows in the control's Get label. While the page is current the laser is in
// manual mode and the measured TEC temperature is refreshed every second.
//
// The controls are built the first time the laser system is switched on, from that laser's
// limits; they are kept while the connected laser has the same limits and units, and built
// anew from a newly connected laser's own when they differ. The laser is always reached through the
// application's laser handle; the page keeps no copy of it or of any value.
class ManualWidget : public QWidget, public TabPage {
    Q_OBJECT

public:
    static constexpr int READ_BACK_INTERVAL_MS = 1000;

    // Takes ownership of the timer; without one the page makes its own 1 s timer.
    explicit ManualWidget(QWidget* parent = nullptr, ReadBackTimer* timer = nullptr);

    void on_activate() override;
    void on_deactivate() override;
    // Runs at every switch-on of the laser system (not at connection); builds the controls once.
    void _on_laser_connected() override;

    void connectSignalsAndSlots();
    void _update_values(bool update_slider = false);

    bool built() const { return layout_ != nullptr; }
    ReadBackTimer* read_back_timer() const { return timer_; }
    ManualSlider* sliderTEC() const { return sliderTEC_; }
    ManualSlider* sliderCurrent() const { return sliderCurrent_; }
    PhaseSlider* sliderPhase() const { return sliderPhase_; }
    ManualSlider* sliderSmallRing() const { return sliderSmallRing_; }
    ManualSlider* sliderLargeRing() const { return sliderLargeRing_; }
    ManualSlider* sliderTunableCoupler() const { return sliderTunableCoupler_; }

private:
    // A component's range and unit as the controls were built from them.
    struct ComponentLimits {
        double min;
        double max;
        std::string unit;
        bool operator==(const ComponentLimits&) const = default;
    };
    void removeControls();

    ReadBackTimer* timer_;
    std::vector<ComponentLimits> builtLimits_;
    QHBoxLayout* layout_ = nullptr;
    ManualSlider* sliderTEC_ = nullptr;
    ManualSlider* sliderCurrent_ = nullptr;
    PhaseSlider* sliderPhase_ = nullptr;
    ManualSlider* sliderSmallRing_ = nullptr;
    ManualSlider* sliderLargeRing_ = nullptr;
    ManualSlider* sliderTunableCoupler_ = nullptr;
};
