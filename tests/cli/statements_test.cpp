// The statement interpreter of vorlanectl on a laser built against the in-process virtual
// board: what each statement prints and what it sends.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "statements.h"
#include "vorlane_board/cycler_table.h"
#include "vorlane_board/in_process_port.h"
#include "vorlane_board/virtual_board.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/laser.h"

using namespace std::chrono_literals;
using vorlanectl::StatementRunner;

namespace {

// VL_EXAMPLES_DIR has to be a macro that expands to a string literal, because it is joined to the
// file name by literal concatenation. The same path feeds both the virtual board's cycler table
// and the calibrate statement, so laser and board work from the same rows.
const std::string TALVEN_EXAMPLE = VL_EXAMPLES_DIR "/calibration/talven_example.csv";
// Defined after TALVEN_EXAMPLE on purpose: globals of one source file are initialised in order of
// definition, so the path is already filled in when it is appended here.
const std::string CALIBRATE = "calibrate " + TALVEN_EXAMPLE;

// One row of the table at the end of the file. Each row runs on a newly built board and laser, so
// it must bring everything it depends on in its own setup; a row that needs tune mode, for
// instance, starts with CALIBRATE and "mode tune".
struct StatementCase {
    std::string name;
    // Run in the order given. The first one that fails ends the test with its own output in the
    // message, and what these statements send is not compared with traffic.
    std::vector<std::string> setup;  // statements run first, each expected to succeed
    // Handed to the runner unchanged, blanks included: "mode Sweep " keeps its final blank, is
    // therefore an unknown mode, and the error quotes it lower-cased as "sweep ".
    std::string statement;
    // Also decides the expected success flag: a line that starts with "error: " means the
    // statement must report failure, any other line success. Values can be worked out by hand:
    // "sweep total?" after interval 300 and count 3 covers the six points of the full table, 6 x
    // 300 x 3 = 5400.0.
    std::string line;                                 // what the statement prints
    // Left as nullopt, the traffic is not checked at all; an empty list instead demands that
    // nothing is sent. The text must match exactly, number format included: a heater value goes
    // out with three decimals (12.3456 becomes "DRV:D 1 12.346"), a driver value with four (1.25
    // becomes "DRV:D 2 1.2500").
    std::optional<std::vector<std::string>> traffic;  // what it sends, where that is the point
};

// Test listings show the case name, not the bytes of the case.
void PrintTo(const StatementCase& c, std::ostream* os) { *os << c.name; }

// Builds the whole chain without a real port: the laser owns the link, the link owns an in-process
// port, and the port talks to the virtual board. GoogleTest makes a new fixture object for each
// case, so modes, limits and traces never carry over from one row to the next.
class Statements : public testing::TestWithParam<StatementCase> {
protected:
    // The board must be configured before the laser is built, since the link is connected to it
    // from the start. Nothing is calibrated here; rows that need it run CALIBRATE themselves,
    // which lets others check the uncalibrated answers such as "Unknown" for "model?".
    void SetUp() override {
        vorlane_board::BoardConfig config;
        // The "srn?" row expects exactly this text back.
        config.serial_number = "AB-1234";
        // Loads the rows of the file that CALIBRATE names, so that a row number sent by the laser
        // points at the same entry on the board.
        config.cycler_table = vorlane_board::load_cycler_table(TALVEN_EXAMPLE);
        config.tec_time_constant = 0ms;
        // The fixture keeps its own handle because the port disappears into the link and the link
        // into the laser; the test still has to clear and read the trace afterwards.
        board_ = std::make_shared<vorlane_board::VirtualBoard>(config);
        auto link = std::make_unique<vorlanelasers::Communication>(
            "virtual", std::make_unique<vorlane_board::InProcessPort>(board_), 20ms);
        // From here on the laser is the sole owner of the link, and statements reach the board
        // only through it.
        laser_ = std::make_unique<vorlanelasers::Laser>(std::move(link));
    }

    // Declared before laser_ so that it is destroyed after it: members go in reverse order, and
    // the laser with its link is torn down while the fixture still holds the board.
    std::shared_ptr<vorlane_board::VirtualBoard> board_;
    std::unique_ptr<vorlanelasers::Laser> laser_;
};

// Runs the setup, empties the trace, runs the one statement under test, then compares its line,
// its success flag and, where given, its traffic.
TEST_P(Statements, PrintOneLineAndSendTheirCommands) {
    const StatementCase& c = GetParam();
    // The same runner and laser serve the setup and the tested statement, so settings kept between
    // statements are visible: after "sweep count 3", "sweep count?" prints 3 without asking the
    // board.
    StatementRunner runner(*laser_);
    for (const auto& statement : c.setup) {
        const auto result = runner.run(statement);
        ASSERT_TRUE(result.ok) << statement << " -> " << result.line;
    }
    // Drops what construction and setup have sent. Without this, the "system?" row would also see
    // the "SYST:STAT 1" of its setup and not just "SYST:STAT?".
    board_->clear_trace();
    const auto result = runner.run(c.statement);
    EXPECT_EQ(result.line, c.line);
    EXPECT_EQ(result.ok, !c.line.starts_with("error: "));
    if (c.traffic) {
        // Compares the complete list in order, so an extra, missing or swapped command fails;
        // "trigger" must send 1 first and then 0.
        EXPECT_EQ(board_->trace(), *c.traffic);
    }
}

using Lines = std::vector<std::string>;
// Stands for "sends nothing", which is a real check. Rows with a refused value use it to show that
// the refusal comes before any command reaches the board, as for "tec target 40" with its limit of
// 35.0.
const Lines NONE = {};

// The case name becomes part of the test name, so it must be unique and consist of letters, digits
// or underscores. Rows without a traffic list are those where only the printed line is checked,
// such as "step 0.005", whose answer is the new wavelength: 1564.99 + 0.005 = 1564.995.
INSTANTIATE_TEST_SUITE_P(
    Vorlanectl, Statements,
    testing::Values(
        // Laser
        StatementCase{"SystemOn", {}, "system on", "ok", Lines{"SYST:STAT 1"}},
        StatementCase{"SystemQuery", {"system on"}, "system?", "true", Lines{"SYST:STAT?"}},
        StatementCase{"QuestionMarkAsOwnWord", {}, "system ?", "false", Lines{"SYST:STAT?"}},
        StatementCase{"SerialNumber", {}, "srn?", "AB-1234", Lines{"SYST:SRN?"}},
        StatementCase{"ModelUncalibrated", {}, "model?", "Unknown", NONE},
        StatementCase{"ModelCalibrated", {CALIBRATE}, "model?", "TALVEN", NONE},
        StatementCase{"Calibrated", {CALIBRATE}, "calibrated?", "true", NONE},
        StatementCase{"ModeAfterConstruction", {}, "mode?", "MANUAL", NONE},
        StatementCase{"ModeAliasAsTyped", {CALIBRATE, "mode STEADI"}, "mode?", "TUNE", NONE},
        StatementCase{"ModeNameKeepsTrailingBlank", {}, "mode Sweep ",
                      "error: Unknown mode: sweep . Please use 'manual', 'tune', or 'sweep' ", NONE},
        StatementCase{"ModeNeedsCalibration", {}, "mode tune",
                      "error: Calibration data not available, laser cannot enter tune mode.", NONE},
        StatementCase{"Trigger", {}, "trigger", "ok", Lines{"DRV:CYC:TRIG 1", "DRV:CYC:TRIG 0"}},
        StatementCase{"RawValue", {}, "raw SYST:SER:BAUD?", "460800", Lines{"SYST:SER:BAUD?"}},
        StatementCase{"RawWithoutValue", {}, "raw SYST:STAT 1", "ok", Lines{"SYST:STAT 1"}},
        StatementCase{"RawErrorReply", {}, "raw NO:SUCH", "error: LaserError E001: unknown command",
                      Lines{"NO:SUCH"}},
        StatementCase{"Wait", {}, "wait 1", "ok", NONE},
        StatementCase{"WaitNegative", {}, "wait -5", "error: wait needs a number of milliseconds >= 0", NONE},
        StatementCase{"Unknown", {}, "tec", "error: Unknown statement: tec", NONE},
        StatementCase{"UnknownWord", {}, "laser on", "error: Unknown statement: laser on", NONE},
        // TEC and diode
        StatementCase{"TecTarget", {}, "tec target 25", "ok", Lines{"TEC:TTGT 25.000"}},
        StatementCase{"TecTargetRead", {"tec target 24.5"}, "tec target?", "24.5", Lines{"TEC:TTGT?"}},
        StatementCase{"TecLimit", {}, "tec limit?", "1.5", Lines{"TEC:ILIM?"}},
        StatementCase{"TecRange", {}, "tec range?", "15.0 35.0 °C", NONE},
        StatementCase{"TecOutOfRange", {}, "tec target 40",
                      "error: Target temperature value 40.0 not valid: must be between 15.0 and 35.0 °C.", NONE},
        StatementCase{"TecNotANumber", {}, "tec target warm", "error: could not convert string to float: 'warm'",
                      NONE},
        StatementCase{"DiodeCurrent", {}, "diode current 120.5", "ok", Lines{"LSR:ILEV 120.500"}},
        StatementCase{"DiodeCurrentRead", {"diode current 120.5"}, "diode current?", "120.5", Lines{"LSR:ILEV?"}},
        StatementCase{"DiodeOn", {}, "diode on", "ok", Lines{"LSR:STAT 1"}},
        StatementCase{"DiodeState", {"diode on"}, "diode?", "true", Lines{"LSR:STAT?"}},
        StatementCase{"DiodeRange", {}, "diode range?", "0.0 300.0 mA", NONE},
        // Manual mode
        StatementCase{"HeaterSet", {"system on"}, "heater small_ring 12.3456", "ok", Lines{"DRV:D 1 12.346"}},
        StatementCase{"HeaterLargeRing", {"system on"}, "heater large_ring 3", "ok", Lines{"DRV:D 2 3.000"}},
        StatementCase{"HeaterPhaseRead", {"system on"}, "heater phase?", "0.0", Lines{"DRV:D? 0"}},
        StatementCase{"HeaterRead", {"system on", "heater coupler 2"}, "heater coupler?", "2.0", Lines{"DRV:D? 3"}},
        StatementCase{"HeaterRange", {}, "heater large_ring range?", "0.0 40.0 mW", NONE},
        StatementCase{"HeaterUnknown", {}, "heater ring 1",
                      "error: Unknown heater: ring (use phase, small_ring, large_ring or coupler)", NONE},
        StatementCase{"HeaterOnlyInManualMode", {CALIBRATE, "mode tune"}, "heater phase 1",
                      "error: ModeError: Laser not in manual mode. (current mode: TUNE, mode this operation is "
                      "possible in: MANUAL)",
                      NONE},
        StatementCase{"Driver", {"system on"}, "driver 2 1.25", "ok", Lines{"DRV:D 2 1.2500"}},
        StatementCase{"DriverChannelNotWhole", {}, "driver 1.5 2",
                      "error: invalid literal for int() with base 10: '1.5'", NONE},
        StatementCase{"PhaseAntihystOff", {}, "phase antihyst off", "ok", NONE},
        StatementCase{"PhaseAntihystRead", {"phase antihyst off"}, "phase antihyst?", "false", NONE},
        // Tune mode
        StatementCase{"WavelengthReadBack", {CALIBRATE, "mode tune", "wavelength 1564.99"}, "wavelength?",
                      "1564.99", NONE},
        StatementCase{"StepPrintsNewWavelength", {CALIBRATE, "mode tune", "wavelength 1564.99"}, "step 0.005",
                      "1564.995", std::nullopt},
        StatementCase{"WavelengthOutsideTable", {CALIBRATE, "mode tune"}, "wavelength 1600",
                      "error: Wavelength value 1600.0 not valid: must be between 1564.985 and 1565.0.", NONE},
        StatementCase{"TuneAntihyst", {CALIBRATE, "mode tune", "tune antihyst off"}, "tune antihyst?", "false",
                      NONE},
        StatementCase{"AutotrigToggle", {CALIBRATE, "mode tune", "autotrig toggle"}, "autotrig?", "true", NONE},
        StatementCase{"AutotrigOutsideCalibratedModes", {}, "autotrig?",
                      "error: ModeError: Laser not in tune mode. (current mode: MANUAL, mode this operation is "
                      "possible in: TUNE)",
                      NONE},
        // Sweep mode
        StatementCase{"SweepRangePrintsSpanInForce", {CALIBRATE, "mode sweep"}, "sweep range 1565 1564.985",
                      "1565.0 1564.985", std::nullopt},
        StatementCase{"SweepRangeRead", {CALIBRATE, "mode sweep", "sweep range 1564.995 1564.985"}, "sweep range?",
                      "1564.995 1564.985", Lines{"DRV:CYC:SPAN?"}},
        StatementCase{"SweepPoints", {CALIBRATE, "mode sweep"}, "sweep points?",
                      "1565.0 1564.995 1564.99 1564.99 1564.99 1564.985", std::nullopt},
        StatementCase{"SweepInterval", {CALIBRATE, "mode sweep"}, "sweep interval 300", "ok",
                      Lines{"DRV:CYC:INT 300"}},
        StatementCase{"SweepIntervalRead", {CALIBRATE, "mode sweep", "sweep interval 300"}, "sweep interval?",
                      "300", Lines{"DRV:CYC:INT?"}},
        StatementCase{"SweepCountKeptForStart", {CALIBRATE, "mode sweep", "sweep count 3"}, "sweep count?", "3",
                      NONE},
        StatementCase{"SweepTotal", {CALIBRATE, "mode sweep", "sweep interval 300", "sweep count 3"},
                      "sweep total?", "5400.0", std::nullopt},
        StatementCase{"SweepStartWithCount", {CALIBRATE, "mode sweep"}, "sweep start 2", "ok",
                      Lines{"DRV:CYC:RUN 2"}},
        StatementCase{"SweepRunning", {CALIBRATE, "mode sweep", "sweep start"}, "sweep running?", "true",
                      Lines{"DRV:CYC:RUN?"}},
        StatementCase{"SweepStop", {CALIBRATE, "mode sweep", "sweep start"}, "sweep stop", "ok",
                      Lines{"DRV:CYC:ABRT"}},
        StatementCase{"SweepOnlyInSweepMode", {CALIBRATE}, "sweep stop",
                      "error: ModeError: Laser not in sweep mode. (current mode: MANUAL, mode this operation is "
                      "possible in: SWEEP)",
                      NONE}),
    [](const auto& info) { return info.param.name; });

}  // namespace
