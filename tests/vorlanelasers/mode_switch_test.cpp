/*
 * Checks how a laser moves between manual, tune and sweep mode, and what it sends on the way.
 * Calibration builds the tune mode and, where the model has one, the sweep mode; without it those
 * modes are refused. A switch resolves the requested name, checks that the mode can be entered,
 * stops the cycler if sweep is being left, and then sends the defaults of the new mode. The last
 * tests cover what calibrating does to modes that already exist, including a calibration that
 * fails halfway. Most checks compare exact error texts and the lines returned by sent().
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture_handler.h"
#include "laser_rig.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/exceptions/mode_error.h"
#include "vorlanelasers/modes/manual_mode.h"
#include "vorlanelasers/modes/sweep_mode.h"
#include "vorlanelasers/modes/tune_mode.h"

using namespace vorlanelasers;
using lasertest::CalibrationOptions;
using lasertest::error_text;
using lasertest::LaserTest;
using lasertest::make_calibration;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

}  // namespace

TEST(ModeErrorText, AppendsCurrentAndDesiredMode) {
    // The desired mode is optional: without it the text ends after the current mode. what() puts
    // "ModeError: " in front of message().
    const ModeError with_desired("Laser not in tune mode.", LaserMode::MANUAL, LaserMode::TUNE);
    EXPECT_STREQ(with_desired.what(),
                 "ModeError: Laser not in tune mode. (current mode: MANUAL, mode this operation is "
                 "possible in: TUNE)");
    EXPECT_EQ(with_desired.message(),
              "Laser not in tune mode. (current mode: MANUAL, mode this operation is possible in: TUNE)");
    EXPECT_EQ(with_desired.current_mode(), LaserMode::MANUAL);
    EXPECT_EQ(with_desired.desired_mode(), LaserMode::TUNE);

    const ModeError current_only("Sweep mode is not available for this laser model.", LaserMode::SWEEP);
    EXPECT_STREQ(current_only.what(),
                 "ModeError: Sweep mode is not available for this laser model. (current mode: SWEEP)");
    EXPECT_FALSE(current_only.desired_mode().has_value());
}

class ModeSwitchTest : public LaserTest {
protected:
    void SetUp() override { start(); }
};

TEST_F(ModeSwitchTest, AliasTableMapsEveryNameAndIgnoresCase) {
    // Needed first, because the tune and sweep names in the table are refused on an uncalibrated
    // laser.
    laser->calibrate(make_calibration());
    const struct {
        const char* text;
        LaserMode mode;
    } cases[] = {
        {"manual", LaserMode::MANUAL}, {"MANUEL", LaserMode::MANUAL}, {"Manua", LaserMode::MANUAL},
        {"man", LaserMode::MANUAL},    {"tune", LaserMode::TUNE},     {"STEADI", LaserMode::TUNE},
        {"stead", LaserMode::TUNE},    {"Ste", LaserMode::TUNE},      {"sweep", LaserMode::SWEEP},
        {"swep", LaserMode::SWEEP},    {"SWP", LaserMode::SWEEP},     {"sweap", LaserMode::SWEEP},
        {"sweepin", LaserMode::SWEEP}, {"Sweeping", LaserMode::SWEEP},
    };
    for (const auto& c : cases) {
        // Going back to manual in every round keeps a tune or sweep row from passing on the mode
        // left by the row before.
        laser->set_mode(LaserMode::MANUAL);
        laser->set_mode(std::string(c.text));
        EXPECT_EQ(laser->mode(), c.mode) << c.text;
    }
}

TEST_F(ModeSwitchTest, RefusedRequestsNameTheProblemAndSendNothing) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"Sweep ", "Unknown mode: sweep . Please use 'manual', 'tune', or 'sweep' "},
        {"mode", "Unknown mode: mode. Please use 'manual', 'tune', or 'sweep' "},
        {"", "Unknown mode: . Please use 'manual', 'tune', or 'sweep' "},
        {"STEADI", "Calibration data not available, laser cannot enter tune mode."},
        {"sweep", "Calibration data not available, laser cannot enter sweep mode."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text<InvalidArgumentError>([&] { laser->set_mode(std::string(c.text)); }), c.message)
            << c.text;
    }
    // Asking by enum value skips the names but meets the same calibration check.
    EXPECT_EQ(error_text<InvalidArgumentError>([&] { laser->set_mode(LaserMode::TUNE); }),
              "Calibration data not available, laser cannot enter tune mode.");
    EXPECT_EQ(laser->mode(), LaserMode::MANUAL);
    EXPECT_THAT(sent(), IsEmpty());
}

TEST_F(ModeSwitchTest, SweepOnKorrinLaserIsAModeError) {
    laser->calibrate(make_calibration({.model = "KORRIN", .method = TuneMethod::FILE}));
    // The laser is calibrated here, so the refusal is a ModeError about the model and not the
    // InvalidArgumentError for missing data.
    EXPECT_EQ(error_text<ModeError>([&] { laser->set_mode(LaserMode::SWEEP); }),
              "ModeError: Sweep mode is not available for this laser model. (current mode: MANUAL)");
    // The accessor reports the unavailable mode before it complains about the current one, and it
    // adds the mode it needed.
    EXPECT_EQ(error_text<ModeError>([&] { laser->sweep(); }),
              "ModeError: Sweep mode is not available for this laser model. (current mode: MANUAL, mode "
              "this operation is possible in: SWEEP)");
    EXPECT_THAT(sent(), IsEmpty());
}

// Calibrated throughout, so the errors come from the current mode alone. tune() returns the same
// object as the pointer from tune_mode(), with the mode check added.
TEST_F(ModeSwitchTest, AccessorsGiveTheModeOnlyWhileItIsCurrent) {
    laser->calibrate(make_calibration());
    EXPECT_NO_THROW(laser->manual());
    EXPECT_EQ(error_text<ModeError>([&] { laser->tune(); }),
              "ModeError: Laser not in tune mode. (current mode: MANUAL, mode this operation is possible "
              "in: TUNE)");
    EXPECT_EQ(error_text<ModeError>([&] { laser->sweep(); }),
              "ModeError: Laser not in sweep mode. (current mode: MANUAL, mode this operation is possible "
              "in: SWEEP)");
    laser->set_mode(LaserMode::TUNE);
    EXPECT_EQ(&laser->tune(), laser->tune_mode());
    EXPECT_EQ(error_text<ModeError>([&] { laser->manual(); }),
              "ModeError: Laser not in manual mode. (current mode: TUNE, mode this operation is possible "
              "in: MANUAL)");
}

TEST_F(ModeSwitchTest, EveryTuneEntryAppliesTheDefaultsAndLogs) {
    laser->calibrate(make_calibration());
    vltest::ScopedCapture capture;
    laser->set_mode(std::string("tune"));
    // Passing the mode object is a third way to ask for a mode. The laser is already tuning, yet
    // the defaults go out again, so re-entering also undoes a current or temperature changed by
    // hand.
    laser->set_mode(*laser->tune_mode());
    EXPECT_THAT(sent(), ElementsAre("TEC:TTGT 24.500", "LSR:ILEV 250.000", "TEC:TTGT 24.500",
                                    "LSR:ILEV 250.000"));
    EXPECT_THAT(capture->messages(log::Level::info),
                ElementsAre("Laser mode set to LaserMode.TUNE", "Laser mode set to LaserMode.TUNE"));
}

TEST_F(ModeSwitchTest, LeavingSweepStopsTheCyclerBeforeTheNewDefaults) {
    laser->calibrate(make_calibration());
    laser->set_mode(LaserMode::SWEEP);
    sent();
    laser->set_mode(LaserMode::TUNE);
    // The stop has to come first; otherwise the cycler would still be stepping through the table
    // while the new temperature and current are being set.
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:ABRT", "TEC:TTGT 24.500", "LSR:ILEV 250.000"));
    laser->set_mode(LaserMode::SWEEP);
    sent();
    laser->set_mode(LaserMode::MANUAL);
    // Manual has no defaults of its own, which leaves the stop as the single line.
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:ABRT"));
    // Sweep to sweep is no leaving: no stop.
    laser->set_mode(LaserMode::SWEEP);
    sent();
    laser->set_mode(LaserMode::SWEEP);
    // The first line is enough here: a stop would have come before the temperature.
    EXPECT_EQ(sent().front(), "TEC:TTGT 24.500");
}

// Entering manual leaves the laser's settings as they are, so the user starts from the current
// state.
TEST_F(ModeSwitchTest, ManualEntrySendsNothing) {
    laser->set_mode(LaserMode::MANUAL);
    EXPECT_THAT(sent(), IsEmpty());
}

TEST_F(ModeSwitchTest, SystemStateTakesBooleansAndOneOrZero) {
    vltest::ScopedCapture capture;
    laser->set_system_state(1);
    EXPECT_TRUE(laser->system_state());
    laser->set_system_state(0);
    EXPECT_FALSE(laser->system_state());
    laser->turn_on();
    laser->turn_off();
    // turn_on and turn_off send the same commands as set_system_state, and each state read is a
    // query of its own.
    EXPECT_THAT(sent(), ElementsAre("SYST:STAT 1", "SYST:STAT?", "SYST:STAT 0", "SYST:STAT?", "SYST:STAT 1",
                                    "SYST:STAT 0"));
    // A number other than 0 or 1 does not throw. It is logged as an error and dropped, so a caller
    // that needs to know must read the state back.
    laser->set_system_state(2);
    EXPECT_THAT(sent(), IsEmpty());
    EXPECT_TRUE(capture->contains(log::Level::error, "ERROR: given state is not a boolean"));
}

TEST_F(ModeSwitchTest, SerialNumberIsAskedOnceAndTriggerPulsesOnce) {
    // The first call asks the board and the answer is kept, so the second call adds no query to
    // the trace.
    EXPECT_EQ(laser->srn(), "VB000001");
    EXPECT_EQ(laser->srn(), "VB000001");
    laser->trigger_pulse();
    // A pulse is a 1 followed by a 0; both lines together count as one on the board.
    EXPECT_THAT(sent(), ElementsAre("SYST:SRN?", "DRV:CYC:TRIG 1", "DRV:CYC:TRIG 0"));
    EXPECT_EQ(board->trigger_pulses(), 1);
}

TEST_F(ModeSwitchTest, CalibrateNeedsExactlyOneSource) {
    const std::string message =
        "Calibration file or object need to be provided for calibration but not at the same time.";
    // Neither source and both sources are refused with one message. The number of sources is
    // checked before the file is touched, which is why the path "x.csv" need not exist.
    EXPECT_EQ(error_text<InvalidArgumentError>([&] { laser->calibrate(std::nullopt, nullptr); }), message);
    EXPECT_EQ(error_text<InvalidArgumentError>(
                  [&] { laser->calibrate(std::filesystem::path("x.csv"), make_calibration()); }),
              message);
    // A refused call leaves the laser uncalibrated, with the model name it had before.
    EXPECT_FALSE(laser->calibrated());
    EXPECT_EQ(laser->model(), "Unknown");
    EXPECT_THAT(sent(), IsEmpty());
}

TEST_F(ModeSwitchTest, SerialNumberMismatchIsOnlyACriticalRecord) {
    vltest::ScopedCapture capture;
    // A foreign calibration is accepted and used; the critical record is the sole sign of it. Code
    // that must not run with the wrong data has to compare the serial numbers itself.
    laser->calibrate(make_calibration({.serial_number = "AB-1234"}));
    EXPECT_TRUE(laser->calibrated());
    EXPECT_TRUE(capture->contains(log::Level::critical,
                                  "Calibration file is for a different laser.Calibration file serial number "
                                  "= AB-1234 Laser serial number = VB000001"));
    // A matching serial number is checked without a record; the kept one is not asked again.
    capture->clear();
    laser->calibrate(make_calibration({.serial_number = "VB000001"}));
    EXPECT_THAT(capture->messages(log::Level::critical), IsEmpty());
    // The trace has not been read since the start of the test, so the single query covers both
    // calibrations.
    EXPECT_THAT(sent(), ElementsAre("SYST:SRN?"));
    // Without a serial number nothing is compared and nothing sent.
    laser->calibrate(make_calibration());
    EXPECT_THAT(sent(), IsEmpty());
}

TEST_F(ModeSwitchTest, CalibrationBuildsModesPerModel) {
    laser->calibrate(make_calibration());
    EXPECT_EQ(laser->model(), "TALVEN");
    SweepMode* talven_sweep = laser->sweep_mode();
    ASSERT_NE(talven_sweep, nullptr);

    // A KORRIN calibration replaces the tune mode but leaves the sweep mode in place.
    laser->calibrate(make_calibration({.model = "KORRIN", .method = TuneMethod::FILE}));
    EXPECT_EQ(laser->model(), "KORRIN");
    // The address is compared, so the sweep mode must be the very same object and not one built
    // again.
    EXPECT_EQ(laser->sweep_mode(), talven_sweep);
    EXPECT_EQ(laser->tune_mode()->calibration()->model(), "KORRIN");

    // The phase section now ramps with the calibration's steps and pauses.
    const auto& ramp = laser->manual().phase_section().antihyst_procedure();
    EXPECT_EQ(ramp.steps(), (std::vector<double>{30.0, 5.0, 0.0}));
    // All pauses are 0, which keeps the tests that ramp with this calibration fast.
    EXPECT_EQ(ramp.waits(), (std::vector<double>{0.0, 0.0, 0.0}));
}

TEST_F(ModeSwitchTest, RecalibratingWhileTuningKeepsTheModeUntilTheNextSwitch) {
    laser->calibrate(make_calibration());
    laser->set_mode(LaserMode::TUNE);
    // Calibrating swaps the tune mode under the laser while the current mode stays TUNE. tune()
    // must therefore lead to the new object, which the calibration's model name shows.
    laser->calibrate(make_calibration({.model = "KORRIN", .method = TuneMethod::FILE}));
    EXPECT_EQ(laser->mode(), LaserMode::TUNE);
    EXPECT_EQ(laser->tune().calibration()->model(), "KORRIN");
    laser->set_mode(LaserMode::MANUAL);
    EXPECT_EQ(laser->mode(), LaserMode::MANUAL);
}

TEST_F(ModeSwitchTest, FailedSweepBuildLeavesNoStaleSweepMode) {
    laser->calibrate(make_calibration());
    ASSERT_NE(laser->sweep_mode(), nullptr);
    // A TALVEN record without sweep settings cannot give a sweep mode.
    auto broken = std::make_shared<const Calibration>(lasertest::talven_entries(),
                                                      make_calibration()->tune_settings(), std::nullopt,
                                                      std::nullopt, "TALVEN");
    // calibrate is not all or nothing. The new calibration and tune mode remain, and the sweep
    // mode of the earlier calibration is gone, so no sweep can run on outdated data.
    EXPECT_THROW(laser->calibrate(broken), ModeError);
    // What was stored before the failing step stays.
    EXPECT_EQ(laser->calibration(), broken);
    EXPECT_NE(laser->tune_mode(), nullptr);
    EXPECT_EQ(laser->sweep_mode(), nullptr);
    // The model name is one that normally has a sweep mode, so this refusal comes from the empty
    // sweep mode and not from the name.
    EXPECT_EQ(error_text<ModeError>([&] { laser->set_mode(LaserMode::SWEEP); }),
              "ModeError: Sweep mode is not available for this laser model. (current mode: MANUAL)");
}
