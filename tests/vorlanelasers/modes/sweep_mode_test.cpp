/*
 * Runs a laser object against an in-process board and checks sweep mode by the exact command lines
 * the board receives, along with return values, board state and log. The fixture's enter() gives
 * laser and board the same table and switches mode. sent() hands over the lines gathered since its
 * last call, so a bare sent() discards setup traffic before the part under test. Two tests do
 * without the fixture and place canned replies between laser and board, to force answers of their
 * own choosing. Expected row numbers index the example table, which falls from 1565.0 at row 0 to
 * 1564.985 at row 5.
 */
#include <chrono>
#include <map>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture_handler.h"
#include "laser_rig.h"
#include "vorlane_board/cycler_table.h"
#include "vorlane_board/in_process_port.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/exceptions/laser_error.h"
#include "vorlanelasers/exceptions/mode_error.h"
#include "vorlanelasers/modes/sweep_mode.h"

using namespace std::chrono_literals;
using namespace vorlanelasers;
using lasertest::CalibrationOptions;
using lasertest::error_text;
using lasertest::LaserTest;
using lasertest::make_calibration;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

using lasertest::OverridingPort;

class SweepModeTest : public LaserTest {
protected:
    // A TALVEN laser with the example table on the board's cycler, in sweep mode. The board's
    // clock stands still, so a started sweep stays where it started.
    SweepMode& enter(int sweep_interval = 200) {
        // One calibration feeds both sides: the laser sends row numbers, not wavelengths, so they
        // mean the same thing on the board only while its cycler holds the same rows in the same
        // order.
        const auto calibration = make_calibration({.sweep_interval = sweep_interval});
        vorlane_board::BoardConfig config;
        config.cycler_table = vorlane_board::cycler_table_from(*calibration);
        const auto frozen = std::chrono::steady_clock::now();
        config.clock = [frozen] { return frozen; };
        start(config);
        laser->calibrate(calibration);
        laser->set_mode(LaserMode::SWEEP);
        return laser->sweep();
    }
};

// Both ends of a span are inclusive row numbers, so "0 5" covers all six rows.
TEST_F(SweepModeTest, EnteringSetsTemperatureCurrentWholeTableAndInterval) {
    enter();
    EXPECT_THAT(sent(), ElementsAre("TEC:TTGT 24.500", "LSR:ILEV 260.000", "DRV:CYC:SPAN 0 5", "DRV:CYC:INT 200"));
    EXPECT_EQ(board->cycler_span(), std::make_pair(0, 5));
}

// An empty cycler table does not stop the mode change: the refusal is logged as an error, but the
// interval is still sent and the mode becomes SWEEP. The next test shows a different error code
// ending the change at this same step.
TEST_F(SweepModeTest, EnteringToleratesACyclerThatRefusesTheSpan) {
    start();  // no table on the board: the span is refused with "cycler table empty"
    laser->calibrate(make_calibration());
    vltest::ScopedCapture capture;
    laser->set_mode(LaserMode::SWEEP);
    EXPECT_THAT(sent(), ElementsAre("TEC:TTGT 24.500", "LSR:ILEV 260.000", "DRV:CYC:SPAN 0 5", "DRV:CYC:INT 200"));
    EXPECT_EQ(laser->mode(), LaserMode::SWEEP);
    EXPECT_THAT(capture->messages(log::Level::error), ElementsAre("Nonzero return code: E011: cycler table empty"));
}

TEST(SweepModeEntering, OtherSpanRefusalIsLoggedAndStopsBeforeTheInterval) {
    // Declared before the laser because the port keeps the map's address: locals are destroyed in
    // reverse order, so the map outlives the port that reads it. Entries added later take effect
    // on the next matching command.
    std::map<std::string, std::string> replies;
    auto board = std::make_shared<vorlane_board::VirtualBoard>();
    Laser laser(std::make_unique<Communication>("virtual", std::make_unique<OverridingPort>(board, &replies), 50ms));
    laser.calibrate(make_calibration());
    // The leading 1 marks a failed command and the rest becomes the text of the LaserError; a good
    // reply starts with 0, as in "0 1 4" further down.
    replies["DRV:CYC:SPAN 0 5"] = "1 E099: span refused";
    board->clear_trace();
    vltest::ScopedCapture capture;
    try {
        laser.set_mode(LaserMode::SWEEP);
        ADD_FAILURE() << "entered sweep mode";
    } catch (const LaserError& error) {
        EXPECT_STREQ(error.what(), "LaserError E099: span refused");
    }
    EXPECT_TRUE(capture->contains(log::Level::error, "Failed to set sweep range: LaserError E099: span refused"));
    // The span never reached the board and the interval was not set.
    EXPECT_THAT(board->trace(), ElementsAre("TEC:TTGT 24.500", "LSR:ILEV 260.000"));
}

TEST_F(SweepModeTest, SpanRowsFollowModeHopStartAndOrdinaryEnd) {
    SweepMode& sweep = enter();
    sent();
    const struct {
        double start;
        double end;
        const char* line;
        std::pair<double, double> in_force;
    } cases[] = {
        {1565.0, 1564.985, "DRV:CYC:SPAN 0 5", {1565.0, 1564.985}},
        {1564.99, 1564.985, "DRV:CYC:SPAN 2 5", {1564.99, 1564.985}},
        {1564.996, 1564.99, "DRV:CYC:SPAN 1 4", {1564.995, 1564.99}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sweep.set_range(c.start, c.end), c.in_force) << c.line;
        EXPECT_THAT(sent(), ElementsAre(c.line, "DRV:CYC:SPAN?"));
    }
    // The overload taking a pair sends the span without reading it back, hence one line instead of
    // two.
    sweep.set_range(std::pair{1565.0, 1564.985});
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:SPAN 0 5"));
    // Moving one end has to keep the other, so the span is first read from the board: "0 5"
    // becomes "0 4" here, and the next call turns that into "1 4".
    sweep.set_end_wavelength(1564.99);
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:SPAN?", "DRV:CYC:SPAN 0 4"));
    sweep.set_start_wavelength(1564.995);
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:SPAN?", "DRV:CYC:SPAN 1 4"));
    EXPECT_EQ(sweep.start_wavelength(), 1564.995);
    EXPECT_EQ(sweep.end_wavelength(), 1564.99);
}

// The table runs from long to short wavelength, so a valid range has its start above its end;
// equal ends are refused as well. The checks come before any traffic, which leaves the board's
// span as it was.
TEST_F(SweepModeTest, RefusedRangesSendNothing) {
    SweepMode& sweep = enter();
    sent();
    const struct {
        double start;
        double end;
        const char* message;
    } cases[] = {
        {1565.1, 1564.99, "Range must be in [1565.0 -> 1564.985]."},
        {1565.0, 1564.9, "Range must be in [1565.0 -> 1564.985]."},
        {1564.99, 1564.99, "Start wavelength 1564.99 cannot be less than end wavelength 1564.99."},
        {1564.985, 1565.0, "Start wavelength 1564.985 cannot be less than end wavelength 1565.0."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text<InvalidArgumentError>([&] { sweep.set_range(c.start, c.end); }), c.message);
    }
    EXPECT_THAT(sent(), IsEmpty());
    EXPECT_EQ(board->cycler_span(), std::make_pair(0, 5));
}

// Total time is rows in the span times interval times sweeps, in microseconds: 6 * 200 * 3 = 3600,
// and after narrowing to rows 1 to 4, 4 * 200 * 3 = 2400.
TEST_F(SweepModeTest, PointsAndTotalTimeFollowTheSpanOnTheBoard) {
    SweepMode& sweep = enter();
    sweep.set_number_sweeps(3);
    EXPECT_THAT(sweep.get_points(), ElementsAre(1565.0, 1564.995, 1564.99, 1564.99, 1564.99, 1564.985));
    EXPECT_EQ(sweep.get_total_time(), 3600.0);
    sweep.set_range(1564.996, 1564.99);
    EXPECT_THAT(sweep.get_points(), ElementsAre(1564.995, 1564.99, 1564.99, 1564.99));
    EXPECT_EQ(sweep.get_total_time(), 2400.0);
    // With no sweeps to run the result is zero whatever the span, and the board is not asked for
    // it.
    sweep.set_count(0);
    sent();
    EXPECT_EQ(sweep.get_total_time(), 0.0);
    EXPECT_THAT(sent(), IsEmpty());
}

TEST_F(SweepModeTest, IntervalAndCountLimits) {
    SweepMode& sweep = enter();
    sent();
    // Both limits are themselves allowed; 19 and 50001 below are the first values outside. Each
    // interval() call is a query to the board, which is why every setting is followed by
    // "DRV:CYC:INT?".
    for (int accepted : {20, 50000}) {
        sweep.set_interval(accepted);
        EXPECT_EQ(sweep.interval(), accepted);
    }
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:INT 20", "DRV:CYC:INT?", "DRV:CYC:INT 50000", "DRV:CYC:INT?"));
    const struct {
        int interval;
        const char* message;
    } refused[] = {
        {19, "Interval value 19 not valid: must be a positive integerbetween 20 and 50 000 microseconds."},
        {50001, "Interval value 50001 not valid: must be a positive integerbetween 20 and 50 000 microseconds."},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(error_text<InvalidArgumentError>([&] { sweep.set_interval(c.interval); }), c.message)
            << c.interval;
    }
    // The number of sweeps is kept on the laser's side and reaches the board only as the argument
    // of the run command, so neither setting nor reading it causes traffic.
    sweep.set_number_sweeps(0);
    EXPECT_EQ(sweep.number_sweeps(), 0);
    EXPECT_EQ(error_text<InvalidArgumentError>([&] { sweep.set_number_sweeps(-1); }),
              "Number of sweeps must be a non-negative integer.");
    // The count is checked before it is stored or sent: a refused start leaves the earlier 0 in
    // place and nothing runs.
    EXPECT_THROW(sweep.start(-2), InvalidArgumentError);
    EXPECT_EQ(sweep.number_sweeps(), 0);
    EXPECT_THAT(sent(), IsEmpty());
}

TEST_F(SweepModeTest, StartStopResumeAndPosition) {
    SweepMode& sweep = enter();
    sweep.set_range(1564.99, 1564.985);
    sent();
    EXPECT_FALSE(sweep.cycler_running());
    sweep.start(2);
    EXPECT_TRUE(sweep.cycler_running());
    EXPECT_EQ(sweep.wavelength(), 1564.99);  // the first row of the span, a mode-hop row
    sweep.stop();
    EXPECT_FALSE(sweep.cycler_running());
    sweep.resume();
    EXPECT_TRUE(sweep.cycler_running());
    // Without an argument the stored count is used again, so the last line expected is
    // "DRV:CYC:RUN 2", not a run with some default.
    sweep.start();
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:RUN?", "DRV:CYC:RUN 2", "DRV:CYC:RUN?",
                                    "DRV:CYC:CPOS?", "DRV:CYC:ABRT", "DRV:CYC:RUN?", "DRV:CYC:CONT",
                                    "DRV:CYC:RUN?", "DRV:CYC:RUN 2"));
    EXPECT_EQ(sweep.number_sweeps(), 2);
}

TEST(SweepModeReplies, MalformedSpanAndPositionRepliesAreErrors) {
    std::map<std::string, std::string> replies;
    auto board = std::make_shared<vorlane_board::VirtualBoard>();
    Laser laser(std::make_unique<Communication>("virtual", std::make_unique<OverridingPort>(board, &replies), 50ms));
    laser.calibrate(make_calibration());
    SweepMode& sweep = *laser.sweep_mode();
    // In turn: a field too few, a doubled space, a field that is no number, a row past the last
    // one (5), and a negative row. The first 0 in each is the success code, so these fail in
    // parsing and not as board errors.
    const struct {
        const char* reply;
    } spans[] = {{"0 3"}, {"0 1  4"}, {"0 1 x"}, {"0 0 6"}, {"0 -1 2"}};
    for (const auto& c : spans) {
        replies["DRV:CYC:SPAN?"] = c.reply;
        EXPECT_THROW(sweep.range(), InvalidArgumentError) << c.reply;
    }
    replies["DRV:CYC:SPAN?"] = "0 1 4";
    EXPECT_THAT(sweep.range(), Pair(1564.995, 1564.99));
    // Row 6 is one past the end of the six-row table; row 5, tried next, is the last that can be
    // turned into a wavelength.
    replies["DRV:CYC:CPOS?"] = "0 6";
    EXPECT_THROW(sweep.wavelength(), InvalidArgumentError);
    replies["DRV:CYC:CPOS?"] = "0 5";
    EXPECT_EQ(sweep.get_wl(), 1564.985);
}

TEST_F(SweepModeTest, OnlyATalvenLaserWithATalvenCalibrationGetsOne) {
    start();
    const auto talven = make_calibration();
    // The laser's model is still "Unknown".
    try {
        SweepMode sweep(*laser, talven);
        ADD_FAILURE() << "built a sweep mode for an uncalibrated laser";
    } catch (const ModeError& error) {
        EXPECT_STREQ(error.what(), "ModeError: Sweep mode is only supported for TALVEN lasers. (current mode: MANUAL)");
    }
    // Calibrating for another model is no error; the laser simply has no sweep mode afterwards.
    // The constructor checks the laser's model and the calibration's separately: the next throw
    // comes from the KORRIN laser given a TALVEN table, the last one from the reverse.
    laser->calibrate(make_calibration({.model = "KORRIN", .method = TuneMethod::FILE}));
    EXPECT_EQ(laser->sweep_mode(), nullptr);
    EXPECT_THROW(SweepMode(*laser, talven), ModeError);
    laser->calibrate(talven);
    EXPECT_NO_THROW(SweepMode(*laser, talven));
    EXPECT_THROW(SweepMode(*laser, make_calibration({.model = "KORRIN", .method = TuneMethod::FILE})), ModeError);
    EXPECT_THAT(sent(), IsEmpty());
}
