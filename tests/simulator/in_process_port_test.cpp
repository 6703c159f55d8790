/*
 * Drives an in-process port that carries bytes straight to a virtual board, first by itself and
 * then underneath the library's serial link. The port tests write command lines and check the
 * buffered replies, the open state and the errors. The link tests let the Communication
 * constructor do the handshake and the rate search, then judge the outcome by the board's rate and
 * trace. The board is held by shared_ptr so that a test can still inspect it once the port has
 * been moved into the link.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "board_fixture.h"
#include "capture_handler.h"
#include "vorlane_board/in_process_port.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/exceptions/errors.h"

using namespace std::chrono_literals;
using vorlane_board::BoardConfig;
using vorlane_board::InProcessPort;
using vorlane_board::VirtualBoard;

namespace {

TEST(InProcessPort, RepliesWaitInTheReceiveBufferOneLineAtATime) {
    auto board = std::make_shared<VirtualBoard>();
    InProcessPort port(board);
    port.open(57600);
    port.write("SYST:STAT?\r\nSYST:SRN?\r\n");
    EXPECT_EQ(port.read_line(1000ms), "0 0\r\n");
    EXPECT_EQ(port.read_line(1000ms), "0 VB000001\r\n");
    // Nothing more will come: an empty read, at once.
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(port.read_line(1000ms), "");
    // Half the read timeout: a read that waited out its full 1000 ms would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
}

TEST(InProcessPort, ReadingReturnsAnIncompleteLineAsItIs) {
    BoardConfig cfg;
    // With the identity reply garbled, any answer to the partial command below would show up as
    // bytes in the first read.
    cfg.faults.garbage_commands = {"*IDN?"};
    auto board = std::make_shared<VirtualBoard>(cfg);
    InProcessPort port(board);
    port.open(57600);
    // The board writes nothing for a partial command; the port's rate goes with the bytes.
    port.write("*ID");
    EXPECT_EQ(port.read_line(50ms), "");
    port.write("N?\r\n");
    std::string line = port.read_line(50ms);
    EXPECT_TRUE(boardtest::has_non_ascii(line));
}

TEST(InProcessPort, CloseDiscardsAndReopenStartsEmptyAtTheNewRate) {
    auto board = std::make_shared<VirtualBoard>();
    InProcessPort port(board);
    port.open(57600);
    port.write("SYST:SER:BAUD 460800\r\n");  // its reply sits unread in the buffer
    port.close();
    EXPECT_FALSE(port.is_open());
    // The board moved to 460800 when it ran the command above, so the port has to come back at
    // that rate to be understood.
    port.open(460800);
    EXPECT_EQ(port.baudrate(), 460800);
    EXPECT_EQ(port.read_line(50ms), "") << "reopening must start with empty buffers";
    port.write("SYST:SER:BAUD?\r\n");
    EXPECT_EQ(port.read_line(50ms), "0 460800\r\n");
    EXPECT_EQ(port.open_count(), 2);
}

TEST(InProcessPort, UseWhileClosedAndRefusedOpensRaiseSerialLinkErrors) {
    auto board = std::make_shared<VirtualBoard>();
    InProcessPort port(board);
    EXPECT_THROW(port.write("SYST:STAT?\r\n"), vorlanelasers::SerialLinkError);
    EXPECT_THROW(port.read_line(50ms), vorlanelasers::SerialLinkError);
    port.set_open_error("Could not open port virtual: No such file or directory");
    EXPECT_THROW(port.open(57600), vorlanelasers::SerialLinkError);
    EXPECT_FALSE(port.is_open());
    port.set_open_error(std::nullopt);
    port.open(57600);
    EXPECT_THROW(port.open(57600), vorlanelasers::SerialLinkError);
    // Neither the refused write nor the failed opens put a line on the board.
    EXPECT_TRUE(board->trace().empty());
}

// The serial link against the board: the handshake, the move to the fast rate and the close
// sequence as the board sees them.
TEST(InProcessPortWithLink, LinkOpensAtTheFastRateAndClosesTheBoardDown) {
    auto board = std::make_shared<VirtualBoard>();
    {
        vorlanelasers::Communication comm("virtual", std::make_unique<InProcessPort>(board), 50ms);
        EXPECT_EQ(board->baudrate(), 460800);
        EXPECT_EQ(comm.baudrate(), 460800);
        EXPECT_EQ(comm.query("*IDN?"), "Vorlane Lasers,VL-DRV-4,VB000001,1.0.0");
        comm.close_connection();
    }
    EXPECT_EQ(board->baudrate(), 57600);
    EXPECT_FALSE(board->system_on());
    // Three lines from opening, the test's own query, then four from closing. The closing lines
    // appear once, although the link is both closed explicitly and destroyed.
    EXPECT_EQ(board->trace(),
              (std::vector<std::string>{"SYST:COMM:PFX 1", "SYST:SER:BAUD 460800", "SYST:SER:BAUD?", "*IDN?",
                                        "SYST:COMM:PFX 1", "DRV:CYC:ABRT", "SYST:STAT 0", "SYST:SER:BAUD 57600"}));
}

TEST(InProcessPortWithLink, FallbackSearchFindsABoardLeftAt115200) {
    BoardConfig cfg;
    cfg.baudrate = 115200;
    auto board = std::make_shared<VirtualBoard>(cfg);
    vltest::ScopedCapture capture;
    vorlanelasers::Communication comm("virtual", std::make_unique<InProcessPort>(board), 50ms);
    EXPECT_EQ(board->baudrate(), 460800);
    // Garbled lines prove that the link tried another rate before it reached 115200.
    EXPECT_GT(board->garbled_lines(), 0);
    EXPECT_EQ(comm.query("SYST:SER:BAUD?"), "460800");
}

TEST(InProcessPortWithLink, BoardThatNeverAnswersEndsTheSearch) {
    BoardConfig cfg;
    // Zero lines are answered, so every rate the search tries stays silent; the 10 ms timeout
    // keeps that search short.
    cfg.faults.stop_after_lines = 0;
    auto board = std::make_shared<VirtualBoard>(cfg);
    vltest::ScopedCapture capture;
    EXPECT_THROW(vorlanelasers::Communication("virtual", std::make_unique<InProcessPort>(board), 10ms),
                 vorlanelasers::RuntimeError);
}

}  // namespace
