/*
 * Runs sweep tests on simulated time against a laser on a virtual board. ManualTime holds one
 * microsecond counter that both the application's timers and the board's clock read, so the two
 * cannot drift apart; due timers fire inside the call that advances it. connect_talven builds a
 * board with a cycler table taken from the calibration, puts a Communication and a Laser on top,
 * calibrates, publishes the laser and clears the trace. The ManualTime must outlive the timers and
 * the board, which refer back to it.
 */
#include "sweep_rig.h"

#include <algorithm>
#include <cmath>

#include "support/backend.h"
#include "vorlane_board/cycler_table.h"
#include "vorlane_board/in_process_port.h"
#include "vorlanelasers/comm.h"

using namespace std::chrono_literals;

namespace sweeptest {

struct ManualTime::Timer : sweep_timing::OneShotTimer {
    Timer(ManualTime& time, std::function<void()> timeout) : time(time), timeout(std::move(timeout)) {
        time.timers_.push_back(this);
    }
    // Unregisters itself so that advance_to never follows a pointer to a destroyed timer.
    ~Timer() override { std::erase(time.timers_, this); }
    void start(int ms) override {
        // A negative interval would be a fault of the code under test: Qt would refuse it.
        EXPECT_GE(ms, 0) << "timer armed with a negative interval";
        time.longest_arming_ms_ = std::max<std::int64_t>(time.longest_arming_ms_, ms);
        // Milliseconds become microseconds in 64 bits: 5 ms armed at 2000 µs is due at 7000.
        due = time.now_us_ + std::int64_t{ms} * 1000;
        seq = time.next_seq_++;
        active = true;
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }

    ManualTime& time;
    std::function<void()> timeout;
    std::int64_t due = 0;
    std::uint64_t seq = 0;
    bool active = false;
};

std::unique_ptr<sweep_timing::OneShotTimer> ManualTime::make_timer(std::function<void()> timeout) {
    return std::make_unique<Timer>(*this, std::move(timeout));
}

vorlane_board::BoardClock ManualTime::board_clock() const {
    const auto origin = std::chrono::steady_clock::time_point{} + 1h;
    return [this, origin] { return origin + std::chrono::microseconds(now_us_); };
}

void ManualTime::advance(std::chrono::microseconds by) { advance_to(now_us_ + by.count()); }

void ManualTime::advance_to(std::int64_t us) {
    for (;;) {
        Timer* next = nullptr;
        for (Timer* t : timers_) {
            if (!t->active || t->due > us) continue;
            if (next == nullptr || t->due < next->due || (t->due == next->due && t->seq < next->seq)) next = t;
        }
        if (next == nullptr) break;
        now_us_ = std::max(now_us_, next->due);
        // Disarmed before the callback, which may arm this timer again. The list is then searched
        // afresh, so a timer re-armed within the limit fires in the same advance.
        next->active = false;
        ++fired_;
        next->timeout();
    }
    now_us_ = std::max(now_us_, us);
}

std::shared_ptr<const vorlanelasers::Calibration> generated_talven(int rows, int sweep_interval) {
    using namespace vorlanelasers;
    std::vector<CalibrationEntry> entries;
    for (int i = 0; i < rows; ++i) {
        // Counting in hundredths and dividing once avoids the error that repeated subtraction of
        // 0.01 would build up: row 1 is 156999 / 100 = 1569.99.
        entries.emplace_back(std::round(157000.0 - i) / 100.0, 1.0, 3.0, 2.0, 0.5, 1, false, i);
    }
    TuneSettings tune{{250.0, 24.5}, {30.0, 0.0}, {0.0}, TuneMethod::FILE};
    SweepSettings sweep{{260.0, 24.5}, sweep_interval};
    return std::make_shared<const Calibration>(std::move(entries), tune, sweep, std::nullopt, "TALVEN");
}

BoardedLaser connect_talven(const std::shared_ptr<const vorlanelasers::Calibration>& calibration, const ManualTime& time,
                           const std::function<void(vorlane_board::BoardConfig&)>& tweak) {
    vorlane_board::BoardConfig config;
    config.cycler_table = vorlane_board::cycler_table_from(*calibration);
    config.clock = time.board_clock();
    if (tweak) tweak(config);
    BoardedLaser result;
    result.board = std::make_shared<vorlane_board::VirtualBoard>(std::move(config));
    auto comm = std::make_unique<vorlanelasers::Communication>(
        "virtual", std::make_unique<vorlane_board::InProcessPort>(result.board), 50ms);
    result.laser = std::make_shared<vorlanelasers::Laser>(std::move(comm));
    result.laser->calibrate(calibration);
    backend::set_laser(result.laser);
    result.board->clear_trace();
    return result;
}

std::filesystem::path example_file(const std::string& name) { return std::filesystem::path(VL_EXAMPLES) / name; }

}  // namespace sweeptest
