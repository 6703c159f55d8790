// The link against the in-process virtual driver board: the board understands only lines that
// arrive at its own rate, so the fallback search and the rate moves are exercised for real.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture_handler.h"
#include "vorlane_board/in_process_port.h"
#include "vorlane_board/virtual_board.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/constants.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/exceptions/laser_error.h"

using namespace std::chrono_literals;
using testing::ElementsAre;
using vorlane_board::BoardConfig;
using vorlane_board::InProcessPort;
using vorlane_board::VirtualBoard;
using vorlanelasers::Communication;
using Level = vorlanelasers::log::Level;

namespace {

// Tests what a Communication does to a simulated board, by comparing the lines the board received,
// its state and the captured log records. The Communication constructor does the whole start-up,
// including the rate search, so a ScopedCapture has to exist before open_on is called to see those
// records. The board is held by shared_ptr in both the test and the port, so a test can inspect it
// after the link closes and open a second link on it.
std::unique_ptr<Communication> open_on(const std::shared_ptr<VirtualBoard>& board) {
    return std::make_unique<Communication>("virtual", std::make_unique<InProcessPort>(board), 20ms);
}

std::shared_ptr<VirtualBoard> board_at(int rate) {
    BoardConfig config;
    config.baudrate = rate;
    return std::make_shared<VirtualBoard>(config);
}

TEST(VirtualBoardLink, FallbackSearchFindsBoardAt115200) {
    auto board = board_at(115200);
    vltest::ScopedCapture capture;
    auto link = open_on(board);
    // Both ends are compared, because a rate change on one side only would leave them unable to
    // understand each other.
    EXPECT_EQ(board->baudrate(), 460800);
    EXPECT_EQ(link->baudrate(), 460800);
    EXPECT_TRUE(board->prefix_mode());
    EXPECT_TRUE(capture->messages(Level::critical).empty());
    EXPECT_TRUE(capture->contains(
        Level::error, "Serial connection failed at 57600 baud.Attempting new connection with baudrate 460800."));
}

TEST(VirtualBoardLink, BoardAtTheStartRateNeedsNoSearch) {
    auto board = board_at(57600);
    vltest::ScopedCapture capture;
    auto link = open_on(board);
    // ElementsAre demands exactly these two lines in this order, so a repeated or extra start-up
    // command fails the test as well.
    EXPECT_THAT(board->trace(), ElementsAre("SYST:COMM:PFX 1", "SYST:SER:BAUD 460800"));
    EXPECT_EQ(board->garbled_lines(), 0);
    EXPECT_TRUE(capture->messages(Level::error).empty());
}

TEST(VirtualBoardLink, CloseLeavesTheBoardAtItsStartRateWithSystemOff) {
    auto board = board_at(57600);
    auto link = open_on(board);
    // Switching the system on first gives the system_on() check below its meaning: a close that
    // left out SYST:STAT 0 would leave it on.
    link->query("SYST:STAT 1");
    // Drops the start-up lines and the query, so the trace below holds only what closing sends.
    board->clear_trace();
    link->close_connection();
    // The second close must send nothing, or the exact trace below would have extra lines.
    link->close_connection();
    EXPECT_THAT(board->trace(), ElementsAre("SYST:COMM:PFX 1", "DRV:CYC:ABRT", "SYST:STAT 0", "SYST:SER:BAUD 57600"));
    EXPECT_EQ(board->baudrate(), 57600);
    EXPECT_FALSE(board->system_on());

    // The next session finds the board where the close left it.
    board->clear_trace();
    auto again = open_on(board);
    EXPECT_EQ(board->trace().front(), "SYST:COMM:PFX 1");
    EXPECT_EQ(board->garbled_lines(), 0);
}

TEST(VirtualBoardLink, ErrorReplyFromTheBoardKeepsTheLinkUsable) {
    auto board = board_at(57600);
    auto link = open_on(board);
    EXPECT_THROW(link->query("NO:SUCH:COMMAND"), vorlanelasers::LaserError);
    EXPECT_FALSE(link->query("*IDN?").empty());
}

TEST(VirtualBoardLink, PrefixOffBoardSendsNoReplyToSetters) {
    auto board = board_at(57600);
    auto link = open_on(board);
    link->set_prefix_mode(false);
    EXPECT_FALSE(board->prefix_mode());
    // With prefixes off a setter returns an empty string, so the board's own state is checked to
    // know that the command arrived.
    EXPECT_EQ(link->query("SYST:STAT 1"), "");
    EXPECT_TRUE(board->system_on());
    // Back on: the reply to the switch is read, and it is the only one waiting.
    link->set_prefix_mode(true);
    EXPECT_EQ(link->query("SYST:STAT?"), "1");
}

TEST(VirtualBoardLink, BoardThatNeverAnswersEndsInTheRuntimeError) {
    BoardConfig config;
    // Zero lines are answered, so the start rate and every candidate rate fail in turn.
    config.faults.stop_after_lines = 0;
    auto board = std::make_shared<VirtualBoard>(config);
    vltest::ScopedCapture capture;
    EXPECT_THROW(open_on(board), vorlanelasers::RuntimeError);
    // With ten supported rates this is 11 + 10 = 21 records. The second term follows the list by
    // itself, but the literal 11 (the start rate plus ten candidates) must be changed by hand when
    // the list grows or shrinks.
    EXPECT_EQ(capture->messages(Level::error).size(),
              // one empty-reply record per try (11), one switch record per candidate (10)
              11u + vorlanelasers::Constants::SUPPORTED_BAUDRATES.size());
    EXPECT_THAT(capture->messages(Level::critical),
                ElementsAre("No more supported baudrates available. Cannot establish serial connection."));
}

}  // namespace
