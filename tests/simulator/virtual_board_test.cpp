/*
 * Sends command lines to a virtual laser driver board and checks the exact replies together with
 * the state they leave behind. Tests that use send see the raw bytes with their line ending, while
 * those that use ask compare the reply without it. Sessions are tables run in order against one
 * board, so an entry can depend on the ones before it. The cycler fixture and the temperature test
 * give the board a manual clock through its configuration, which makes timing exact to the
 * microsecond; one cycler test runs on real time instead.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <unistd.h>

#include "board_fixture.h"
#include "vorlane_board/virtual_board.h"

using namespace std::chrono_literals;
using boardtest::ask;
using boardtest::send;
using vorlane_board::BoardConfig;
using vorlane_board::VirtualBoard;

namespace {

// One step of a scripted session: the line sent and the full reply expected from ask, return code
// included.
struct Exchange {
    const char* command;
    const char* reply;
};

// One session against a fresh board; each command's reply depends on the ones before it.
TEST(VirtualBoardReplies, AnswersTheCommandSetOfAFreshBoard) {
    // Order matters: SYST:STAT 1 comes early because the DRV limit and unit queries answer E010
    // while the system is off. Range checks probe one step past a limit, such as 35.001 against a
    // maximum of 35.000, and a read after a refused DRV:D shows that the old value stayed.
    const Exchange session[] = {
        {"*IDN?", "0 Vorlane Lasers,VL-DRV-4,VB000001,1.0.0"},
        {"SYST:SRN?", "0 VB000001"},
        {"SYST:SER:BAUD?", "0 57600"},
        {"SYST:STAT?", "0 0"},
        {"SYST:STAT 1", "0"},
        {"SYST:STAT?", "0 1"},
        {"TEC:CFG:TMIN?", "0 15.000"},
        {"TEC:CFG:TMAX?", "0 35.000"},
        {"TEC:TTGT?", "0 25.000"},
        {"TEC:TTGT 30.000", "0"},
        {"TEC:TTGT?", "0 30.000"},
        {"TEC:TTGT 35.001", "1 E004: value out of range"},
        {"TEC:TTGT 14.999", "1 E004: value out of range"},
        {"TEC:ILIM?", "0 1.500"},
        {"LSR:IMAX?", "0 300.000"},
        {"LSR:ILEV?", "0 0.000"},
        {"LSR:ILEV 120.500", "0"},
        {"LSR:ILEV?", "0 120.500"},
        {"LSR:ILEV 300.001", "1 E004: value out of range"},
        {"LSR:ILEV -0.001", "1 E004: value out of range"},
        {"LSR:STAT?", "0 0"},
        {"LSR:STAT 1", "0"},
        {"LSR:STAT?", "0 1"},
        {"DRV:LIM:MIN? 0", "0 0.000"},
        {"DRV:LIM:MAX? 0", "0 8.000"},
        {"DRV:UNIT? 0", "0 V"},
        {"DRV:LIM:MAX? 1", "0 40.000"},
        {"DRV:LIM:MAX? 2", "0 40.000"},
        {"DRV:LIM:MAX? 3", "0 30.000"},
        {"DRV:UNIT? 3", "0 mW"},
        {"DRV:LIM:MIN? 4", "1 E004: value out of range"},
        {"DRV:D 2 1.250", "0"},
        {"DRV:D? 2", "0 1.2500"},
        {"DRV:D 0 8.0001", "1 E004: value out of range"},
        {"DRV:D? 0", "0 0.0000"},
        {"DRV:CYC:TRIG 1", "0"},
        {"DRV:CYC:TRIG 0", "0"},
        {"DRV:CYC:ABRT", "0"},
        {"DRV:CYC:SPAN 0 1", "1 E011: cycler table empty"},
        {"FOO:BAR?", "1 E001: unknown command"},
        {"syst:stat?", "1 E001: unknown command"},
        {"SYST:STAT", "1 E003: wrong number of arguments"},
        {"TEC:TTGT? 1", "1 E003: wrong number of arguments"},
        {"SYST:STAT on", "1 E002: invalid argument"},
        {"SYST:STAT 2", "1 E004: value out of range"},
        {"SYST:STAT 0", "0"},
        {"SYST:STAT?", "0 0"},
    };
    // No configuration means no cycler table, hence the E011 reply to DRV:CYC:SPAN in the session.
    VirtualBoard board;
    for (const auto& step : session) {
        EXPECT_EQ(ask(board, step.command), step.reply) << "command: " << step.command;
    }
    // TRIG 1 followed by TRIG 0 counts as one pulse, not two.
    EXPECT_EQ(board.trigger_pulses(), 1);
    EXPECT_DOUBLE_EQ(board.heater_value(2), 1.25);
    // Still the accepted 120.500: the refused 300.001 and -0.001 did not touch it, and neither did
    // switching the system off at the end.
    EXPECT_DOUBLE_EQ(board.diode_current(), 120.5);
}

TEST(VirtualBoardReplies, RepliesEndInCrLfAndErrorsKeepTheirColumns) {
    VirtualBoard board;
    EXPECT_EQ(send(board, "SYST:STAT?"), "0 0\r\n");
    EXPECT_EQ(send(board, "SYST:STAT 1"), "0\r\n");
    // Return code, separator, four-character code at 2..5, two separators, message from 8.
    std::string error = send(board, "NOPE");
    // Stops the test before the substr calls below, which throw when the start position lies past
    // the end of the string.
    ASSERT_GE(error.size(), 10u);
    EXPECT_EQ(error.substr(2, 4), "E001");
    EXPECT_EQ(error.substr(8), "unknown command\r\n");
    // A command may arrive in pieces; the board answers once the line is complete.
    EXPECT_EQ(board.receive("SYST:S", 57600), "");
    // CR alone does not complete a line; the reply comes only with the LF that opens the next
    // chunk. That chunk also holds a whole second command, so both replies come back in one
    // string.
    EXPECT_EQ(board.receive("RN?\r", 57600), "");
    EXPECT_EQ(board.receive("\n*IDN?\r\n", 57600), "0 VB000001\r\n0 Vorlane Lasers,VL-DRV-4,VB000001,1.0.0\r\n");
    // A bare LF ends a line as well.
    EXPECT_EQ(board.receive("SYST:STAT?\n", 57600), "0 1\r\n");
}

TEST(VirtualBoardPrefix, WithoutPrefixValuesComeBareAndSetCommandsGetNoReply) {
    VirtualBoard board;
    // The new mode already governs the reply to the command that sets it: switching off is silent,
    // and switching on below is answered with a code.
    EXPECT_EQ(send(board, "SYST:COMM:PFX 0"), "");
    EXPECT_FALSE(board.prefix_mode());
    EXPECT_EQ(send(board, "SYST:STAT 1"), "");
    EXPECT_TRUE(board.system_on());
    EXPECT_EQ(send(board, "SYST:STAT?"), "1\r\n");
    EXPECT_EQ(send(board, "TEC:TTGT?"), "25.000\r\n");
    // Errors are still reported without the prefix; only the leading return code and its space are
    // dropped.
    EXPECT_EQ(send(board, "NOPE"), "E001: unknown command\r\n");
    // Switching it back on is answered with the return code again.
    EXPECT_EQ(send(board, "SYST:COMM:PFX 1"), "0\r\n");
    EXPECT_TRUE(board.prefix_mode());
    EXPECT_EQ(send(board, "SYST:STAT?"), "0 1\r\n");
}

TEST(VirtualBoardRates, LinesAtAnotherRateAreGarbledAndAnsweredWithNonAscii) {
    VirtualBoard board;
    // The board starts at 57600, so a line sent at 115200 is unreadable to it. Such a line is
    // counted in garbled_lines but kept out of the trace.
    std::string reply = send(board, "SYST:COMM:PFX 0", 115200);
    EXPECT_TRUE(boardtest::has_non_ascii(reply));
    EXPECT_TRUE(board.prefix_mode()) << "a garbled command must not be executed";
    EXPECT_TRUE(board.trace().empty());
    EXPECT_EQ(board.garbled_lines(), 1);
    // The garbled line leaves nothing behind that could spoil the next one at the right rate.
    EXPECT_EQ(ask(board, "SYST:COMM:PFX 1", 57600), "0");
}

TEST(VirtualBoardRates, BaudCommandMovesTheBoardAfterItsReply) {
    VirtualBoard board;
    // The reply still leaves at the old rate; everything after it needs the new one.
    EXPECT_EQ(ask(board, "SYST:SER:BAUD 460800", 57600), "0");
    EXPECT_EQ(board.baudrate(), 460800);
    EXPECT_TRUE(boardtest::has_non_ascii(send(board, "SYST:SER:BAUD?", 57600)));
    EXPECT_EQ(ask(board, "SYST:SER:BAUD?", 460800), "0 460800");
    // The non-standard fast rate is one of the board's rates; 921600 is not.
    EXPECT_EQ(ask(board, "SYST:SER:BAUD 921600", 460800), "1 E004: value out of range");
    // The digits differ from the refused rate above only in their order. That this line is
    // understood at 460800 also shows that the refusal left the rate alone.
    EXPECT_EQ(ask(board, "SYST:SER:BAUD 912600", 460800), "0");
    EXPECT_EQ(ask(board, "SYST:SER:BAUD?", 912600), "0 912600");
}

TEST(VirtualBoardRates, StartRateComesFromTheConfiguration) {
    BoardConfig cfg;
    cfg.baudrate = 115200;
    VirtualBoard board(cfg);
    EXPECT_TRUE(boardtest::has_non_ascii(send(board, "SYST:COMM:PFX 1", 57600)));
    EXPECT_EQ(ask(board, "SYST:COMM:PFX 1", 115200), "0");
}

TEST(VirtualBoardHeaters, LimitAndUnitQueriesFailWhileTheSystemIsOff) {
    VirtualBoard board;
    // A fresh board starts with the system off. The same three queries succeed after SYST:STAT 1
    // below, so the state alone decides.
    for (const char* query : {"DRV:LIM:MIN? 1", "DRV:LIM:MAX? 2", "DRV:UNIT? 3"}) {
        EXPECT_EQ(ask(board, query), "1 E010: system is off") << query;
    }
    ASSERT_EQ(ask(board, "SYST:STAT 1"), "0");
    EXPECT_EQ(ask(board, "DRV:LIM:MIN? 1"), "0 0.000");
    EXPECT_EQ(ask(board, "DRV:LIM:MAX? 2"), "0 40.000");
    EXPECT_EQ(ask(board, "DRV:UNIT? 3"), "0 mW");
}

TEST(VirtualBoardSemicolon, RepeatsThePreviousCommandWord) {
    BoardConfig cfg;
    cfg.cycler_table = boardtest::example_table();
    VirtualBoard board(cfg);
    // A semicolon stands for the previous command word, question mark included, but not for its
    // arguments. After "DRV:CYC:GW? 0", "; 1" therefore runs as "DRV:CYC:GW? 1", and after
    // "TEC:TTGT 26", "; 27.5" sets 27.500. A bare ";" repeats the word with no argument, which
    // suits TEC:TTGT? but makes "; 1" after it one argument too many.
    const Exchange session[] = {
        {";", "1 E001: unknown command"},  // nothing to repeat yet
        {"DRV:CYC:GW? 0", "0 1565.0000"},
        {"; 1", "0 1564.9950"},
        {";   5", "0 1564.9850"},
        {"DRV:CYC:GET? 1", "0 1.1000 3.5000 2.3000 0.6000"},
        {"; 5", "0 1.3000 3.3000 2.1500 0.5500"},
        {"TEC:TTGT?", "0 25.000"},
        {";", "0 25.000"},
        {"; 1", "1 E003: wrong number of arguments"},
        {"TEC:TTGT 26", "0"},
        {"; 27.5", "0"},
        {"TEC:TTGT?", "0 27.500"},
    };
    for (const auto& step : session) {
        EXPECT_EQ(ask(board, step.command), step.reply) << "command: " << step.command;
    }
    // The trace keeps the lines as they arrived.
    auto trace = board.trace();
    // Equal sizes mean that refused lines are traced too; the assertion also guards the index
    // below.
    ASSERT_EQ(trace.size(), std::size(session));
    EXPECT_EQ(trace[2], "; 1");
}

TEST(VirtualBoardPreload, PreloadedColumnsApplyTogetherOnUpdate) {
    VirtualBoard board;
    const Exchange preload[] = {
        {"DRV:DP 0 1.5000", "0"},  {"DRV:DP 1 21.0000", "0"}, {"DRV:DP 2 3.2500", "0"},
        {"DRV:DP 3 0.5000", "0"},  {"DRV:DP 1 40.0001", "1 E004: value out of range"},
        {"DRV:DP 4 1.0000", "1 E004: value out of range"},
    };
    for (const auto& step : preload) EXPECT_EQ(ask(board, step.command), step.reply) << step.command;
    // The refused 40.0001 did not replace the value preloaded before it.
    EXPECT_EQ(board.preloaded(1), 21.0);
    for (int ch = 0; ch < 4; ++ch) EXPECT_EQ(board.heater_value(ch), 0.0) << "applied before DRV:U, channel " << ch;

    EXPECT_EQ(ask(board, "DRV:U"), "0");
    // Preload columns follow the table (large ring before small ring); heater channels do not.
    EXPECT_EQ(board.heater_value(0), 1.5);
    EXPECT_EQ(board.heater_value(2), 21.0);
    EXPECT_EQ(board.heater_value(1), 3.25);
    EXPECT_EQ(board.heater_value(3), 0.5);
    EXPECT_EQ(ask(board, "DRV:D? 2"), "0 21.0000");
    // An update uses up the preloaded values, so the next one starts with none.
    EXPECT_FALSE(board.preloaded(1).has_value());

    // A later update applies only what was preloaded since.
    ASSERT_EQ(ask(board, "DRV:D 3 7.000"), "0");
    ASSERT_EQ(ask(board, "DRV:DP 0 2.0000"), "0");
    ASSERT_EQ(ask(board, "DRV:U"), "0");
    EXPECT_EQ(board.heater_value(0), 2.0);
    EXPECT_EQ(board.heater_value(3), 7.0);
}

// Gives each cycler test a board with the six-row example table and a clock that moves only when
// the test advances it. Commands sent through at() first bring the clock to a given time; plain
// ask() calls leave it where it is, so setup takes no simulated time.
class CyclerTest : public ::testing::Test {
protected:
    CyclerTest() {
        BoardConfig cfg;
        cfg.cycler_table = boardtest::example_table();
        cfg.clock = clock.source();
        board = std::make_unique<VirtualBoard>(cfg);
    }
    // Takes a time counted from the start of the test and advances the clock by the difference to
    // the last one: 19 and then 20 moves it by 1 µs. Times must not decrease within a test;
    // repeating one sends another command at the same instant.
    std::string at(std::chrono::microseconds since_start, const std::string& command) {
        clock.advance(since_start - elapsed);
        elapsed = since_start;
        return ask(*board, command);
    }

    // Declared before the board, so it is destroyed after it; the board takes its time from this
    // clock's source.
    boardtest::ManualClock clock;
    std::unique_ptr<VirtualBoard> board;
    // How far at() has moved the clock so far.
    std::chrono::microseconds elapsed{0};
};

TEST_F(CyclerTest, SettingsAreValidatedAndReadBack) {
    // The defaults cover the whole table, rows 0 to 5, with an interval of 100. Both ends of the
    // interval range, 20 and 50000, are accepted, while 19 and 50001 are refused. A span must run
    // upwards and stay inside the table. The reads after refused commands show that the earlier
    // setting stays, and that a refused RUN starts nothing.
    const Exchange session[] = {
        {"DRV:CYC:SPAN?", "0 0 5"},
        {"DRV:CYC:INT?", "0 100"},
        {"DRV:CYC:SPAN 2 5", "0"},
        {"DRV:CYC:SPAN?", "0 2 5"},
        {"DRV:CYC:SPAN 4 1", "1 E004: value out of range"},
        {"DRV:CYC:SPAN 0 6", "1 E004: value out of range"},
        {"DRV:CYC:SPAN -1 3", "1 E004: value out of range"},
        {"DRV:CYC:SPAN 3", "1 E003: wrong number of arguments"},
        {"DRV:CYC:SPAN?", "0 2 5"},
        {"DRV:CYC:INT 20", "0"},
        {"DRV:CYC:INT 19", "1 E004: value out of range"},
        {"DRV:CYC:INT 50001", "1 E004: value out of range"},
        {"DRV:CYC:INT 50000", "0"},
        {"DRV:CYC:INT 1.5", "1 E002: invalid argument"},
        {"DRV:CYC:INT?", "0 50000"},
        {"DRV:CYC:RUN -1", "1 E004: value out of range"},
        {"DRV:CYC:RUN?", "0 0"},
        {"DRV:CYC:LOAD 6", "1 E004: value out of range"},
    };
    for (const auto& step : session) EXPECT_EQ(ask(*board, step.command), step.reply) << step.command;
}

TEST_F(CyclerTest, LoadAppliesTheRowToTheHeaters) {
    ASSERT_EQ(ask(*board, "DRV:CYC:LOAD 3"), "0");
    // A row load moves the reported position as well, not only the heaters.
    EXPECT_EQ(ask(*board, "DRV:CYC:CPOS?"), "0 3");
    EXPECT_EQ(board->heater_value(0), 0.80);  // phase section
    EXPECT_EQ(board->heater_value(2), 3.00);  // large ring
    EXPECT_EQ(board->heater_value(1), 2.05);  // small ring
    EXPECT_EQ(board->heater_value(3), 0.45);  // coupler
}

TEST_F(CyclerTest, RunWalksTheSpanAndAbortContinueResumeWhereItStopped) {
    ASSERT_EQ(ask(*board, "DRV:CYC:SPAN 1 4"), "0");
    ASSERT_EQ(ask(*board, "DRV:CYC:INT 20"), "0");
    ASSERT_EQ(ask(*board, "DRV:CYC:RUN 2"), "0");  // 2 passes over 4 rows: 8 dwell periods
    // The time is counted from the start of the run in µs; entries must stay in time order because
    // at() can only move forward.
    struct Probe {
        int us;
        const char* command;
        const char* reply;
    };
    // While running, the row is 1 + (t / 20) % 4: 79 µs gives 3 full periods and row 4, and 80 µs
    // wraps to row 1. The abort at 90 µs freezes row 1 however much time passes. LOAD then drops
    // what was left of the run, so CONT is accepted but starts nothing.
    const Probe probes[] = {
        {0, "DRV:CYC:RUN?", "0 1"},      {0, "DRV:CYC:CPOS?", "0 1"},   {19, "DRV:CYC:CPOS?", "0 1"},
        {20, "DRV:CYC:CPOS?", "0 2"},    {79, "DRV:CYC:CPOS?", "0 4"},  {80, "DRV:CYC:CPOS?", "0 1"},
        {90, "DRV:CYC:ABRT", "0"},       {5000, "DRV:CYC:RUN?", "0 0"}, {5000, "DRV:CYC:CPOS?", "0 1"},
        {5000, "DRV:CYC:LOAD 0", "0"},   // a row load while stopped ends the stopped run
        {5000, "DRV:CYC:CONT", "0"},     {5000, "DRV:CYC:RUN?", "0 0"},
    };
    for (const auto& p : probes) {
        EXPECT_EQ(at(std::chrono::microseconds(p.us), p.command), p.reply) << p.command << " at " << p.us << " us";
    }
}

TEST_F(CyclerTest, ContinueResumesTheRemainingPasses) {
    ASSERT_EQ(ask(*board, "DRV:CYC:SPAN 1 4"), "0");
    ASSERT_EQ(ask(*board, "DRV:CYC:INT 20"), "0");
    ASSERT_EQ(ask(*board, "DRV:CYC:RUN 2"), "0");
    struct Probe {
        int us;
        const char* command;
        const char* reply;
    };
    // The abort falls 10 µs into the fifth dwell period. CONT starts that row's dwell afresh
    // instead of crediting those 10 µs: row 1 holds from 1000 to 1020, row 2 to 1040, row 3 to
    // 1060 and row 4 to 1080. Had the 10 µs counted, row 4 would already show at 1050 and the
    // probe at 1059 would fail.
    const Probe probes[] = {
        {90, "DRV:CYC:ABRT", "0"},       // after 4 rows: second pass, row 1
        {1000, "DRV:CYC:CPOS?", "0 1"},  {1000, "DRV:CYC:CONT", "0"},     {1000, "DRV:CYC:RUN?", "0 1"},
        {1059, "DRV:CYC:CPOS?", "0 3"},  {1060, "DRV:CYC:CPOS?", "0 4"},  {1079, "DRV:CYC:RUN?", "0 1"},
        {1080, "DRV:CYC:RUN?", "0 0"},   // all 8 rows visited
        {2000, "DRV:CYC:CPOS?", "0 4"},  // a finished run rests on the last row of the span
        {2000, "DRV:CYC:CONT", "0"},     {2000, "DRV:CYC:RUN?", "0 0"},   // nothing left to continue
    };
    for (const auto& p : probes) {
        EXPECT_EQ(at(std::chrono::microseconds(p.us), p.command), p.reply) << p.command << " at " << p.us << " us";
    }
    // The heaters follow the cycler's row.
    EXPECT_EQ(board->heater_value(0), 1.00);
}

TEST_F(CyclerTest, RunZeroSweepsUntilAbortedAndRowLoadsWaitForIt) {
    ASSERT_EQ(ask(*board, "DRV:CYC:INT 20"), "0");
    ASSERT_EQ(ask(*board, "DRV:CYC:RUN 0"), "0");
    EXPECT_EQ(at(10s, "DRV:CYC:RUN?"), "0 1");
    // At 20 µs per row, 10 s make 500000 steps, and 500000 % 6 is 2. The repeated calls at 10 s do
    // not move the clock.
    EXPECT_EQ(at(10s, "DRV:CYC:CPOS?"), "0 " + std::to_string((10'000'000 / 20) % 6));
    EXPECT_EQ(at(10s, "DRV:CYC:LOAD 2"), "1 E012: cycler running");
    EXPECT_EQ(at(10s, "DRV:CYC:ABRT"), "0");
    EXPECT_EQ(at(10s, "DRV:CYC:LOAD 2"), "0");
}

TEST_F(CyclerTest, IntervalChangeWhileRunningKeepsThePosition) {
    ASSERT_EQ(ask(*board, "DRV:CYC:INT 20"), "0");
    ASSERT_EQ(ask(*board, "DRV:CYC:RUN 0"), "0");
    // Two periods of 20 µs have just ended, so row 2 begins here and its new dwell runs until 40 +
    // 1000 = 1040 µs. Working the position out again from the start of the run would give 1040 /
    // 1000 = 1 and jump back to row 1.
    EXPECT_EQ(at(40us, "DRV:CYC:INT 1000"), "0");  // at row 2
    EXPECT_EQ(at(1039us, "DRV:CYC:CPOS?"), "0 2");
    EXPECT_EQ(at(1040us, "DRV:CYC:CPOS?"), "0 3");
}

TEST(VirtualBoardCycler, RunOfOnePassEndsInRealTime) {
    BoardConfig cfg;
    cfg.cycler_table = boardtest::example_table();
    // No clock is configured here, so the run has to finish without the test advancing anything.
    VirtualBoard board(cfg);
    ASSERT_EQ(ask(board, "DRV:CYC:INT 20"), "0");
    ASSERT_EQ(ask(board, "DRV:CYC:RUN 1"), "0");
    // Six rows of 20 µs: the run ends well inside a second of real time.
    auto deadline = std::chrono::steady_clock::now() + 2s;
    // The deadline keeps a run that never ends from hanging the test; the check after the loop
    // then fails instead.
    while (ask(board, "DRV:CYC:RUN?") != "0 0" && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_EQ(ask(board, "DRV:CYC:RUN?"), "0 0");
    EXPECT_EQ(ask(board, "DRV:CYC:CPOS?"), "0 5");
}

TEST(VirtualBoardTec, MeasuredTemperatureApproachesTheTarget) {
    boardtest::ManualClock clock;
    BoardConfig cfg;
    cfg.clock = clock.source();
    cfg.tec_temperature = 23.0;
    cfg.tec_target = 25.0;
    cfg.tec_time_constant = 2000ms;
    VirtualBoard board(cfg);
    EXPECT_EQ(ask(board, "TEC:TEMP?"), "0 23.000");
    EXPECT_EQ(ask(board, "TEC:ITEC?"), "0 1.000");
    clock.advance(2s);  // one time constant: 25 - 2/e
    EXPECT_EQ(ask(board, "TEC:TEMP?"), "0 24.264");
    ASSERT_EQ(ask(board, "TEC:TTGT 20"), "0");  // a new target starts from where it is now
    EXPECT_EQ(ask(board, "TEC:TEMP?"), "0 24.264");
    // Two degrees below the target gave 1.000 above. At that ratio, 4.264 degrees over the new
    // target would give -2.132, which is cut to -1.500.
    EXPECT_EQ(ask(board, "TEC:ITEC?"), "0 -1.500");  // limited
    // Thirty time constants: what remains of the 4.264 degree gap vanishes in the three printed
    // decimals.
    clock.advance(60s);
    EXPECT_EQ(ask(board, "TEC:TEMP?"), "0 20.000");
}

TEST(VirtualBoardFaults, BusyIdentityQueriesThenTheIdentity) {
    for (const char* code : {"E032", "E033"}) {
        BoardConfig cfg;
        cfg.faults.busy_idn_count = 2;
        cfg.faults.busy_code = code;
        VirtualBoard board(cfg);
        // Each code comes with its own message, for example "1 E032: busy".
        std::string busy = std::string("1 ") + code + (std::string(code) == "E032" ? ": busy" : ": not ready");
        EXPECT_EQ(ask(board, "*IDN?"), busy);
        EXPECT_EQ(ask(board, "SYST:STAT?"), "0 0") << "only identity queries are refused";
        EXPECT_EQ(ask(board, "*IDN?"), busy);
        EXPECT_EQ(ask(board, "*IDN?"), "0 " + cfg.identity);
        // Refused queries count as well: two busy replies and one identity.
        EXPECT_EQ(board.identity_queries(), 3);
    }
}

TEST(VirtualBoardFaults, StopsAnsweringAfterTheGivenNumberOfLines) {
    BoardConfig cfg;
    // The first two lines are answered and the next two are not, yet all four are in the trace
    // checked at the end.
    cfg.faults.stop_after_lines = 2;
    VirtualBoard board(cfg);
    EXPECT_EQ(ask(board, "SYST:COMM:PFX 1"), "0");
    EXPECT_EQ(ask(board, "SYST:STAT?"), "0 0");
    EXPECT_EQ(send(board, "SYST:STAT 1"), "");
    EXPECT_EQ(send(board, "*IDN?"), "");
    EXPECT_FALSE(board.system_on()) << "a board that stopped answering executes nothing either";
    EXPECT_EQ(board.trace().size(), 4u);
}

TEST(VirtualBoardFaults, SilentAndGarbageCommandsAreStillExecuted) {
    BoardConfig cfg;
    // Faults match the whole command word, question mark included: silencing SYST:STAT leaves the
    // query SYST:STAT? to the garbage list.
    cfg.faults.silent_commands = {"SYST:STAT"};
    cfg.faults.garbage_commands = {"SYST:STAT?", "*IDN?"};
    VirtualBoard board(cfg);
    EXPECT_EQ(send(board, "SYST:STAT 1"), "");
    EXPECT_TRUE(board.system_on());
    std::string garbage = send(board, "SYST:STAT?");
    EXPECT_TRUE(boardtest::has_non_ascii(garbage));
    // Garbage keeps its line ending, so a reader that waits for a full line still gets one.
    EXPECT_EQ(garbage.substr(garbage.size() - 2), "\r\n");
    EXPECT_TRUE(boardtest::has_non_ascii(send(board, "*IDN?")));
    EXPECT_EQ(ask(board, "SYST:SRN?"), "0 VB000001");
}

TEST(VirtualBoardTrace, TraceFileHoldsEveryUnderstoodLineAsItArrives) {
    // The process id keeps test processes that run at the same time from sharing a file.
    auto path = std::filesystem::temp_directory_path() / ("vorlane_board_trace_" + std::to_string(::getpid()) + ".txt");
    BoardConfig cfg;
    cfg.trace_file = path;
    {
        VirtualBoard board(cfg);
        send(board, "SYST:COMM:PFX 1");
        send(board, "SYST:STAT 1", 9600);  // garbled: not understood, not traced
        send(board, "; 1");
        // Readable while the board is still alive.
        std::ifstream in(path);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Lines are stored with a bare LF, and the semicolon is kept as sent, not expanded.
        EXPECT_EQ(text, "SYST:COMM:PFX 1\n; 1\n");
        EXPECT_EQ(board.trace(), (std::vector<std::string>{"SYST:COMM:PFX 1", "; 1"}));
    }
    // The inner scope has ended by now, so both the board and the reading stream are gone before
    // the file is removed.
    std::filesystem::remove(path);
}

}  // namespace
