// vorlanectl end to end: the real executable against the virtual board on a pseudo-terminal.

#include <algorithm>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "vorlane_board/board_process.h"

using testing::ElementsAre;
using vorlane_board::BoardProcess;
using namespace vltest;

namespace {

TEST(VorlanectlLink, FindsBoardAt115200AndLeavesItAtTheStartRate) {
    // The board starts at a rate other than the 460800 the program works at, so the program has to
    // find it first. The answer 460800 is read during the session, after the switch.
    BoardProcess board({"--rate", "115200"});
    const CliRun run = vorlanectl({"--port", board.port(), "link", "SYST:SER:BAUD?"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "460800\n");
    const auto trace = trace_after_close(board);
    // The 4 has to match the length of CLOSE_SEQUENCE, as vectors of different length never
    // compare equal.
    EXPECT_EQ(last_lines(trace, 4), CLOSE_SEQUENCE);
    EXPECT_THAT(trace, testing::Contains("SYST:SER:BAUD 460800"));
}

TEST(VorlanectlLink, FailedCommandPrintsErrorAndTheNextOneStillRuns) {
    BoardProcess board;
    const CliRun run = vorlanectl({"--port", board.port(), "link", "NO:SUCH", "SYST:STAT 1", "SYST:STAT?"});
    // One failed command is enough for status 1, even though the two after it succeed.
    EXPECT_EQ(run.status, 1);
    const auto out = lines(run.out);
    // ASSERT rather than EXPECT, since the lines below index out[0] to out[2]. Each command gives
    // one line, and the one without an answer gives an empty line.
    ASSERT_EQ(out.size(), 3u) << run.out;
    EXPECT_THAT(out[0], testing::StartsWith("error: LaserError E001: "));
    EXPECT_EQ(out[1], "");
    EXPECT_EQ(out[2], "1");
    EXPECT_EQ(last_lines(trace_after_close(board), 4), CLOSE_SEQUENCE);
}

TEST(VorlanectlLink, PortThatCannotBeOpenedExits2) {
    const CliRun run = vorlanectl({"--port", "/dev/vorlane-no-such-port", "link", "SYST:STAT?"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    // The library's own record of the failure comes first, then the command's error line.
    ASSERT_FALSE(lines(run.err).empty());
    // back() needs a non-empty vector, which the ASSERT before it ensures.
    EXPECT_EQ(lines(run.err).back(), "error: Could not open port /dev/vorlane-no-such-port: No such file or directory");
}

TEST(VorlanectlLink, VerboseSendsLibraryRecordsToStandardError) {
    BoardProcess board;
    const CliRun quiet = vorlanectl({"--port", board.port(), "link", "SYST:STAT?"});
    EXPECT_EQ(quiet.err, "");
    const CliRun verbose = vorlanectl({"-v", "--port", board.port(), "link", "SYST:STAT?"});
    EXPECT_EQ(verbose.status, 0);
    EXPECT_EQ(verbose.out, "0\n");
    const auto err = lines(verbose.err);
    EXPECT_THAT(err, testing::Contains("DEBUG vorlanelasers.comm: W SYST:STAT?"));
    EXPECT_THAT(err, testing::Contains("DEBUG vorlanelasers.comm: R 0 0"));
    // This is the second run on the same board, and it starts from 57600 again, so the quiet run
    // must have put the rate back.
    EXPECT_THAT(err, testing::Contains("INFO vorlanelasers.comm: Switching baudrates from 57600 to 460800."));
}

TEST(VorlanectlPorts, ListsExtraPortsOnePerLine) {
    ::setenv("VORLANE_EXTRA_PORTS", "/tmp/vl-virtual-b:/tmp/vl-virtual-a", 1);
    // The child inherits the variable from this process. It lists b before a, so the order check
    // also covers sorting.
    const CliRun run = vorlanectl({"ports"});
    ::unsetenv("VORLANE_EXTRA_PORTS");
    EXPECT_EQ(run.status, 0);
    const auto out = lines(run.out);
    EXPECT_TRUE(std::is_sorted(out.begin(), out.end()));
    // A superset, because the machine running the test may have ports of its own.
    EXPECT_THAT(out, testing::IsSupersetOf({"/tmp/vl-virtual-a", "/tmp/vl-virtual-b"}));
}

TEST(VorlanectlUsage, WrongUsageExits2) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {}, {"link", "SYST:STAT?"}, {"--port", "P", "link"}, {"--bogus", "ports"}, {"ports", "extra"}}) {
        const CliRun run = vorlanectl(args);
        // Printing the arguments tells which round of the loop failed.
        EXPECT_EQ(run.status, 2) << testing::PrintToString(args);
        EXPECT_THAT(run.err, testing::HasSubstr("Usage:")) << testing::PrintToString(args);
    }
}

}  // namespace
