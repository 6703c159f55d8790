/*
 * Checks tune mode by the command lines a wavelength move produces on an in-process board. A move
 * picks a table row, then either preloads the row's heater values and applies them together (FILE)
 * or has the board's cycler load the row by number (CYCLER). An anti-hysteresis ramp and a trigger
 * pulse may follow, depending on flags, model and method. enter() gives laser and board the same
 * table and discards the traffic of the mode change, so each test starts at the shortest
 * wavelength with an empty line list. Many tests turn the ramp off to keep the expected lines
 * short.
 */
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture_handler.h"
#include "laser_rig.h"
#include "vorlane_board/cycler_table.h"
#include "vorlanelasers/exceptions/calibration_error.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/exceptions/laser_error.h"
#include "vorlanelasers/exceptions/mode_error.h"
#include "vorlanelasers/modes/tune_mode.h"

using namespace vorlanelasers;
using lasertest::CalibrationOptions;
using lasertest::error_text;
using lasertest::LaserTest;
using lasertest::make_calibration;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// Three ordinary rows without mode indices, as a KORRIN table (or one of an unknown model) has.
std::vector<CalibrationEntry> plain_entries() {
    return {
        CalibrationEntry(1550.0, 1.0, 2.0, 3.0, 4.0, std::nullopt, false, 0),
        CalibrationEntry(1549.5, 1.5, 2.5, 3.5, 4.5, std::nullopt, false, 1),
        CalibrationEntry(1549.0, 2.0, 3.0, 4.0, 5.0, std::nullopt, false, 2),
    };
}

// The ramp opens by asking for the value of heater 0, which neither preloading nor applying a row
// does, so this one line tells whether it ran.
bool ramp_ran(const std::vector<std::string>& lines) {
    return std::find(lines.begin(), lines.end(), "DRV:D? 0") != lines.end();
}

}  // namespace

class TuneModeTest : public LaserTest {
protected:
    // Enters tune mode with the calibration; the board's cycler holds the same table.
    TuneMode& enter(std::shared_ptr<const Calibration> calibration) {
        // The cycler method sends bare row numbers, so the board must be built from the very table
        // the laser is calibrated with.
        vorlane_board::BoardConfig config;
        config.cycler_table = vorlane_board::cycler_table_from(*calibration);
        start(config);
        laser->calibrate(calibration);
        laser->set_mode(LaserMode::TUNE);
        sent();
        return laser->tune();
    }
};

TEST_F(TuneModeTest, FilePreloadsInTableColumnOrderThenApplies) {
    // Each ramp step is added to the square of the heater's value before the root is taken. The
    // value read back is 1.1, so step 35 gives sqrt(1.21 + 35) = 6.0175 and step 0 gives 1.1
    // again. A ramp therefore has to end in a 0 step to leave the heater at the row's value.
    TuneMode& tune = enter(make_calibration({.method = TuneMethod::FILE, .steps = {35.0, 0.0}}));
    EXPECT_EQ(tune.wavelength(), 1564.985);  // the minimum, not sent
    tune.set_wavelength(1564.995);
    EXPECT_THAT(sent(), ElementsAre("DRV:DP 0 1.1000", "DRV:DP 1 3.5000", "DRV:DP 2 2.3000", "DRV:DP 3 0.6000",
                                    "DRV:U", "DRV:D? 0", "DRV:D 0 6.0175", "DRV:D 0 1.1000"));
    // Large ring is heater channel 2, small ring channel 1.
    EXPECT_EQ(board->heater_value(2), 3.5);
    EXPECT_EQ(board->heater_value(1), 2.3);
    EXPECT_EQ(tune.wavelength(), 1564.995);
    EXPECT_EQ(tune.get_wl(), 1564.995);
}

// With the file method a TALVEN laser ramps only when the mode index changes, a KORRIN laser on
// each move, even to the wavelength it already has, and another model not at all. Every case
// enters with a fresh board and laser, so no position or flag carries over from the case before.
TEST_F(TuneModeTest, AntiHysteresisDecisionPerModelAndModeIndex) {
    const struct {
        const char* name;
        std::string model;
        std::vector<CalibrationEntry> entries;
        std::vector<double> moves;
        std::vector<bool> ramps;
    } cases[] = {
        // Starts at 1564.985 (mode 2): into mode 1, within mode 1, back into mode 2, within mode 2.
        {"talven", "TALVEN", lasertest::talven_entries(), {1564.995, 1565.0, 1564.99, 1564.985},
         {true, false, true, false}},
        {"korrin", "KORRIN", plain_entries(), {1550.0, 1550.0, 1549.5}, {true, true, true}},
        {"other model", "VENTRA", plain_entries(), {1550.0, 1549.0}, {false, false}},
    };
    for (const auto& c : cases) {
        TuneMode& tune = enter(make_calibration({.model = c.model, .method = TuneMethod::FILE}, c.entries));
        for (std::size_t i = 0; i < c.moves.size(); ++i) {
            tune.set_wavelength(c.moves[i]);
            const auto lines = sent();
            // Heater values are preloaded one by one and take effect together, so a move must
            // apply them exactly once, with or without a ramp.
            EXPECT_EQ(std::count(lines.begin(), lines.end(), "DRV:U"), 1) << c.name << " move " << i;
            EXPECT_EQ(ramp_ran(lines), c.ramps[i]) << c.name << " move " << i;
        }
        // With the flag off no move ramps.
        tune.toggle_antihyst();
        EXPECT_FALSE(tune.antihyst());
        // For TALVEN this goes from 1564.985 back into mode 1, a move that ramped while the flag
        // was on, so its absence here is due to the flag.
        tune.set_wavelength(c.moves.front());
        EXPECT_FALSE(ramp_ran(sent())) << c.name;
    }
}

TEST_F(TuneModeTest, CyclerLoadsTheRowAndRampsOnEveryMove) {
    // 1564.985 and 1564.99 are both in mode 2, where the file method would not ramp; the cycler
    // method does so regardless of mode index. Row 4 holds 1.0 for heater 0, so the steps give
    // sqrt(31) = 5.5678, sqrt(6) = 2.4495 and 1.
    TuneMode& tune = enter(make_calibration({.method = TuneMethod::CYCLER, .steps = {30.0, 5.0, 0.0}}));
    tune.set_wavelength(1564.99);
    EXPECT_THAT(sent(),
                ElementsAre("DRV:CYC:LOAD 4", "DRV:D? 0", "DRV:D 0 5.5678", "DRV:D 0 2.4495", "DRV:D 0 1.0000"));
    tune.set_wavelength(1564.99);
    EXPECT_EQ(sent().front(), "DRV:CYC:LOAD 4");
    tune.set_antihyst(false);
    tune.set_wavelength(1565.0);
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:LOAD 0"));
}

TEST_F(TuneModeTest, RangeEndsAreInsideAndBeyondIsRefusedWithoutTraffic) {
    TuneMode& tune = enter(make_calibration({.method = TuneMethod::CYCLER}));
    tune.set_antihyst(false);
    // With auto trigger on, each completed move ends in one pulse, sent as trigger on and then
    // off. The pulse count of 2 at the end stands for the two accepted moves; the refused ones add
    // none.
    tune.set_autoTrig(true);
    tune.set_wavelength(1565.0);
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:LOAD 0", "DRV:CYC:TRIG 1", "DRV:CYC:TRIG 0"));
    tune.set_wavelength(1564.985);
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:LOAD 5", "DRV:CYC:TRIG 1", "DRV:CYC:TRIG 0"));

    const struct {
        double wavelength;
        const char* message;
    } refused[] = {
        {1565.001, "Wavelength value 1565.001 not valid: must be between 1564.985 and 1565.0."},
        {1564.984, "Wavelength value 1564.984 not valid: must be between 1564.985 and 1565.0."},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(error_text<InvalidArgumentError>([&] { tune.set_wavelength(c.wavelength); }), c.message)
            << c.wavelength;
    }
    EXPECT_THAT(sent(), IsEmpty());
    EXPECT_EQ(tune.wavelength(), 1564.985);
    EXPECT_EQ(board->trigger_pulses(), 2);
}

TEST_F(TuneModeTest, WavelengthBetweenRowsAppliesTheCloserOrdinaryRow) {
    TuneMode& tune = enter(make_calibration({.method = TuneMethod::CYCLER}));
    tune.set_antihyst(false);
    // 1564.992 is 0.002 from 1564.99 and 0.003 from 1564.995. Of the three rows at 1564.99 the
    // ordinary one, row 4, is loaded, and wavelength() then reports the row's value, not the one
    // asked for.
    tune.set_wavelength(1564.992);
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:LOAD 4"));
    EXPECT_EQ(tune.wavelength(), 1564.99);
}

TEST_F(TuneModeTest, RelativeMovesReachTheNeighbouringRow) {
    TuneMode& tune = enter(make_calibration({.method = TuneMethod::CYCLER}));
    tune.set_antihyst(false);
    // The steps build on each other, each starting where the last one ended. A delta that rounds
    // back to the current row applies that row and then moves one row on in its direction:
    // 1564.995 - 0.001 = 1564.994 is still nearest to row 1, so row 1 is loaded, then row 4. A
    // delta of 0 counts as a move to shorter wavelengths.
    const struct {
        double delta;
        double result;
        std::vector<std::string> lines;
    } steps[] = {
        // Too small to leave 1564.985: the row is applied again, then the next longer one.
        {0.001, 1564.99, {"DRV:CYC:LOAD 5", "DRV:CYC:LOAD 4"}},
        {0.005, 1564.995, {"DRV:CYC:LOAD 1"}},
        {-0.001, 1564.99, {"DRV:CYC:LOAD 1", "DRV:CYC:LOAD 4"}},
        {0.0, 1564.985, {"DRV:CYC:LOAD 4", "DRV:CYC:LOAD 5"}},
        // Nothing shorter than the shortest row: it is applied again and the laser stays there.
        {0.0, 1564.985, {"DRV:CYC:LOAD 5"}},
    };
    for (const auto& s : steps) {
        EXPECT_EQ(tune.set_wl_relative(s.delta), s.result) << s.delta;
        EXPECT_EQ(sent(), s.lines) << s.delta;
    }
    // The range check applies to the sum, not to the nearest row: 1564.985 - 0.001 = 1564.984 lies
    // below the minimum and is refused, although a delta of 0 was accepted at the same place.
    EXPECT_THROW(tune.set_wl_relative(-0.001), InvalidArgumentError);
    EXPECT_THROW(tune.set_wl_relative(1.0), InvalidArgumentError);
    EXPECT_THAT(sent(), IsEmpty());
    EXPECT_EQ(tune.wavelength(), 1564.985);
}

TEST_F(TuneModeTest, RelativeMoveAtTheLongestRowGoesNoFurther) {
    TuneMode& tune = enter(make_calibration({.method = TuneMethod::CYCLER}));
    tune.set_antihyst(false);
    tune.set_wavelength(1565.0);
    sent();
    EXPECT_THROW(tune.set_wl_relative(0.001), InvalidArgumentError);
    // 1564.999 is nearest to row 0, so that row is loaded again before row 1; the move to 1565.0
    // above had its line discarded.
    EXPECT_EQ(tune.set_wl_relative(-0.001), 1564.995);
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:LOAD 0", "DRV:CYC:LOAD 1"));
}

TEST_F(TuneModeTest, BoardErrorLeavesTheWavelengthUnchanged) {
    start();  // a board without a cycler table refuses "DRV:CYC:LOAD"
    laser->calibrate(make_calibration({.method = TuneMethod::CYCLER}));
    laser->set_mode(LaserMode::TUNE);
    sent();
    // Auto trigger is on to show that a failed load also ends the move before the pulse: the
    // refused load is the only line sent, and the stored wavelength stays at the minimum.
    laser->tune().set_autoTrig(true);
    EXPECT_THROW(laser->tune().set_wavelength(1565.0), LaserError);
    EXPECT_EQ(laser->tune().wavelength(), 1564.985);
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:LOAD 0"));
}

TEST_F(TuneModeTest, ReenteringKeepsWavelengthAndFlags) {
    TuneMode& tune = enter(make_calibration({.method = TuneMethod::CYCLER}));
    tune.set_antihyst(false);
    tune.toggle_autoTrig(true);
    tune.set_wavelength(1565.0);
    laser->set_mode(LaserMode::MANUAL);
    laser->set_mode(LaserMode::TUNE);
    // Leaving the mode does not destroy its object; the same one is entered again, which is why
    // references to it, its flags and its wavelength stay good across mode changes.
    EXPECT_EQ(&laser->tune(), &tune);
    EXPECT_EQ(tune.wavelength(), 1565.0);
    EXPECT_FALSE(tune.antihyst());
    EXPECT_TRUE(tune.autoTrig());
}

TEST_F(TuneModeTest, UnknownTuneMethodLeavesNoTuneMode) {
    start();
    const auto good = make_calibration();
    TuneSettings settings = good->tune_settings();
    settings.method = static_cast<TuneMethod>(7);
    auto odd = std::make_shared<const Calibration>(lasertest::talven_entries(), settings,
                                                   good->sweep_settings(), std::nullopt, "KORRIN");
    // Calibrating with a good table first shows what a later failure leaves behind: the laser
    // still counts as calibrated, but the tune mode from the first calibration is gone, so
    // entering it is refused and the mode stays MANUAL.
    laser->calibrate(good);
    try {
        laser->calibrate(odd);
        ADD_FAILURE() << "calibrated with an unknown method";
    } catch (const CalibrationError& error) {
        EXPECT_STREQ(error.what(), "Invalid tune Method");
    }
    EXPECT_TRUE(laser->calibrated());
    EXPECT_EQ(laser->tune_mode(), nullptr);
    try {
        laser->set_mode(LaserMode::TUNE);
        ADD_FAILURE() << "entered tune mode without a tune mode";
    } catch (const ModeError& error) {
        EXPECT_STREQ(error.what(),
                     "ModeError: Tune mode is not available for this calibration. (current mode: MANUAL)");
    }
    EXPECT_EQ(laser->mode(), LaserMode::MANUAL);
}

TEST_F(TuneModeTest, CopiesRangeAndTogglesAutoTriggerWithoutTraffic) {
    CalibratedMode& mode = enter(make_calibration());
    EXPECT_EQ(mode.min_wavelength(), 1564.985);
    EXPECT_EQ(mode.max_wavelength(), 1565.0);
    EXPECT_EQ(mode.step_size(), laser->calibration()->step_size());
    EXPECT_FALSE(mode.autoTrig());
    // Without an argument the call flips the flag, so two calls cancel out; with one it sets the
    // given value, so repeating true changes nothing. The flag only matters at the next move,
    // hence no traffic.
    mode.toggle_autoTrig();
    mode.toggle_autoTrig();
    EXPECT_FALSE(mode.autoTrig());
    mode.toggle_autoTrig(true);
    mode.toggle_autoTrig(true);
    EXPECT_TRUE(mode.autoTrig());
    mode.toggle_autoTrig();
    EXPECT_FALSE(mode.autoTrig());
    EXPECT_THAT(sent(), IsEmpty());
}
