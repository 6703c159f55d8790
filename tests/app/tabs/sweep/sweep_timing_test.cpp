#include <climits>
#include <cstdint>

#include <gtest/gtest.h>

#include "sweep_rig.h"
#include "tabs/sweep/sweep_timing.h"

using namespace std::chrono_literals;

namespace {

struct DeadlineCase {
    const char* name;
    std::int64_t deadline_us;    // from now
    std::int64_t expires_at_us;  // when `expired` comes on the hand-driven clock
    std::int64_t longest_arming_ms;
};

class DeadlineTimerTest : public testing::TestWithParam<DeadlineCase> {};

// The deadline is never missed early, and no arming exceeds what a millisecond timer holds.
TEST_P(DeadlineTimerTest, ExpiresOnceAtOrJustAfterTheDeadline) {
    const DeadlineCase& c = GetParam();
    sweeptest::ManualTime time;
    time.advance(1s);  // not at zero, so "from now" matters
    const std::int64_t start = time.now_us();
    int expired = 0;
    std::int64_t expired_at = -1;
    sweep_timing::DeadlineTimer timer(time, [&] {
        ++expired;
        expired_at = time.now_us();
    });
    timer.start_at(start + c.deadline_us);
    EXPECT_TRUE(timer.isActive());

    if (c.expires_at_us > 0) {
        time.advance_to(start + c.expires_at_us - 1);
        EXPECT_EQ(expired, 0) << "expired before its time";
    }
    time.advance_to(start + c.expires_at_us + 10'000'000);
    EXPECT_EQ(expired, 1);
    EXPECT_EQ(expired_at, start + c.expires_at_us);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(time.longest_arming_ms(), c.longest_arming_ms);
}

INSTANTIATE_TEST_SUITE_P(
    Deadlines, DeadlineTimerTest,
    testing::Values(DeadlineCase{"Past", -5000, 0, 0},
                    DeadlineCase{"Now", 0, 0, 0},
                    DeadlineCase{"WholeMilliseconds", 3000, 3000, 3},
                    // A timer counts whole milliseconds: a deadline inside one is met at its end.
                    DeadlineCase{"InsideAMillisecond", 1500, 2000, 2},
                    DeadlineCase{"LongestArming", std::int64_t{INT_MAX} * 1000, std::int64_t{INT_MAX} * 1000, INT_MAX},
                    // Beyond one arming: re-armed for the rest, ending exactly at the deadline.
                    DeadlineCase{"BeyondOneArming", (std::int64_t{INT_MAX} + 5) * 1000,
                                 (std::int64_t{INT_MAX} + 5) * 1000, INT_MAX},
                    DeadlineCase{"ThreeArmings", std::int64_t{INT_MAX} * 3000, std::int64_t{INT_MAX} * 3000, INT_MAX}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DeadlineTimer, StoppedTimerNeverExpiresAndCanStartAgain) {
    sweeptest::ManualTime time;
    int expired = 0;
    sweep_timing::DeadlineTimer timer(time, [&] { ++expired; });
    timer.start_at(std::int64_t{INT_MAX} * 2000);
    time.advance(std::chrono::milliseconds(INT_MAX));  // the first arming fires and re-arms
    timer.stop();
    time.advance(std::chrono::milliseconds(INT_MAX) * 2);
    EXPECT_EQ(expired, 0);
    EXPECT_FALSE(timer.isActive());

    timer.start_at(time.now_us() + 1000);
    time.advance(1ms);
    EXPECT_EQ(expired, 1);
}

}  // namespace
