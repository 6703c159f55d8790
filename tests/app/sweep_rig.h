#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tabs/sweep/sweep_timing.h"
#include "vorlane_board/virtual_board.h"
#include "vorlanelasers/calibration/structs.h"
#include "vorlanelasers/laser.h"

namespace sweeptest {

// One clock for the tab and the board, moved only by the test. Timers fire in order of their
// due time (ties in order of arming) while the clock is advanced past them.
class ManualTime : public sweep_timing::TimeSource {
public:
    std::int64_t now_us() const override { return now_us_; }
    std::unique_ptr<sweep_timing::OneShotTimer> make_timer(std::function<void()> timeout) override;

    // The board's view of the same clock.
    vorlane_board::BoardClock board_clock() const;

    // Moves the clock forward, firing every timer that falls due on the way.
    void advance(std::chrono::microseconds by);
    void advance_to(std::int64_t us);

    // Timer firings so far, and the longest interval any timer was armed with (ms).
    int fired() const { return fired_; }
    std::int64_t longest_arming_ms() const { return longest_arming_ms_; }

private:
    struct Timer;
    friend struct Timer;
    std::int64_t now_us_ = 0;
    std::uint64_t next_seq_ = 0;
    std::vector<Timer*> timers_;
    int fired_ = 0;
    std::int64_t longest_arming_ms_ = 0;
};

// The rows of a TALVEN table with `rows` rows, 1570.0 nm downwards in steps of 0.01 nm, no
// mode hops; the calibration's sweep interval in µs.
std::shared_ptr<const vorlanelasers::Calibration> generated_talven(int rows, int sweep_interval = 200);

// A TALVEN laser on an in-process board whose cycler holds the calibration's table and whose
// clock is `time`, published in the laser handle; the board's trace starts empty.
struct BoardedLaser {
    std::shared_ptr<vorlane_board::VirtualBoard> board;
    std::shared_ptr<vorlanelasers::Laser> laser;
};
BoardedLaser connect_talven(const std::shared_ptr<const vorlanelasers::Calibration>& calibration, const ManualTime& time,
                           const std::function<void(vorlane_board::BoardConfig&)>& tweak = {});

// The example calibration files of the repository.
std::filesystem::path example_file(const std::string& name);

}  // namespace sweeptest
