/*
 * Runs wavelength sweeps on the board's cycler, which steps through rows of the calibration table.
 * Wavelengths are translated to row indices when a span is sent and back to wavelengths when the
 * board's state is read. The span and interval live on the board and are queried again when
 * needed, while the number of sweeps is kept here and sent by start(). Spans run downwards, from
 * the longer wavelength to the shorter.
 */
#include "vorlanelasers/modes/sweep_mode.h"

#include <string>

#include "vorlanelasers/comm.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/exceptions/laser_error.h"
#include "vorlanelasers/exceptions/mode_error.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/laser_context.h"
#include "vorlanelasers/laser_components/diode.h"
#include "vorlanelasers/laser_components/tec.h"
#include "vorlanelasers/log.h"

namespace vorlanelasers {

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::get_logger("vorlanelasers.modes.sweep_mode");
    return instance;
}

// Declared noreturn so that callers such as entry_at need no return after a failed check.
[[noreturn]] void raise_invalid(const std::string& message) {
    VL_ERROR(logger(), "{}", message);
    throw InvalidArgumentError(message);
}

}  // namespace

// The base class reads the calibration before the pointer is moved into calibration_. The body
// then uses the member, since the parameter is empty by that time.
SweepMode::SweepMode(LaserContext& laser, std::shared_ptr<const Calibration> calibration)
    : CalibratedMode(laser, *calibration), calibration_(std::move(calibration)) {
    // Both the laser and the calibration must be of the supported model, and the sweep settings
    // must exist before they are dereferenced below.
    if (laser.model() != "TALVEN" || calibration_->model() != "TALVEN" ||
        !calibration_->sweep_settings()) {
        const ModeError error("Sweep mode is only supported for TALVEN lasers.", laser.mode());
        VL_ERROR(logger(), "{}", error.message());
        throw error;
    }
    const SweepSettings& settings = *calibration_->sweep_settings();
    tec_temp_ = settings.tec_temp;
    current_ = settings.current;
    default_interval_ = settings.interval;
}

void SweepMode::apply_defaults() {
    laser_.tec().set_target(tec_temp_);
    laser_.diode().set_current(current_);
    try {
        // The maximum comes first because set_range accepts only a start above the end.
        set_range({max_wavelength(), min_wavelength()});
    } catch (const LaserError& error) {
        // A board whose cycler is not ready refuses the span with a "cycler" message; the
        // span is then set when a sweep is configured.
        if (error.message().find("cycler") == std::string::npos) {
            VL_ERROR(logger(), "Failed to set sweep range: {}", error.what());
            throw;
        }
        VL_DEBUG(logger(), "Sweep range not set on entering sweep mode: {}", error.what());
    }
    // Sent even when the span was refused for the cycler, so the interval is in place for the
    // later sweep.
    set_interval(default_interval_);
}

// A given count is validated and remembered, so a later start() without one repeats it. An invalid
// count throws before the run command is sent.
void SweepMode::start(std::optional<int> number_sweeps) {
    if (number_sweeps) set_number_sweeps(*number_sweeps);
    comm_.query("DRV:CYC:RUN " + std::to_string(number_sweeps_));
}

void SweepMode::stop() { comm_.query("DRV:CYC:ABRT"); }

void SweepMode::resume() { comm_.query("DRV:CYC:CONT"); }

bool SweepMode::cycler_running() { return parse_int(comm_.query("DRV:CYC:RUN?")) != 0; }

double SweepMode::wavelength() { return entry_at(parse_int(comm_.query("DRV:CYC:CPOS?"))).wavelength; }

int SweepMode::interval() { return static_cast<int>(parse_int(comm_.query("DRV:CYC:INT?"))); }

void SweepMode::set_interval(int interval) {
    // Both bounds are accepted, and the board is not contacted for a value outside them.
    if (interval < MIN_INTERVAL || interval > MAX_INTERVAL) {
        raise_invalid("Interval value " + format_number(interval) +
                      " not valid: must be a positive integerbetween 20 and 50 000 microseconds.");
    }
    comm_.query("DRV:CYC:INT " + std::to_string(interval));
}

// Changes only the stored count; the board learns it at the next start(). Zero is accepted.
void SweepMode::set_number_sweeps(int count) {
    if (count < 0) raise_invalid("Number of sweeps must be a non-negative integer.");
    number_sweeps_ = count;
}

std::pair<double, double> SweepMode::range() {
    const std::string reply = comm_.query("DRV:CYC:SPAN?");
    const auto blank = reply.find(' ');
    // Exactly one blank is required. "340 12" splits into rows 340 and 12, while "340" or "340 12
    // 7" throws instead of being half read.
    if (blank == std::string::npos || reply.find(' ', blank + 1) != std::string::npos) {
        raise_invalid("Cycler span reply '" + reply + "' is not two row indices separated by one blank.");
    }
    const auto start = parse_int(reply.substr(0, blank));
    const auto end = parse_int(reply.substr(blank + 1));
    return {entry_at(start).wavelength, entry_at(end).wavelength};
}

// The two checks together keep both ends inside the table. With limits 1500 and 1600, 1600 to 1500
// passes, 1550 to 1550 fails because start must be greater, and 1610 to 1550 fails on the upper
// limit.
void SweepMode::set_range(std::pair<double, double> range) {
    const auto [start, end] = range;
    if (end < min_wavelength() || start > max_wavelength()) {
        raise_invalid("Range must be in [" + format_number(max_wavelength()) + " -> " +
                      format_number(min_wavelength()) + "].");
    }
    if (start <= end) {
        raise_invalid("Start wavelength " + format_number(start) + " cannot be less than end wavelength " +
                      format_number(end) + ".");
    }
    // The start row comes from get_mode_hop_start and the end row from the ordinary lookup, so the
    // two ends are resolved differently.
    const CalibrationEntry& start_row = calibration_->get_mode_hop_start(start);
    const CalibrationEntry& end_row = (*calibration_)[end];
    comm_.query("DRV:CYC:SPAN " + std::to_string(start_row.cycler_index) + " " +
                std::to_string(end_row.cycler_index));
}

// Returns the span as the board reports it afterwards, which can differ from the request because
// each end is mapped to a table row.
std::pair<double, double> SweepMode::set_range(double start, double end) {
    set_range(std::pair{start, end});
    return range();
}

// The board holds the span as a pair, so the other end is read back first and sent again with the
// new one. The pair is checked as a whole, so a start at or below the current end throws.
void SweepMode::set_start_wavelength(double wavelength) {
    set_range(std::pair{wavelength, range().second});
}

void SweepMode::set_end_wavelength(double wavelength) {
    set_range(std::pair{range().first, wavelength});
}

// The result is in microseconds, the unit of the interval: 100 per point, 500 points and 3 sweeps
// give 150000. With no sweeps set, it returns 0 without asking the board.
double SweepMode::get_total_time() {
    if (number_sweeps_ <= 0) return 0.0;
    const double dwell = interval();
    return dwell * static_cast<double>(get_points().size()) * number_sweeps_;
}

std::vector<double> SweepMode::get_points() {
    const auto [start, end] = range();
    std::vector<double> points;
    for (const auto& entry : *calibration_) {
        // Both ends of the span count. Points keep the order of the table, and rows with equal
        // wavelengths are each listed.
        if (end <= entry.wavelength && entry.wavelength <= start) points.push_back(entry.wavelength);
    }
    return points;
}

// Uses the board's row index directly as a position in entries(), so the table order must match
// the cycler's rows. The index is checked while still signed, so a negative reply cannot turn into
// a huge position.
const CalibrationEntry& SweepMode::entry_at(long long row) const {
    const auto& entries = calibration_->entries();
    if (row < 0 || row >= static_cast<long long>(entries.size())) {
        raise_invalid("Cycler row index " + std::to_string(row) + " is outside the calibration table (" +
                      std::to_string(entries.size()) + " rows).");
    }
    return entries[static_cast<std::size_t>(row)];
}

}  // namespace vorlanelasers
