/*
 * Checks how the phase section is written: with the anti-hysteresis flag on, a target is
 * approached in a ramp of several writes, and with it off by one write. Each ramp step s writes
 * sqrt(target² + s), clamped to the heater limits, and then waits for the pause that belongs to
 * it. The default steps 35 and 0 therefore overshoot first and end on the target. Steps and pauses
 * come from the defaults, from explicit lists or from a calibration. The tests compare the command
 * lines, the log records and, for pauses, the elapsed time or the calls of the wait hook.
 */
#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture_handler.h"
#include "laser_rig.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/exceptions/laser_error.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/laser_components/heaters/phase_section.h"
#include "vorlanelasers/modes/manual_mode.h"
#include "vorlanelasers/signals.h"

using namespace vorlanelasers;
using lasertest::LaserTest;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

class PhaseSectionTest : public LaserTest {
protected:
    void SetUp() override { start(); }  // phase section limits 0.0 to 8.0 V
    PhaseSection& phase() { return laser->manual().phase_section(); }
};

TEST_F(PhaseSectionTest, WritingRampsWithTheFlagOnAndWritesOnceWithItOff) {
    EXPECT_TRUE(phase().anti_hyst());
    phase().set_value(1.5);
    // sqrt(1.5² + 35) = sqrt(37.25) = 6.1033, then sqrt(1.5² + 0) = 1.5. For the target 2.0 below,
    // the first value is sqrt(39) = 6.2450.
    EXPECT_THAT(sent(), ElementsAre("DRV:D 0 6.1033", "DRV:D 0 1.5000"));
    laser->manual().set_phase_section(2.0);
    EXPECT_THAT(sent(), ElementsAre("DRV:D 0 6.2450", "DRV:D 0 2.0000"));
    EXPECT_EQ(board->heater_value(0), 2.0);

    phase().set_anti_hyst(false);
    phase().set_value(1.5);
    // The plain write uses the three decimals of the other heaters, whereas ramp writes have four.
    EXPECT_THAT(sent(), ElementsAre("DRV:D 0 1.500"));
    EXPECT_EQ(phase().value(), 1.5);
    EXPECT_THAT(sent(), ElementsAre("DRV:D? 0"));
}

TEST_F(PhaseSectionTest, FlagChangesAreLogged) {
    vltest::ScopedCapture capture;
    phase().set_anti_hyst(false);
    phase().set_anti_hyst(true);
    EXPECT_THAT(capture->messages(log::Level::info),
                ElementsAre("Phase Anti-Hysteresis procedure Disabled", "Phase Anti-Hysteresis procedure Enabled"));
    EXPECT_THAT(sent(), IsEmpty());
}

// The target itself is checked strictly, unlike the ramp's intermediate values, which are clamped.
// Checking before the first step matters, since a later refusal would leave the heater at an
// overshoot value.
TEST_F(PhaseSectionTest, OutOfRangeTargetIsRefusedBeforeTheRamp) {
    EXPECT_THROW(phase().set_value(8.0001), InvalidArgumentError);
    EXPECT_THROW(phase().set_value(-0.5), InvalidArgumentError);
    EXPECT_THAT(sent(), IsEmpty());
}

TEST_F(PhaseSectionTest, RampWithoutTargetStartsFromThePhaseOnTheBoard) {
    // The driver value is written without a ramp, which places the phase at 3.0 in one line; that
    // line is then dropped from the trace.
    laser->manual().set_driver_value(0, 3.0);
    sent();
    phase().antihyst();
    // The value read back serves as the target: sqrt(9 + 35) = 6.6332, then 3.0 again.
    EXPECT_THAT(sent(), ElementsAre("DRV:D? 0", "DRV:D 0 6.6332", "DRV:D 0 3.0000"));
}

// One interval is repeated for all steps but the last, which gets 0: {20} with three steps becomes
// {20, 20, 0}. A list one shorter than the steps gets a 0 at its end, and a list that is long
// enough is cut to the number of steps. Without a list the pause is 10 ms after the first of the
// two steps.
TEST_F(PhaseSectionTest, IntervalListExpandsToOnePausePerStep) {
    const struct {
        std::vector<double> steps;
        std::optional<std::vector<double>> intervals;
        std::vector<double> waits;
    } cases[] = {
        {{35.0, 0.0}, std::nullopt, {10.0, 0.0}},
        {{35.0, 0.0}, std::vector<double>{5.0, 7.0}, {5.0, 7.0}},
        {{35.0, 10.0, 0.0}, std::vector<double>{20.0}, {20.0, 20.0, 0.0}},
        {{35.0, 10.0, 0.0}, std::vector<double>{20.0, 30.0}, {20.0, 30.0, 0.0}},
        {{35.0, 0.0}, std::vector<double>{1.0, 2.0, 3.0}, {1.0, 2.0}},
        {{}, std::vector<double>{10.0}, {}},
        {{}, std::vector<double>{}, {}},
        // Too short: the third step has no pause of its own.
        {{35.0, 10.0, 0.0}, std::vector<double>{}, {0.0}},
    };
    for (const auto& c : cases) {
        const auto ramp = PhaseSection::get_antihyst_method(*laser, c.steps, c.intervals);
        EXPECT_EQ(ramp.steps(), c.steps);
        EXPECT_EQ(ramp.waits(), c.waits) << testing::PrintToString(c.intervals);
        EXPECT_EQ(ramp.phase_min(), 0.0);
        EXPECT_EQ(ramp.phase_max(), 8.0);
    }
    // With the laser built, the limits come from the phase section itself.
    EXPECT_THAT(sent(), IsEmpty());
    const auto defaults = PhaseSection::get_antihyst_method(*laser);
    EXPECT_EQ(defaults.steps(), (std::vector<double>{35.0, 0.0}));
}

TEST_F(PhaseSectionTest, RampPausesBetweenSteps) {
    // One interval of 15 for three steps gives the pauses 15, 15 and 0, so at least 30 ms in
    // total. There is no upper bound, because a sleep may last longer than asked on a busy
    // machine.
    const auto ramp = PhaseSection::get_antihyst_method(*laser, std::vector<double>{35.0, 10.0, 0.0},
                                                        std::vector<double>{15.0});
    const auto begin = std::chrono::steady_clock::now();
    ramp(1.0);
    const auto elapsed = std::chrono::steady_clock::now() - begin;
    EXPECT_GE(elapsed, std::chrono::milliseconds(30));
    EXPECT_THAT(sent(), ElementsAre("DRV:D 0 6.0000", "DRV:D 0 3.3166", "DRV:D 0 1.0000"));
}

TEST_F(PhaseSectionTest, StepsOutsideTheLimitsAreClampedAndLogged) {
    vltest::ScopedCapture capture;
    phase().set_value(7.0);  // sqrt(49 + 35) lies above the 8 V limit
    EXPECT_THAT(sent(), ElementsAre("DRV:D 0 8.0000", "DRV:D 0 7.0000"));
    EXPECT_THAT(capture->messages(log::Level::error),
                ElementsAre("Anti-hysteresisvalue out of bounds: " + format_number(std::sqrt(84.0)) +
                            " (min: 0.0, max: 8.0). Approximating with the closest limit."));

    // A negative radicand writes 0 with a WARNING and carries on.
    capture->clear();
    const auto ramp = PhaseSection::get_antihyst_method(*laser, std::vector<double>{-10.0, 0.0},
                                                        std::vector<double>{0.0});
    // 1.0² - 10 = -9 has no real root. The replacement 0 lies within the limits of 0 to 8, so this
    // case gives a warning and no error record.
    ramp(1.0);
    EXPECT_THAT(sent(), ElementsAre("DRV:D 0 0.0000", "DRV:D 0 1.0000"));
    EXPECT_THAT(capture->messages(log::Level::warning),
                ElementsAre("Anti-hysteresis value out of bounds: 0 (min: 0.0, max: 8.0). Approximating by 0"));
    EXPECT_THAT(capture->messages(log::Level::error), IsEmpty());
}

// Here one step leaves two records. The radicand -9 first becomes 0 with a warning, and that 0
// then goes through the normal limit check, which raises it to 0.5 with an error record.
TEST(PhaseSectionLimits, NegativeRadicandBelowTheLowerLimitIsClampedToIt) {
    vorlane_board::BoardConfig config;
    config.heaters[0] = vorlane_board::HeaterLimits{0.5, 8.0, "V"};
    auto board = std::make_shared<vorlane_board::VirtualBoard>(config);
    Laser laser(lasertest::open_link(board));
    board->clear_trace();
    vltest::ScopedCapture capture;
    const auto ramp = PhaseSection::get_antihyst_method(laser, std::vector<double>{-10.0},
                                                        std::vector<double>{0.0});
    ramp(1.0);
    EXPECT_THAT(board->trace(), ElementsAre("DRV:D 0 0.5000"));
    EXPECT_THAT(capture->messages(log::Level::warning),
                ElementsAre("Anti-hysteresis value out of bounds: 0 (min: 0.5, max: 8.0). Approximating by 0"));
    EXPECT_THAT(capture->messages(log::Level::error),
                ElementsAre("Anti-hysteresisvalue out of bounds: 0.0 (min: 0.5, max: 8.0). Approximating with "
                            "the closest limit."));
}

// The target is not written by itself: a ramp reaches it through a last step of 0. With no steps,
// the heater keeps its old value although a target was given.
TEST_F(PhaseSectionTest, EmptyStepListWritesNothing) {
    const auto ramp = PhaseSection::get_antihyst_method(*laser, std::vector<double>{}, std::nullopt);
    ramp(2.0);
    EXPECT_THAT(sent(), IsEmpty());
}

// The empty list expands to the single pause 0, which covers the first step. The second step is
// written, its pause is missing, and the ramp throws before the third, so the heater is left at
// sqrt(1 + 10) = 3.3166 and not at the target.
TEST_F(PhaseSectionTest, TooShortIntervalListStopsAfterTheFirstStepWithoutAPause) {
    const auto ramp =
        PhaseSection::get_antihyst_method(*laser, std::vector<double>{35.0, 10.0, 0.0}, std::vector<double>{});
    EXPECT_THROW(ramp(1.0), RuntimeError);
    // The steps already written stay on the board.
    EXPECT_THAT(sent(), ElementsAre("DRV:D 0 6.0000", "DRV:D 0 3.3166"));
    EXPECT_EQ(board->heater_value(0), 3.3166);
}

TEST_F(PhaseSectionTest, BoardErrorEndsTheRampAtThatStep) {
    // Limits wider than the board's 8 V, so the host does not clamp and the board refuses.
    const AntiHystProcedure wide(laser->comm(), 0.0, 100.0, {0.0, 0.0}, {0.0, 0.0});
    EXPECT_THROW(wide(9.0), LaserError);
    EXPECT_THAT(sent(), ElementsAre("DRV:D 0 9.0000"));
}

// The flag belongs to the phase section and the steps to the calibration, so a user who has
// switched the ramp off keeps that choice. The new steps take effect once it is on again: sqrt(4²
// + 20) = 6.0, then 4.0.
TEST_F(PhaseSectionTest, CalibrationReplacesTheRampButNotTheFlag) {
    phase().set_anti_hyst(false);
    laser->calibrate(lasertest::make_calibration({.steps = {20.0, 0.0}, .times = {1.0}}));
    EXPECT_FALSE(phase().anti_hyst());
    EXPECT_EQ(phase().antihyst_procedure().steps(), (std::vector<double>{20.0, 0.0}));
    EXPECT_EQ(phase().antihyst_procedure().waits(), (std::vector<double>{1.0, 0.0}));
    EXPECT_THAT(sent(), IsEmpty());
    phase().set_anti_hyst(true);
    phase().set_value(4.0);
    EXPECT_THAT(sent(), ElementsAre("DRV:D 0 6.0000", "DRV:D 0 4.0000"));
}

// The thread's wait hook for the length of a test: what a program with an event loop on the
// laser's thread runs during the pauses.
class ScopedWaitHook {
public:
    // set_wait_hook returns the hook it replaces, which is kept here and put back by the
    // destructor. Nested objects must end in reverse order, as scopes do, for the right hook to
    // return.
    explicit ScopedWaitHook(WaitHook hook) : previous_(set_wait_hook(std::move(hook))) {}
    ~ScopedWaitHook() { set_wait_hook(std::move(previous_)); }
    // A copy would put the old hook back a second time, possibly while another one is in use.
    ScopedWaitHook(const ScopedWaitHook&) = delete;
    ScopedWaitHook& operator=(const ScopedWaitHook&) = delete;

private:
    WaitHook previous_;
};

TEST_F(PhaseSectionTest, WaitHookRunsInThePausesAndAStopEndsTheRampBeforeItsNextStep) {
    const struct {
        std::vector<double> steps;
        int stop_once_written;  // the hook asks to stop once this many steps are on the board; 0: never
        std::vector<std::string> written;
        std::string error;
    } cases[] = {
        {{35.0, 10.0, 0.0}, 0, {"DRV:D 0 6.0000", "DRV:D 0 3.3166", "DRV:D 0 1.0000"}, "<no error>"},
        {{35.0, 10.0, 0.0}, 1, {"DRV:D 0 6.0000"}, "Anti-hysteresis ramp stopped after step 1 of 3 on request"},
        {{35.0, 10.0, 0.0}, 2, {"DRV:D 0 6.0000", "DRV:D 0 3.3166"},
         "Anti-hysteresis ramp stopped after step 2 of 3 on request"},
        // A stop in the pause after the last step: every step is on the board, the ramp is done.
        {{35.0, 0.0}, 2, {"DRV:D 0 6.0000", "DRV:D 0 1.0000"}, "<no error>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stop_once_written);
        // A full list with one pause per step, so that the last step has a pause as well; the last
        // case of the table needs it.
        const auto ramp = PhaseSection::get_antihyst_method(*laser, c.steps, std::vector<double>(c.steps.size(), 30.0));
        std::vector<std::size_t> written_at_call;
        // The hook notes how many lines are on the board at each call and returns true to ask for
        // a stop. It is declared after written_at_call, so the old hook is back before the vector
        // it refers to is destroyed.
        ScopedWaitHook hook([&] {
            written_at_call.push_back(board->trace().size());
            return c.stop_once_written > 0 && board->trace().size() >= static_cast<std::size_t>(c.stop_once_written);
        });
        vltest::ScopedCapture capture;
        EXPECT_EQ(lasertest::error_text<CancelledError>([&] { ramp(1.0); }), c.error);
        // Emptying the trace here also resets the count that the hook reads in the next case.
        EXPECT_EQ(sent(), c.written);
        // A ramp that was cut short throws and logs the same text as a warning; a completed one
        // does neither, even if the stop came in its last pause.
        if (c.error == "<no error>") {
            EXPECT_THAT(capture->messages(log::Level::warning), IsEmpty());
        } else {
            EXPECT_THAT(capture->messages(log::Level::warning), ElementsAre(c.error));
        }
        // Called in every pause, between the steps, and never again once it asked to stop.
        ASSERT_FALSE(written_at_call.empty());
        // The first call sees one line, so the hook is not asked before the first step.
        EXPECT_EQ(written_at_call.front(), 1U);
        if (c.stop_once_written == 0) {
            EXPECT_THAT(written_at_call, testing::Contains(2U));
            EXPECT_GE(written_at_call.size(), 4U) << "30 ms pauses are looked at every 10 ms";
        } else {
            EXPECT_EQ(written_at_call.back(), static_cast<std::size_t>(c.stop_once_written));
            // The hook agreed on its first look after that step, so this count may appear once; a
            // second entry would mean it was called again after asking to stop.
            EXPECT_EQ(std::count(written_at_call.begin(), written_at_call.end(), written_at_call.back()), 1);
        }
    }
}
