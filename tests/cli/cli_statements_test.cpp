// vorlanectl statement mode and the calibration command, end to end: the real executable
// against vorlane-board-sim on a pseudo-terminal.

#include <algorithm>
#include <chrono>
#include <csignal>
#include <optional>
#include <thread>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "vorlane_board/board_process.h"

using testing::ElementsAre;
using testing::ElementsAreArray;
using vorlane_board::BoardProcess;
using namespace vltest;
using namespace std::chrono_literals;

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

// SIGINT or SIGTERM stops a script at once wherever it waits: in a `wait`, in a `wait` while
// the board's cycler sweeps, in a pause of the phase ramp, in the wait for a reply the board holds
// back, and in the read of the next line from a pipe that stays open. The link runs its close
// sequence, one line names the signal, and the status is 128 + the signal.
TEST(VorlanectlRun, SignalStopsTheScriptWithinASecondAndClosesTheLink) {
    // The example with the longest ramp a file may give: three steps pause 2 x 30 s, a minute.
    std::ifstream example(TALVEN_EXAMPLE);
    std::string text{std::istreambuf_iterator<char>(example), std::istreambuf_iterator<char>()};
    const auto interval = text.find("anti_hyst_interval");
    ASSERT_NE(interval, std::string::npos);
    text.replace(interval, text.find('\n', interval) - interval, "anti_hyst_interval = [30000]");
    const ScriptFile slow_ramp(text);

    struct Case {
        const char* name;
        int signal;
        std::optional<std::string> calibration;
        std::vector<std::string> statements;  // each answers "ok"
        std::optional<std::string> left_running;
        std::string running_prints;  // what the statement left running prints when stopped
        const char* stopped_by;
        int status;
        std::vector<std::string> board_flags;
        // A board that never sends the reply it holds back: the close sequence first waits out
        // what is left of that reply's time-out, so that a late reply is not taken for the
        // answer to its first command.
        std::chrono::milliseconds exit_within;
    };
    const std::vector<Case> cases = {
        {"wait", SIGINT, std::nullopt, {"system on"}, "wait 30000", "error: wait interrupted by SIGINT", "SIGINT", 130, {}, 1000ms},
        {"wait during a sweep", SIGINT, TALVEN_EXAMPLE, {"mode sweep", "sweep start"}, "wait 30000",
         "error: wait interrupted by SIGINT", "SIGINT", 130, {}, 1000ms},
        {"phase ramp pause", SIGTERM, slow_ramp.path(), {"system on"}, "phase ramp", "error: Port ", "SIGTERM", 143, {}, 1000ms},
        // The reply time-out is a second; the statement reports the interruption, not an empty reply.
        {"reply wait", SIGINT, std::nullopt, {"system on"}, "raw DRV:CYC:GW? 0",
         "error: Interrupted by SIGINT while waiting for the reply to DRV:CYC:GW? 0", "SIGINT", 130,
         {"--silent", "DRV:CYC:GW?"}, 2000ms},
        {"blocked read", SIGINT, std::nullopt, {"system on"}, std::nullopt, "", "SIGINT", 130, {}, 1000ms},
        {"blocked read, SIGTERM", SIGTERM, std::nullopt, {"system on"}, std::nullopt, "", "SIGTERM", 143, {}, 1000ms},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::vector<std::string> board_flags = {"--calibration", TALVEN_EXAMPLE, "--serial-number", "AB-1234"};
        board_flags.insert(board_flags.end(), k.board_flags.begin(), k.board_flags.end());
        BoardProcess board(board_flags);
        std::vector<std::string> args = {"--port", board.port()};
        if (k.calibration) args.insert(args.end(), {"--calibration", *k.calibration});
        args.push_back("run");
        CliSession session(args);
        for (const auto& statement : k.statements) {
            session.send_line(statement);
            ASSERT_EQ(session.read_line(), "ok") << statement;
        }
        if (k.left_running) {
            session.send_line(*k.left_running);
            // Time for the statement to begin; the bound below is measured from the signal.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        const auto signalled = std::chrono::steady_clock::now();
        session.signal(k.signal);
        const int status = session.wait_exit(k.exit_within);
        const auto took = std::chrono::steady_clock::now() - signalled;
        EXPECT_EQ(status, k.status) << "ended after "
                                    << std::chrono::duration_cast<std::chrono::milliseconds>(took).count() << " ms";
        if (k.left_running) {
            EXPECT_THAT(session.read_line(), testing::StartsWith(k.running_prints));
        }
        EXPECT_THAT(session.err(), testing::EndsWith(std::string("vorlanectl: stopped by ") + k.stopped_by +
                                                     "; the link was closed\n"));
        const auto trace = trace_after_close(board);
        EXPECT_EQ(last_lines(trace, 4), CLOSE_SEQUENCE);
        if (k.calibration) {
            EXPECT_THAT(trace, testing::Contains(testing::StartsWith(k.left_running == "phase ramp" ? "DRV:D 0 "
                                                                                                   : "DRV:CYC:RUN")));
        }
    }
}

// A script that is not a regular file of a sane size is refused before the laser is built (the
// port does not even exist here), with the file and the reason; none of them blocks or fills
// the memory.
TEST(VorlanectlRun, ScriptsThatCannotBeReadAreRefusedBeforeAnythingRuns) {
    const auto dir = std::filesystem::temp_directory_path() / ("vorlanectl-bad-scripts-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto fifo = dir / "fifo.txt";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto to_zero = dir / "zero.txt";
    std::filesystem::create_symlink("/dev/zero", to_zero);
    const auto huge = dir / "huge.txt";
    std::ofstream(huge).close();
    std::filesystem::resize_file(huge, (16u << 20) + 1);
    const auto missing = dir / "missing.txt";

    struct Case {
        std::string path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {missing.string(), "No such file or directory"},
        {dir.string(), "it is a folder"},
        {fifo.string(), "it is not a regular file"},
        {"/dev/zero", "it is not a regular file"},
        {to_zero.string(), "it is not a regular file"},
        {huge.string(), "it is larger than 16 MiB"},
    };
    for (const Case& k : cases) {
        const CliRun run = vorlanectl({"--port", "/nonexistent/port", "run", k.path});
        EXPECT_EQ(run.status, 2) << k.path;
        EXPECT_EQ(run.out, "") << k.path;
        EXPECT_EQ(run.err, "error: cannot read script '" + k.path + "': " + k.reason + "\n");
    }
    std::filesystem::remove_all(dir);
}

TEST(VorlanectlRun, OverlongLineOnStandardInputStopsTheScriptAndClosesTheLink) {
    BoardProcess board;
    const CliRun run = vorlanectl({"--port", board.port(), "run"}, "system?\n" + std::string(70000, 'x'));
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "false\n");
    EXPECT_THAT(run.err, testing::HasSubstr("error: script line 2 is longer than 65536 bytes\n"));
    EXPECT_EQ(last_lines(trace_after_close(board), 4), CLOSE_SEQUENCE);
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

// Files that cannot be a calibration end at once with the file and the reason (a FIFO without a
// writer used to block the read, /dev/zero to fill the memory).
TEST(VorlanectlCalibration, SpecialFilesAreRefusedWithTheirReason) {
    const auto fifo = std::filesystem::temp_directory_path() / ("vorlanectl-fifo-" + std::to_string(::getpid()));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string not_regular = "error: Not a regular file; a calibration is read only from a regular file: '";
    for (const auto& [path, line] : std::vector<std::pair<std::string, std::string>>{
             {"/dev/zero", not_regular + "/dev/zero'"},
             {fifo.string(), not_regular + fifo.string() + "'"},
             {"/tmp", "error: [Errno 21] Is a directory: '/tmp'"}}) {
        const CliRun run = vorlanectl({"calibration", path});
        EXPECT_EQ(run.status, 1) << path;
        EXPECT_EQ(lines(run.out), std::vector<std::string>{line});
    }
    std::filesystem::remove(fifo);
}

}  // namespace
