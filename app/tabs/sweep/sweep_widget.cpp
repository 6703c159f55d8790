#include "tabs/sweep/sweep_widget.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

#include <vorlanelasers/laser.h>
#include <vorlanelasers/laser_components/diode.h>
#include <vorlanelasers/laser_components/tec.h>
#include <vorlanelasers/log.h>
#include <vorlanelasers/modes/sweep_mode.h>

#include "support/backend.h"
#include "support/constants_gui.h"
#include "support/event_guard.h"
#include "tabs/settings_dialog/laser_settings_dialog.h"
#include "tabs/settings_dialog/mode_defaults.h"
#include "tabs/sweep/wavelength_list.h"
#include "widget_kit/slider_control_min_max.h"
#include "widget_kit/strict_spin_box.h"

using vorlanelasers::LaserMode;

namespace {

auto logger() {
    static auto l = vorlanelasers::log::get_logger("app.tabs.sweep.sweep_widget");
    return l;
}

constexpr int BUTTON_MIN_WIDTH = 180;
constexpr int RANGE_CONTROL_WIDTH = 1010;
constexpr int RANGE_CONTROL_HEIGHT = 300;

}  // namespace

SweepWidget::SweepWidget(QWidget* parent, std::shared_ptr<sweep_timing::TimeSource> time)
    : QWidget(parent),
      time_(std::move(time)),
      dialog_(std::make_unique<LaserSettingsDialog>()),
      end_timer_(*time_, [this] { vl::guarded("SweepWidget._stop_sweep", [this] { on_end_timer(); }); }),
      progress_timer_(*time_,
                      [this] { vl::guarded("SweepWidget.report_progress", [this] { report_progress(); }); }) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(10, 10, 10, 10);
    layout_->setSpacing(10);

    // The group's row of controls, and under it the progress bar.
    auto* operation = new QGroupBox("Sweep operation", this);
    auto* operation_layout = new QVBoxLayout(operation);
    auto* operation_row = new QHBoxLayout();
    operation_layout->addLayout(operation_row);
    count_ = new VL_StrictSpinBox(operation);
    count_->setRange(0, constants_gui::MAX_SWEEP_COUNT);
    count_->setSingleStep(1);
    count_->setValue(0);
    count_->setAccessibleName("Sweep counts");
    start_ = new QPushButton("Start", operation);
    start_->setMinimumWidth(BUTTON_MIN_WIDTH);
    abort_ = new QPushButton("Abort", operation);
    abort_->setMinimumWidth(BUTTON_MIN_WIDTH);
    abort_->setEnabled(false);
    // Passes done of the count, estimated by the clock like the progress records; a busy bar
    // for a sweep until Abort.
    progress_ = new QProgressBar(operation);
    progress_->setAccessibleName("Sweep progress");
    progress_->setFormat("%v/%m");
    progress_->setRange(0, 1);
    progress_->reset();
    operation_row->addWidget(new QLabel("Sweep counts", operation));
    operation_row->addWidget(count_);
    operation_row->addWidget(new QLabel("(0: Sweeps continuously until Abort)", operation));
    operation_row->addStretch();
    operation_row->addWidget(start_);
    operation_row->addWidget(abort_);
    operation_layout->addWidget(progress_);

    auto* array = new QGroupBox("Sweep wavelength array", this);
    array->setMaximumHeight(160);
    auto* array_row = new QHBoxLayout(array);
    wavelengths_ = new WavelengthList(array);
    wavelengths_->setAccessibleName("Sweep wavelengths");
    generate_ = new QPushButton("Generate", array);
    generate_->setMinimumWidth(BUTTON_MIN_WIDTH);
    array_row->addWidget(wavelengths_);
    array_row->addWidget(generate_);

    auto* settings_row = new QHBoxLayout();
    settings_ = new QPushButton("Advanced Settings", this);
    settings_->setMinimumWidth(BUTTON_MIN_WIDTH);
    settings_row->addStretch();
    settings_row->addWidget(settings_);

    layout_->addWidget(operation);
    layout_->addWidget(array);
    layout_->addStretch();
    layout_->addLayout(settings_row);
}

SweepWidget::~SweepWidget() = default;

void SweepWidget::on_create() {
    auto laser = backend::laser();
    if (!laser || laser->calibration() == nullptr) return;
    const auto calibration = laser->calibration();
    if (range_control_ != nullptr) {
        // Another table since the control was ranged: it takes the new table's ends.
        if (rangedFor_.lock() != calibration) apply_table_range(*laser, *calibration);
        rangedFor_ = calibration;
        return;
    }
    rangedFor_ = calibration;
    // The pair the operator chooses goes to the sweep mode of the connected laser.
    const auto apply_span = [](double high, double low) -> std::optional<std::pair<double, double>> {
        auto connected = backend::laser();
        if (!connected) return std::nullopt;
        return connected->sweep().set_range(high, low);
    };
    range_control_ = new VL_SliderControlMinMaxWithFlexibleRange(
        apply_span, "Sweep range", RANGE_CONTROL_WIDTH, RANGE_CONTROL_HEIGHT, calibration->min_wl(), calibration->max_wl(),
        calibration->precision(), "nm", 0, 100, 10, this);
    range_control_->setPrecisionSource([]() -> std::optional<int> {
        auto connected = backend::laser();
        if (!connected || connected->calibration() == nullptr) return std::nullopt;
        return connected->calibration()->precision();
    });
    layout_->insertWidget(0, range_control_);
    connectSignalsAndSlots();

    apply_table_range(*laser, *calibration);
}

// The control's first range arms it and sends the whole table as span, which needs the laser
// in sweep mode for a moment; a later table's range is sent the same way.
void SweepWidget::apply_table_range(vorlanelasers::Laser& laser, const vorlanelasers::Calibration& calibration) {
    const LaserMode previous = laser.mode();
    if (previous != LaserMode::SWEEP) vl::switch_mode(laser, LaserMode::SWEEP);
    range_control_->newRange(calibration.min_wl(), calibration.max_wl(), calibration.precision());
    if (previous != LaserMode::SWEEP) vl::switch_mode(laser, previous);
}

void SweepWidget::connectSignalsAndSlots() {
    connect(count_, &QSpinBox::valueChanged, this, vl::guard("SweepWidget.set_count", [](int count) {
                // The mode keeps the count for the next start; nothing is sent.
                if (auto laser = backend::laser(); laser && laser->sweep_mode() != nullptr) {
                    laser->sweep_mode()->set_count(count);
                }
            }));
    connect(start_, &QPushButton::clicked, this, vl::guard("SweepWidget._start_sweep", [this] { _start_sweep(); }));
    connect(abort_, &QPushButton::clicked, this, vl::guard("SweepWidget._stop_sweep", [this] { _stop_sweep(); }));
    connect(generate_, &QPushButton::clicked, this,
            vl::guard("SweepWidget.generate_wavelengths", [this] { generate_wavelengths(); }));
    connect(settings_, &QPushButton::clicked, this, vl::guard("SweepWidget.settings_dialog", [this] { dialog_->exec(); }));
    connect(dialog_.get(), &QDialog::accepted, this,
            vl::guard("SweepWidget.advanced_settings_updated", [this] { advanced_settings_updated(); }));
}

void SweepWidget::on_activate() {
    auto laser = backend::laser();
    if (!laser) return;
    // Saved settings replace the table's TEC target and current in the mode switch itself, so
    // the laser never runs at the table's current first.
    if (advanced_settings_) {
        vl::use_as_mode_defaults(*laser, LaserMode::SWEEP, dialog_->temperature()->value(),
                                 dialog_->current()->value());
    }
    vl::switch_mode(*laser, LaserMode::SWEEP);
    if (advanced_settings_) {
        dialog_->apply_mode_rows_to(*laser);
        // The saved values were taken by this laser; the fields now take what it takes.
        dialog_->range_to(*laser);
    } else {
        dialog_->fill_from(*laser);
    }
    set_sweeping(false);
}

void SweepWidget::on_deactivate() { _stop_sweep(); }

void SweepWidget::advanced_settings_updated() {
    advanced_settings_ = true;
    auto laser = backend::laser();
    if (!laser) return;
    dialog_->apply_to(*laser);
    on_activate();
}

void SweepWidget::set_sweeping(bool sweeping) {
    abort_->setEnabled(sweeping);
    start_->setEnabled(!sweeping);
    settings_->setEnabled(!sweeping);
    count_->setEnabled(!sweeping);
    generate_->setEnabled(true);
    if (range_control_ != nullptr) range_control_->setEnabled(!sweeping);
}

void SweepWidget::_start_sweep() {
    auto laser = backend::laser();
    if (!laser) return;
    vorlanelasers::SweepMode& mode = laser->sweep();
    const int count = count_->value();
    set_sweeping(true);
    try {
        // The count shown is the count run, also when the mode object was rebuilt by a new
        // calibration since the box last changed.
        mode.start(count);
    } catch (...) {
        // Nothing runs: the tab must not look as if it were sweeping.
        set_sweeping(false);
        throw;
    }
    // The board started its cycler before its reply arrived: counting from here the deadlines
    // are never ahead of the board.
    const std::int64_t started_us = time_->now_us();
    VL_INFO(logger(), "Sweep started");

    const std::int64_t interval_us = mode.interval();
    const auto points = static_cast<std::int64_t>(mode.get_points().size());
    pass_us_ = interval_us * points;
    period_ms_ = pass_us_ / 1000;  // truncated toward zero
    running_count_ = count;
    sweep_number_ = 1;
    started_us_ = started_us;

    // One progress record per pass for passes of PACED_PROGRESS_INTERVAL_MS or more, otherwise
    // one per interval: the operator cannot read more, and each record costs a status-bar and
    // a log-file write.
    report_interval_us_ = std::max<std::int64_t>(period_ms_, PACED_PROGRESS_INTERVAL_MS) * 1000;
    end_us_ = 0;
    if (count != 0) {
        // A pass of 1 ms or more ends at period x count, as the progress records count it; a
        // shorter pass (period 0) at the sweep's true end time.
        const std::int64_t total_us = period_ms_ > 0 ? period_ms_ * 1000 * count : pass_us_ * count;
        end_us_ = started_us_ + total_us;
        end_timer_.start_at(end_us_);
        progress_->setRange(0, count);
        progress_->setValue(0);
    } else {
        progress_->setRange(0, 0);  // busy
    }
    schedule_progress(started_us_);
}

void SweepWidget::schedule_progress(std::int64_t now_us) {
    // The next multiple of the interval after now, counted from the start, so the records keep
    // their rhythm however late a timer fires.
    const std::int64_t next_us = started_us_ + ((now_us - started_us_) / report_interval_us_ + 1) * report_interval_us_;
    // The end of a counted sweep is the end timer's record alone.
    if (running_count_ > 0 && next_us >= end_us_) return;
    progress_timer_.start_at(next_us);
}

void SweepWidget::on_end_timer() { _stop_sweep(); }

void SweepWidget::_stop_sweep() {
    end_timer_.stop();
    progress_timer_.stop();
    set_sweeping(false);
    progress_->setRange(0, 1);
    progress_->reset();

    // With the laser handle empty (a disconnection) the link's close sequence has already
    // stopped the cycler.
    if (auto laser = backend::laser(); laser && laser->sweep_mode() != nullptr) {
        vorlanelasers::SweepMode& mode = *laser->sweep_mode();
        if (mode.cycler_running()) {
            mode.stop();
            VL_INFO(logger(), "Sweep aborted");
        } else {
            VL_INFO(logger(), "Sweep ended");
        }
    }
    sweep_number_ = 1;
}

void SweepWidget::report_progress() {
    const std::int64_t now = time_->now_us();
    // The pass the clock has reached, counted in periods of whole milliseconds as the end time
    // is (in true passes for a pass under a millisecond).
    const std::int64_t pass_us = period_ms_ > 0 ? period_ms_ * 1000 : pass_us_;
    std::int64_t reached = pass_us > 0 ? (now - started_us_) / pass_us : sweep_number_;
    if (running_count_ > 0) reached = std::min<std::int64_t>(reached, running_count_);

    if (running_count_ == 0) {
        VL_INFO(logger(), "{} sweeps completed", reached);
    } else {
        VL_INFO(logger(), "{}/{} sweeps completed", reached, running_count_);
        progress_->setValue(static_cast<int>(reached));
    }
    sweep_number_ = reached + 1;
    schedule_progress(now);
}

void SweepWidget::generate_wavelengths() {
    auto laser = backend::laser();
    if (!laser) return;
    wavelengths_->setWavelengths(laser->sweep().get_points());
}
