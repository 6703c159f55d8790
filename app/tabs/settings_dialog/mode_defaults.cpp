/*
 * Puts the operator's levels into a calibrated mode's defaults, and enters modes with a log line
 * of those defaults. The two work in sequence: levels stored by use_as_mode_defaults are the ones
 * switch_mode reports after a later entry.
 */
#include "tabs/settings_dialog/mode_defaults.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vorlanelasers/format.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/log.h"
#include "vorlanelasers/modes/sweep_mode.h"
#include "vorlanelasers/modes/tune_mode.h"

namespace vl {
namespace {

auto logger() {
    static auto l = vorlanelasers::log::get_logger("app.tabs.settings_dialog.mode_defaults");
    return l;
}

}  // namespace

void use_as_mode_defaults(vorlanelasers::Laser& laser, vorlanelasers::LaserMode mode, double tec_target,
                          double current) {
    using vorlanelasers::LaserMode;
    // Any other mode, or a mode object that is null, is passed over without a message.
    if (mode == LaserMode::TUNE) {
        if (vorlanelasers::TuneMode* tune = laser.tune_mode()) tune->set_default_levels(tec_target, current);
    } else if (mode == LaserMode::SWEEP) {
        if (vorlanelasers::SweepMode* sweep = laser.sweep_mode()) sweep->set_default_levels(tec_target, current);
    }
}

void switch_mode(vorlanelasers::Laser& laser, vorlanelasers::LaserMode mode) {
    using vorlanelasers::LaserMode;
    // The switch comes before the report, so an exception from set_mode leaves no line claiming
    // that levels were applied.
    laser.set_mode(mode);
    std::optional<std::pair<double, double>> applied;
    const char* name = nullptr;
    if (mode == LaserMode::TUNE && laser.tune_mode() != nullptr) {
        applied.emplace(laser.tune_mode()->default_tec_target(), laser.tune_mode()->default_current());
        name = "Tune";
    } else if (mode == LaserMode::SWEEP && laser.sweep_mode() != nullptr) {
        applied.emplace(laser.sweep_mode()->default_tec_target(), laser.sweep_mode()->default_current());
        name = "Sweep";
    }
    // Stays empty for a mode without defaults to report, such as manual mode.
    if (!applied) return;
    VL_INFO(logger(), "{} mode: TEC target {} °C, SOA current {} mA", name,
            vorlanelasers::format_number(applied->first), vorlanelasers::format_number(applied->second));
}

}  // namespace vl
