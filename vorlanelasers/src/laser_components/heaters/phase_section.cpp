/*
 * Sets the phase heater either with one direct write or through a timed ramp that counters
 * hysteresis. AntiHystProcedure derives one output value per step from the target, writes it to
 * channel 0 and pauses before the next. PhaseSection holds such a procedure, built from the heater
 * limits and from default or calibrated steps, and set_value picks the path by anti_hyst_enabled_.
 */
#include "vorlanelasers/laser_components/heaters/phase_section.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "vorlanelasers/calibration/defaults.h"
#include "vorlanelasers/calibration/structs.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/exceptions/mode_error.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/laser_context.h"
#include "vorlanelasers/log.h"
#include "vorlanelasers/signals.h"

namespace vorlanelasers {

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::get_logger("vorlanelasers.laser_components.heaters.phase_section");
    return instance;
}

}  // namespace

// Only the address of the link is kept, so the Communication object must outlive this procedure.
// The limits are stored as plain numbers and do not follow later changes on the board.
AntiHystProcedure::AntiHystProcedure(Communication& comm, double phase_min, double phase_max,
                                     std::vector<double> steps, std::vector<double> waits)
    : comm_(&comm),
      phase_min_(phase_min),
      phase_max_(phase_max),
      steps_(std::move(steps)),
      waits_(std::move(waits)) {}

// Without an argument the target is the value the board reports for channel 0, which lets a caller
// move the heater by another command first and then ramp around the new value.
void AntiHystProcedure::operator()(std::optional<double> v_phase) const {
    // Taken before the first exchange, so a signal that arrives during a query counts as well as
    // one during a pause.
    const std::uint64_t signals_at_start = signal_count();
    const double target = v_phase ? *v_phase : parse_double(comm_->query("DRV:D? 0"));
    for (std::size_t k = 0; k < steps_.size(); ++k) {
        // Each step is added to the square of the target, not to the target itself. With target 3,
        // a step of 16 gives sqrt(25) = 5 and a step of -9 gives 0; a step of -10 leaves -1, which
        // has no real root, so 0 is used. Every step starts from the same target, so errors do not
        // add up along the ramp.
        const double radicand = target * target + steps_[k];
        double value = 0.0;
        if (radicand < 0) {
            VL_WARNING(logger(),
                       "Anti-hysteresis value out of bounds: 0 (min: {}, max: {}). Approximating by 0",
                       format_number(phase_min_), format_number(phase_max_));
        } else {
            value = std::sqrt(radicand);
        }
        if (value < phase_min_ || value > phase_max_) {
            VL_ERROR(logger(),
                     "Anti-hysteresisvalue out of bounds: {} (min: {}, max: {}). Approximating with "
                     "the closest limit.",
                     format_number(value), format_number(phase_min_), format_number(phase_max_));
            // The ramp goes on with the nearest limit instead of failing: with limits 1 and 4, a
            // value of 5 becomes 4. The 0 used for a negative radicand passes here too and becomes
            // 1.
            value = std::max(std::min(value, phase_max_), phase_min_);
        }
        comm_->query("DRV:D 0 " + format_fixed(value, 4));
        // This step's value has already been sent when the check runs. With three steps and two
        // waits, all three values are written and the third then throws.
        if (k >= waits_.size()) {
            const auto message = "Anti-hysteresis step " + std::to_string(k + 1) + " of " +
                                 std::to_string(steps_.size()) +
                                 " has no pause: the interval list is too short";
            VL_ERROR(logger(), "{}", message);
            throw RuntimeError(message);
        }
        // A recorded signal (the library's SIGINT/SIGTERM, or one a program records with
        // record_signal) ends the pause early; the next exchange then closes the link, so the
        // ramp stops with the link's error instead of finishing its steps. The thread's wait hook
        // may end the pause as well (a window being closed): the ramp stops here, the phase left
        // at this step's value, and says so instead of returning as if it had finished.
        const bool ended_early =
            wait_unless_signalled(std::chrono::duration<double, std::milli>(waits_[k]), signals_at_start);
        // An early end of the last pause is no error, since all values are already written. After
        // a signal nothing is thrown here, because the next exchange reports it.
        if (ended_early && !signal_recorded_since(signals_at_start) && k + 1 < steps_.size()) {
            const auto message = "Anti-hysteresis ramp stopped after step " + std::to_string(k + 1) + " of " +
                                 std::to_string(steps_.size()) + " on request";
            VL_WARNING(logger(), "{}", message);
            throw CancelledError(message);
        }
    }
}

PhaseSection::PhaseSection(LaserContext& laser)
    : Heater(laser, HeaterChannel::PHASE_SECTION), anti_hyst_(get_antihyst_method(laser)) {}

void PhaseSection::set_anti_hyst(bool enabled) {
    VL_INFO(logger(), "Phase Anti-Hysteresis procedure {}", enabled ? "Enabled" : "Disabled");
    anti_hyst_enabled_ = enabled;
}

// The range check applies to the requested target and throws, while the ramp clamps its
// intermediate values. The direct write sends three decimals, the ramp four.
void PhaseSection::set_value(double value) {
    check_range(value, "Heater value");
    if (anti_hyst_enabled_) {
        anti_hyst_(value);
    } else {
        comm_.query("DRV:D 0 " + format_fixed(value, 3));
    }
}

// Replaces the whole procedure, so steps and pauses change together. The enabled flag is left as
// it was.
void PhaseSection::calibrate(LaserContext& laser, const Calibration& calibration) {
    const auto& tune = calibration.tune_settings();
    anti_hyst_ = get_antihyst_method(laser, tune.anti_hyst_voltages, tune.anti_hyst_times);
}

// Takes the limits from the phase section the laser already has, or from the board while none
// exists yet, and falls back to the defaults separately for steps and times.
AntiHystProcedure PhaseSection::get_antihyst_method(
    LaserContext& laser, const std::optional<std::vector<double>>& voltage_steps,
    const std::optional<std::vector<double>>& time_steps) {
    double phase_min = 0.0;
    double phase_max = 0.0;
    if (const PhaseSection* built = laser.phase_section()) {
        phase_min = built->min_value();
        phase_max = built->max_value();
    } else {
        // The phase section is being built right now: ask the board, which answers the
        // limit queries only while the system is on.
        Communication& comm = laser.comm();
        if (parse_int(comm.query("SYST:STAT?")) == 0) {
            const ModeError error("Phase section min-max values could not be obtained",
                                  LaserMode::MANUAL);
            VL_ERROR(logger(), "{}", error.message());
            throw error;
        }
        phase_max = parse_double(comm.query("DRV:LIM:MAX? 0"));
        phase_min = parse_double(comm.query("DRV:LIM:MIN? 0"));
    }
    std::vector<double> steps = voltage_steps ? *voltage_steps : Defaults::TUNE_ANTI_HYST_VOLTAGES;
    const std::vector<double>& intervals = time_steps ? *time_steps : Defaults::TUNE_ANTI_HYST_TIMES;
    // The step count is passed along because the procedure looks up one pause for each step.
    auto waits = anti_hyst_waits(intervals, steps.size());
    return AntiHystProcedure(laser.comm(), phase_min, phase_max, std::move(steps), std::move(waits));
}

}  // namespace vorlanelasers
