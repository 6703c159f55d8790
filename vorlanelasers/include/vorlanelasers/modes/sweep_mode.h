#pragma once

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "vorlanelasers/calibration/structs.h"
#include "vorlanelasers/modes/calibrated.h"

namespace vorlanelasers {

// Wavelength sweeps run by the driver board's cycler over a span of table rows. A sweep goes
// from the longer wavelength (start, lower row index) to the shorter one (end). Span,
// interval, position and running state live on the board and are queried on every read.
class SweepMode : public CalibratedMode {
public:
    static constexpr int MIN_INTERVAL = 20;
    static constexpr int MAX_INTERVAL = 50000;

    // Throws ModeError "Sweep mode is only supported for TALVEN lasers." unless both the
    // laser and the calibration are "TALVEN" and the calibration has sweep settings.
    SweepMode(LaserContext& laser, std::shared_ptr<const Calibration> calibration);

    // TEC target and diode current, the whole table as span, then the default interval.
    void apply_defaults() override;
    LaserMode mode() const override { return LaserMode::SWEEP; }
    // The TEC target (°C) and diode current (mA) apply_defaults sends: the table's until an
    // operator's saved values take their place (until another table is loaded). Sends nothing.
    double default_tec_target() const { return tec_temp_; }
    double default_current() const { return current_; }
    void set_default_levels(double tec_target, double current) {
        tec_temp_ = tec_target;
        current_ = current;
    }

    // Optionally sets the number of sweeps first, then "DRV:CYC:RUN {number_sweeps}".
    void start(std::optional<int> number_sweeps = std::nullopt);
    // "DRV:CYC:ABRT".
    void stop();
    // "DRV:CYC:CONT": continues a stopped sweep where it stopped.
    void resume();
    // "DRV:CYC:RUN?" nonzero.
    bool cycler_running();

    // Wavelength of the row the cycler is at ("DRV:CYC:CPOS?").
    double wavelength();
    double get_wl() override { return wavelength(); }

    // Dwell per row, µs, from the board.
    int interval();
    // 20 to 50000 µs; InvalidArgumentError otherwise, before anything is sent.
    void set_interval(int interval);

    // Passes for the next start; 0 sweeps until stopped. Kept here, sent only with start.
    int number_sweeps() const { return number_sweeps_; }
    void set_number_sweeps(int count);
    void set_count(int count) { set_number_sweeps(count); }

    // (start wavelength, end wavelength) of the span on the board.
    std::pair<double, double> range();
    std::pair<double, double> get_range() { return range(); }
    // Sets the span from the mode-hop start row of start to the ordinary row of end.
    void set_range(std::pair<double, double> range);
    // As above, then returns the span read back from the board.
    std::pair<double, double> set_range(double start, double end);

    double start_wavelength() { return range().first; }
    double end_wavelength() { return range().second; }
    void set_start_wavelength(double wavelength);
    void set_end_wavelength(double wavelength);

    // Interval × points × sweeps in µs; 0.0 while sweeping until stopped.
    double get_total_time();
    // Wavelengths of every row in the span, in table order, mode-hop rows included.
    std::vector<double> get_points();

    const std::shared_ptr<const Calibration>& calibration() const { return calibration_; }

private:
    const CalibrationEntry& entry_at(long long row) const;

    std::shared_ptr<const Calibration> calibration_;
    double tec_temp_ = 0.0;
    double current_ = 0.0;
    int default_interval_ = 0;
    int number_sweeps_ = 0;
};

}  // namespace vorlanelasers
