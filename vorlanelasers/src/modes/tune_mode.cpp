/*
 * Tunes the laser to single wavelengths from the calibration table, either by preloading heater
 * values or by having the cycler load a row. set_wavelength checks the limits, hands over to the
 * method chosen by the calibration and stores the wavelength of the row that was applied. Where
 * needed, the phase ramp runs after the move. set_wl_relative builds on this and makes sure that
 * small steps still reach a neighbouring row.
 */
#include "vorlanelasers/modes/tune_mode.h"

#include <algorithm>
#include <string>

#include "vorlanelasers/comm.h"
#include "vorlanelasers/exceptions/calibration_error.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/laser_context.h"
#include "vorlanelasers/laser_components/diode.h"
#include "vorlanelasers/laser_components/tec.h"
#include "vorlanelasers/log.h"

namespace vorlanelasers {

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::get_logger("vorlanelasers.modes.tune_mode");
    return instance;
}

[[noreturn]] void raise_invalid(const std::string& message) {
    VL_ERROR(logger(), "{}", message);
    throw InvalidArgumentError(message);
}

// Guards against a number that matches no enumerator. It runs during construction, so
// set_wavelength can treat whatever is not FILE as CYCLER.
TuneMethod checked_method(TuneMethod method) {
    switch (method) {
    case TuneMethod::FILE:
    case TuneMethod::CYCLER:
        return method;
    }
    VL_ERROR(logger(), "Invalid tune Method");
    throw CalibrationError("Invalid tune Method");
}

// Turns a failed lookup into the same invalid-argument error that set_wavelength uses for its
// limits. Other exceptions pass through unchanged.
const CalibrationEntry& row_for(const Calibration& calibration, double wavelength) {
    try {
        return calibration[wavelength];
    } catch (const NotFoundError&) {
        raise_invalid("Wavelength " + format_number(wavelength) + " not found in calibration table.");
    }
}

}  // namespace

// The initialisers after the move read calibration_, because the parameter is empty by then. The
// laser's phase section must already exist, as its ramp procedure is taken here.
TuneMode::TuneMode(LaserContext& laser, std::shared_ptr<const Calibration> calibration)
    : CalibratedMode(laser, *calibration),
      calibration_(std::move(calibration)),
      tec_temp_(calibration_->tune_settings().tec_temp),
      current_(calibration_->tune_settings().current),
      method_(checked_method(calibration_->tune_settings().method)),
      wavelength_(calibration_->min_wl()),
      anti_hyst_(laser.phase_section()->antihyst_procedure()) {
    // Rows flagged as mode hops are left out, so relative moves fall back only to ordinary rows.
    // Sorting must come before unique, which removes only adjacent duplicates, and the searches in
    // set_wl_relative need the order too.
    for (const auto& entry : *calibration_) {
        if (!entry.mode_hop_flag) ordinary_wavelengths_.push_back(entry.wavelength);
    }
    std::sort(ordinary_wavelengths_.begin(), ordinary_wavelengths_.end());
    ordinary_wavelengths_.erase(std::unique(ordinary_wavelengths_.begin(), ordinary_wavelengths_.end()),
                                ordinary_wavelengths_.end());
}

void TuneMode::apply_defaults() {
    laser_.tec().set_target(tec_temp_);
    laser_.diode().set_current(current_);
}

void TuneMode::set_wavelength(double wavelength) {
    // Written as a negated range test so that NaN, which fails every comparison, is rejected as
    // well.
    if (!(wavelength >= min_wavelength() && wavelength <= max_wavelength())) {
        raise_invalid("Wavelength value " + format_number(wavelength) + " not valid: must be between " +
                      format_number(min_wavelength()) + " and " + format_number(max_wavelength()) +
                      ".");
    }
    const double applied =
        method_ == TuneMethod::FILE ? change_by_file(wavelength) : change_by_cycler(wavelength);
    // Stored only after the commands have gone through: if one throws, the previous wavelength
    // stays. Until this line, change_by_file can still look up the row being left.
    wavelength_ = applied;
    VL_DEBUG(logger(), "Wavelength set to {} nm", format_number(applied));
    if (autoTrig()) laser_.trigger_pulse();
}

// The starting point is the wavelength of the last applied row, not the last requested one. A sum
// outside the limits throws from set_wavelength.
double TuneMode::set_wl_relative(double delta) {
    const double old = wavelength_;
    set_wavelength(wavelength_ + delta);
    if (wavelength_ == old) {
        // The step was too small to reach another row: go to the neighbouring ordinary row.
        std::optional<double> neighbour;
        if (delta > 0) {
            // upper_bound finds the first wavelength above the old one, and the lower_bound branch
            // takes the last one below it. With 1550.0, 1550.1 and 1550.2 in the list and 1550.1
            // current, a step of 0.01 that stays on the row goes to 1550.2, and -0.01 goes to
            // 1550.0.
            auto it = std::upper_bound(ordinary_wavelengths_.begin(), ordinary_wavelengths_.end(), old);
            if (it != ordinary_wavelengths_.end()) neighbour = *it;
        } else {
            auto it = std::lower_bound(ordinary_wavelengths_.begin(), ordinary_wavelengths_.end(), old);
            if (it != ordinary_wavelengths_.begin()) neighbour = *std::prev(it);
        }
        if (neighbour) {
            set_wavelength(*neighbour);
        } else {
            // Already at the end of the table in the direction of the move: stay on this row.
            VL_DEBUG(logger(), "No table wavelength beyond {} nm in the direction of the move",
                     format_number(old));
        }
    }
    return wavelength_;
}

void TuneMode::toggle_antihyst(std::optional<bool> state) {
    anti_hyst_enabled_ = state ? *state : !anti_hyst_enabled_;
}

double TuneMode::change_by_file(double wavelength) {
    const Calibration& calibration = *calibration_;
    const CalibrationEntry& row = row_for(calibration, wavelength);
    // The preload channels count in table-column order (0 phase, 1 large ring, 2 small ring,
    // 3 coupler), not in heater-channel order.
    const double values[] = {row.phase_section, row.large_ring, row.small_ring, row.coupler};
    for (int column = 0; column < 4; ++column) {
        comm_.query("DRV:DP " + std::to_string(column) + " " + format_fixed(values[column], 4));
    }
    // Follows the loop because all four channels must be preloaded first.
    comm_.query("DRV:U");

    // A TALVEN laser needs the ramp only when the move crosses into another mode; a KORRIN
    // laser after every move; other models carry no mode index and never need it.
    const CalibrationEntry& previous = calibration[wavelength_];
    const bool other_mode = previous.mode_index() != row.mode_index();
    // Called without a target, so the ramp reads the phase value from the board; it therefore has
    // to come after the new values are sent.
    if ((other_mode || calibration.model() == "KORRIN") && anti_hyst_enabled_) anti_hyst_();
    return row.wavelength;
}

// The board takes the heater values from its own row, so one index is enough. Unlike the file
// method, the ramp follows every move while enabled, whatever the model or mode index.
double TuneMode::change_by_cycler(double wavelength) {
    const CalibrationEntry& row = row_for(*calibration_, wavelength);
    comm_.query("DRV:CYC:LOAD " + std::to_string(row.cycler_index));
    if (anti_hyst_enabled_) anti_hyst_();
    return row.wavelength;
}

}  // namespace vorlanelasers
