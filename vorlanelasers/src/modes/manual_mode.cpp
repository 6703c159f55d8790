/*
 * Gives direct control of the four heaters, either through heater objects that check their range
 * or through raw driver writes. The constructor switches the system on, builds the heaters, whose
 * constructors query the board, and switches it off again.
 */
#include "vorlanelasers/modes/manual_mode.h"

#include <string>

#include "vorlanelasers/comm.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/laser_context.h"
#include "vorlanelasers/laser_components/heaters/heaters.h"
#include "vorlanelasers/laser_components/heaters/phase_section.h"

namespace vorlanelasers {

ManualMode::ManualMode(LaserContext& laser) : Mode(laser) {
    // The board answers the heater limit and unit queries only while the system is on.
    laser_.turn_on();
    phase_section_ = std::make_unique<PhaseSection>(laser_);
    large_ring_ = std::make_unique<LargeRing>(laser_);
    small_ring_ = std::make_unique<SmallRing>(laser_);
    tunable_coupler_ = std::make_unique<TunableCoupler>(laser_);
    laser_.turn_off();
    // These are plain pointers to objects owned by the unique_ptr members, so they are valid only
    // as long as those members are not replaced.
    heaters_ = {phase_section_.get(), large_ring_.get(), small_ring_.get(), tunable_coupler_.get()};
}

ManualMode::~ManualMode() = default;

// Writes straight to the channel, with neither the heater's range check nor the phase ramp. The
// set_phase_section family goes through both where they apply.
void ManualMode::set_driver_value(int channel, double value) {
    comm_.query("DRV:D " + std::to_string(channel) + " " + format_fixed(value, 4));
}

void ManualMode::set_driver_value(HeaterChannel channel, double value) {
    set_driver_value(channel_number(channel), value);
}

void ManualMode::set_phase_section(double value) { phase_section_->set_value(value); }
void ManualMode::set_large_ring(double value) { large_ring_->set_value(value); }
void ManualMode::set_small_ring(double value) { small_ring_->set_value(value); }
void ManualMode::set_tunable_coupler(double value) { tunable_coupler_->set_value(value); }

}  // namespace vorlanelasers
