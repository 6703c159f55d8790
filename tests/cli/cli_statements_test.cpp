// vorlanectl statement mode and the calibration command, end to end: the real executable
// against vorlane-board-sim on a pseudo-terminal.

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "vorlane_board/board_process.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using vorlane_board::BoardProcess;
using namespace vltest;

namespace {

const std::string TALVEN_EXAMPLE = VL_EXAMPLES_DIR "/calibration/talven_example.csv";

// Switch on, read the limits, set each heater, ramp the phase, switch off.
const std::string BRING_UP_SCRIPT = R"(# bring-up check
system on
tec range?
diode range?
heater phase range?
heater small_ring range?
heater large_ring range?
heater coupler range?

heater phase 1.5
heater small_ring 10
heater large_ring 12.5
heater coupler 3
   # indented comment
phase ramp
system off
system?
)";

const std::vector<std::string> BRING_UP_OUTPUT = {
    "ok", "15.0 35.0 °C", "0.0 300.0 mA", "0.0 8.0 V", "0.0 40.0 mW", "0.0 40.0 mW", "0.0 30.0 mW",
    "ok", "ok",           "ok",           "ok",        "ok",          "ok",          "false"};

class ScriptFile {
public:
    explicit ScriptFile(const std::string& text)
        : path_(std::filesystem::temp_directory_path() / ("vorlanectl-script-" + std::to_string(::getpid()))) {
        std::ofstream(path_) << text;
    }
    ~ScriptFile() { std::filesystem::remove(path_); }
    std::string path() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

TEST(VorlanectlRun, BringUpScriptFromFileAndFromStandardInput) {
    ScriptFile script(BRING_UP_SCRIPT);
    for (const bool from_file : {true, false}) {
        BoardProcess board;
        const CliRun run = from_file ? vorlanectl({"--port", board.port(), "run", script.path()})
                                     : vorlanectl({"--port", board.port(), "run"}, BRING_UP_SCRIPT);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(lines(run.out), BRING_UP_OUTPUT) << run.out;
        const auto trace = trace_after_close(board);
        EXPECT_THAT(trace, testing::IsSupersetOf({"DRV:D 1 10.000", "DRV:D 2 12.500", "DRV:D 3 3.000"}));
        EXPECT_EQ(last_lines(trace, 4), CLOSE_SEQUENCE);
    }
}

TEST(VorlanectlRun, FailedStatementPrintsErrorAndTheNextOneStillRuns) {
    BoardProcess board;
    const CliRun run = vorlanectl({"--port", board.port(), "run"}, "tec target 99\nbogus\nmodel?\n");
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(lines(run.out),
                ElementsAre("error: Target temperature value 99.0 not valid: must be between 15.0 and 35.0 °C.",
                            "error: Unknown statement: bogus", "Unknown"));
    EXPECT_EQ(last_lines(trace_after_close(board), 4), CLOSE_SEQUENCE);
}

TEST(VorlanectlStatement, OneStatementFromTheCommandLine) {
    BoardProcess board;
    struct Case {
        std::vector<std::string> words;
        std::string out;
    };
    for (const Case& c : {Case{{"model?"}, "Unknown\n"}, Case{{"tec", "range?"}, "15.0 35.0 °C\n"},
                          Case{{"raw", "SYST:SER:BAUD?"}, "460800\n"}}) {
        std::vector<std::string> args = {"--port", board.port()};
        args.insert(args.end(), c.words.begin(), c.words.end());
        const CliRun run = vorlanectl(args);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, c.out);
    }
}

TEST(VorlanectlStatement, ForeignDeviceEndsWithStatus1AfterTheCloseSequence) {
    BoardProcess board({"--identity", "Acme Instruments,XR-7,0001,2.1"});
    const CliRun run = vorlanectl({"--port", board.port(), "model?"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_THAT(run.err, testing::HasSubstr("Laser is not a Vorlane device"));
    EXPECT_EQ(last_lines(trace_after_close(board), 4), CLOSE_SEQUENCE);
}

TEST(VorlanectlStatement, NothingRunsWithoutALaser) {
    ScriptFile script("model?\n");
    const CliRun no_port = vorlanectl({"--port", "/dev/vorlane-no-such-port", "run", script.path()});
    EXPECT_EQ(no_port.status, 2);
    EXPECT_EQ(no_port.out, "");

    BoardProcess board;
    const CliRun no_script = vorlanectl({"--port", board.port(), "run", "/nonexistent/script.txt"});
    EXPECT_EQ(no_script.status, 2);
    // The script is checked before the link is opened.
    EXPECT_THAT(board.trace_lines(), testing::IsEmpty());

    const CliRun bad_calibration =
        vorlanectl({"--port", board.port(), "--calibration", "/nonexistent/cal.csv", "model?"});
    EXPECT_EQ(bad_calibration.status, 2);
    EXPECT_EQ(last_lines(trace_after_close(board), 4), CLOSE_SEQUENCE);
}

TEST(VorlanectlRun, TuneAndSweepWithTheExampleCalibration) {
    BoardProcess board({"--calibration", TALVEN_EXAMPLE, "--serial-number", "AB-1234"});
    const std::string script = R"(model?
mode tune
wavelength 1564.99
wavelength?
step 0.005
wavelength?
mode sweep
sweep range 1565 1564.985
sweep range?
sweep range 1564.99 1564.985
sweep points?
sweep interval 200
sweep count 1
sweep total?
mode manual
)";
    const CliRun run = vorlanectl({"--port", board.port(), "--calibration", TALVEN_EXAMPLE, "run"}, script);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_THAT(lines(run.out), ElementsAreArray({"TALVEN", "ok", "ok", "1564.99", "1564.995", "1564.995", "ok",
                                                  "1565.0 1564.985", "1565.0 1564.985", "1564.99 1564.985",
                                                  "1564.99 1564.99 1564.99 1564.985", "ok", "ok", "800.0", "ok"}))
        << run.out;
    const auto trace = trace_after_close(board);
    // Tuning loads table rows by cycler index; the sweep span is set by row indices.
    EXPECT_THAT(trace, testing::IsSupersetOf({"DRV:CYC:LOAD 4", "DRV:CYC:SPAN 0 5", "DRV:CYC:SPAN 2 5"}));
    EXPECT_EQ(last_lines(trace, 4), CLOSE_SEQUENCE);
}

TEST(VorlanectlRun, InterruptClosesTheLinkAndLaterStatementsFail) {
    BoardProcess board;
    CliSession session({"--port", board.port(), "run"});
    session.send_line("system on");
    ASSERT_EQ(session.read_line(), "ok");
    session.signal(SIGINT);
    session.send_line("system?");
    EXPECT_THAT(session.read_line(), testing::StartsWith("error: "));
    // The process is still there and answers statements that need no traffic.
    session.send_line("model?");
    EXPECT_EQ(session.read_line(), "Unknown");
    EXPECT_EQ(session.finish(), 1);
    const auto trace = trace_after_close(board);
    EXPECT_EQ(last_lines(trace, 4), CLOSE_SEQUENCE);
    EXPECT_EQ(std::count(trace.begin(), trace.end(), "DRV:CYC:ABRT"), 1);
}

TEST(VorlanectlCalibration, SummaryAndLookups) {
    const CliRun run = vorlanectl({"calibration", TALVEN_EXAMPLE, "1564.992", "1600"});
    EXPECT_EQ(run.status, 1);
    EXPECT_THAT(lines(run.out),
                ElementsAre("model: TALVEN", "serial_number: AB-1234", "entries: 6", "min_wl: 1564.985",
                            "max_wl: 1565.0", "precision: 3", "step_size: 0.0", "method: CYCLER",
                            "anti_hyst_voltages: 30.0 5.0 0.0", "anti_hyst_times: 20.0", "tune_current: 250.0",
                            "tune_tec_temp: 24.5", "sweep_current: 260.0", "sweep_tec_temp: 24.5",
                            "sweep_interval: 200", "lookup 1564.992: 1564.99 4", "mode_hop_start 1564.992: 1564.99 2",
                            testing::StartsWith("lookup 1600: error: "),
                            testing::StartsWith("mode_hop_start 1600: error: ")));

    const CliRun missing = vorlanectl({"calibration", "/nonexistent/cal.csv"});
    EXPECT_EQ(missing.status, 1);
    EXPECT_THAT(lines(missing.out), ElementsAre(testing::StartsWith("error: ")));
}

}  // namespace
