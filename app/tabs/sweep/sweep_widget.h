#pragma once

#include <cstdint>
#include <memory>

#include <QWidget>

#include "tabs/sweep/sweep_timing.h"
#include "tabs/tab_page.h"

class LaserSettingsDialog;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QVBoxLayout;
class VL_SliderControlMinMaxWithFlexibleRange;
class WavelengthList;
namespace vorlanelasers {
class Calibration;
class Laser;
}

// The "Mode: Sweep" page, in the tab group only while a TALVEN calibration is loaded. The
// operator picks the span with the range control, sets the number of passes (0: until Abort),
// starts and aborts the board's cycler, and lists the wavelengths of the span.
//
// The tab never asks the board about progress while a sweep runs: it estimates a pass from the
// board's interval and the number of points and follows the sweep by the clock, with an end
// deadline for a counted sweep and progress records with the progress bar. Passes of
// PACED_PROGRESS_INTERVAL_MS or longer get a record each; shorter ones are reported every
// PACED_PROGRESS_INTERVAL_MS (at most 4 times a second), naming the pass the clock has reached.
// A pass shorter than a millisecond has a counted sweep end at its true end time; the end is
// recorded once, by the end deadline, never by a progress record.
class SweepWidget : public QWidget, public TabPage {
    Q_OBJECT

public:
    // Progress records of passes shorter than this come this often, not once per pass.
    static constexpr std::int64_t PACED_PROGRESS_INTERVAL_MS = 250;

    explicit SweepWidget(QWidget* parent = nullptr,
                         std::shared_ptr<sweep_timing::TimeSource> time = sweep_timing::system_time_source());
    ~SweepWidget() override;

    void on_create() override;
    void on_activate() override;
    void on_deactivate() override;

    void connectSignalsAndSlots();
    void advanced_settings_updated();

    void _start_sweep();
    void _stop_sweep();
    void report_progress();
    void generate_wavelengths();

    // --- Parts, for tests and screenshots ---
    QSpinBox* count_box() const { return count_; }
    QPushButton* start_button() const { return start_; }
    QPushButton* abort_button() const { return abort_; }
    QPushButton* generate_button() const { return generate_; }
    QPushButton* settings_button() const { return settings_; }
    WavelengthList* wavelength_list() const { return wavelengths_; }
    QProgressBar* progress_bar() const { return progress_; }
    LaserSettingsDialog* settings_dialog() const { return dialog_.get(); }
    VL_SliderControlMinMaxWithFlexibleRange* range_control() const { return range_control_; }
    bool advanced_settings() const { return advanced_settings_; }
    std::int64_t sweep_number() const { return sweep_number_; }
    const sweep_timing::DeadlineTimer& end_timer() const { return end_timer_; }
    const sweep_timing::DeadlineTimer& progress_timer() const { return progress_timer_; }

private:
    void apply_table_range(vorlanelasers::Laser& laser, const vorlanelasers::Calibration& calibration);
    void set_sweeping(bool sweeping);
    void on_end_timer();
    // Arms the progress timer for the next record after `now_us`, unless the end comes first.
    void schedule_progress(std::int64_t now_us);

    std::shared_ptr<sweep_timing::TimeSource> time_;
    QVBoxLayout* layout_;
    QSpinBox* count_;
    QPushButton* start_;
    QPushButton* abort_;
    QPushButton* generate_;
    QPushButton* settings_;
    WavelengthList* wavelengths_;
    QProgressBar* progress_;
    std::unique_ptr<LaserSettingsDialog> dialog_;
    VL_SliderControlMinMaxWithFlexibleRange* range_control_ = nullptr;
    // The calibration whose range the control shows.
    std::weak_ptr<const vorlanelasers::Calibration> rangedFor_;
    bool advanced_settings_ = false;

    sweep_timing::DeadlineTimer end_timer_;
    sweep_timing::DeadlineTimer progress_timer_;
    // The pass the next progress report counts (passes under a millisecond, counted until
    // Abort, exceed an int within weeks).
    std::int64_t sweep_number_ = 1;
    // Of the running sweep: when it started, the estimated pass in µs, the pass period in
    // whole ms (0 for a pass under 1 ms), the time between progress records, the end time of a
    // counted sweep and the count it was started with.
    std::int64_t started_us_ = 0;
    std::int64_t pass_us_ = 0;
    std::int64_t period_ms_ = 0;
    std::int64_t report_interval_us_ = PACED_PROGRESS_INTERVAL_MS * 1000;
    std::int64_t end_us_ = 0;
    int running_count_ = 0;
};
