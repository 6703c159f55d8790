#pragma once

#include <optional>
#include <vector>

#include "vorlanelasers/laser_components/heaters/heaters.h"

namespace vorlanelasers {

class Calibration;

// The anti-hysteresis ramp of the phase section: for each step k the phase is written as
// sqrt(v² + s(k)), clamped to the phase limits, with four decimals, followed by a pause of
// w(k) ms. A copyable, self-contained callable: it holds the link, the limits, the steps and
// the pauses it was built with.
class AntiHystProcedure {
public:
    AntiHystProcedure(Communication& comm, double phase_min, double phase_max,
                      std::vector<double> steps, std::vector<double> waits);

    // Runs the ramp towards v_phase; without a target the present phase value is read
    // first ("DRV:D? 0"). Blocks for the sum of the pauses; a SIGINT/SIGTERM recorded by the
    // link (signals.h) ends the current pause, and the next exchange then closes the link. The
    // calling thread's wait hook (signals.h) may end a pause too: the ramp then stops before its
    // next step with CancelledError, the steps written so far staying on the board.
    void operator()(std::optional<double> v_phase = std::nullopt) const;

    double phase_min() const { return phase_min_; }
    double phase_max() const { return phase_max_; }
    // Voltage-squared steps, V².
    const std::vector<double>& steps() const { return steps_; }
    // Pause after each step, ms. Shorter than steps() when the interval list was too short:
    // the ramp then fails at the first step without a pause, after writing it.
    const std::vector<double>& waits() const { return waits_; }

private:
    Communication* comm_;
    double phase_min_;
    double phase_max_;
    std::vector<double> steps_;
    std::vector<double> waits_;
};

// Heater of the phase section (channel 0). Writing a value runs the anti-hysteresis ramp
// while the flag is on, so the phase approaches its target from the same side every time.
class PhaseSection : public Heater {
public:
    // Reads limits and unit like any heater, then builds the default ramp.
    explicit PhaseSection(LaserContext& laser);

    bool anti_hyst() const { return anti_hyst_enabled_; }
    void set_anti_hyst(bool enabled);

    // Range check, then the ramp (flag on, four decimals) or one "DRV:D 0 v" (flag off,
    // three decimals).
    void set_value(double value) override;

    // Rebuilds the ramp from the calibration's tune settings; the flag stays as it is.
    void calibrate(LaserContext& laser, const Calibration& calibration);

    // Builds a ramp for the laser. The limits come from the manual mode's phase section; while
    // that is still being built they are read from the board, which needs the system on
    // (ModeError otherwise). Missing lists take the built-in defaults.
    static AntiHystProcedure get_antihyst_method(
        LaserContext& laser, const std::optional<std::vector<double>>& voltage_steps = std::nullopt,
        const std::optional<std::vector<double>>& time_steps = std::nullopt);

    // The ramp in use (the tune mode takes a copy of it).
    const AntiHystProcedure& antihyst_procedure() const { return anti_hyst_; }
    // Runs the ramp in use.
    void antihyst(std::optional<double> v_phase = std::nullopt) const { anti_hyst_(v_phase); }

private:
    bool anti_hyst_enabled_ = true;
    AntiHystProcedure anti_hyst_;
};

}  // namespace vorlanelasers
