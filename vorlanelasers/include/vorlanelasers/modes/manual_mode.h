#pragma once

#include <array>
#include <memory>

#include "vorlanelasers/laser_components/heaters/heater_channels.h"
#include "vorlanelasers/modes/mode.h"

namespace vorlanelasers {

class Heater;
class PhaseSection;
class LargeRing;
class SmallRing;
class TunableCoupler;

// Direct access to the four heaters. Always available; the laser starts in it.
class ManualMode : public Mode {
public:
    // Switches the system on, builds phase section, large ring, small ring and tunable
    // coupler (each reads its limits from the board), then switches the system off.
    explicit ManualMode(LaserContext& laser);
    ~ManualMode() override;

    // Entering manual mode sends nothing.
    void apply_defaults() override {}
    LaserMode mode() const override { return LaserMode::MANUAL; }

    // "DRV:D {channel} {value}" with four decimals; no range check.
    void set_driver_value(int channel, double value);
    void set_driver_value(HeaterChannel channel, double value);

    PhaseSection& phase_section() { return *phase_section_; }
    LargeRing& large_ring() { return *large_ring_; }
    SmallRing& small_ring() { return *small_ring_; }
    TunableCoupler& tunable_coupler() { return *tunable_coupler_; }
    // Each assigns the component's value (range check, then the component's command).
    void set_phase_section(double value);
    void set_large_ring(double value);
    void set_small_ring(double value);
    void set_tunable_coupler(double value);

    // Phase section, large ring, small ring, tunable coupler, in this order.
    const std::array<Heater*, 4>& heaters() const { return heaters_; }

private:
    std::unique_ptr<PhaseSection> phase_section_;
    std::unique_ptr<LargeRing> large_ring_;
    std::unique_ptr<SmallRing> small_ring_;
    std::unique_ptr<TunableCoupler> tunable_coupler_;
    std::array<Heater*, 4> heaters_{};
};

}  // namespace vorlanelasers
