// The link against the in-process virtual driver board: the board understands only lines that
// arrive at its own rate, so the fallback search and the rate moves are exercised for real.

#include <algorithm>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture_handler.h"
#include "wire_traffic.h"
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
    EXPECT_THAT(board->trace(), ElementsAre("SYST:COMM:PFX 1", "SYST:SER:BAUD 460800"));
    EXPECT_EQ(board->garbled_lines(), 0);
    EXPECT_TRUE(capture->messages(Level::error).empty());
}

TEST(VirtualBoardLink, CloseLeavesTheBoardAtItsStartRateWithSystemOff) {
    auto board = board_at(57600);
    auto link = open_on(board);
    link->query("SYST:STAT 1");
    board->clear_trace();
    link->close_connection();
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
    EXPECT_EQ(link->query("SYST:STAT 1"), "");
    EXPECT_TRUE(board->system_on());
    // Back on: the reply to the switch is read, and it is the only one waiting.
    link->set_prefix_mode(true);
    EXPECT_EQ(link->query("SYST:STAT?"), "1");
}

TEST(VirtualBoardLink, BoardThatNeverAnswersEndsInTheRuntimeError) {
    BoardConfig config;
    config.faults.stop_after_lines = 0;
    auto board = std::make_shared<VirtualBoard>(config);
    vltest::ScopedCapture capture;
    EXPECT_THROW(open_on(board), vorlanelasers::RuntimeError);
    EXPECT_EQ(capture->messages(Level::error).size(),
              // one empty-reply record per try (11), one switch record per candidate (10)
              11u + vorlanelasers::Constants::SUPPORTED_BAUDRATES.size());
    EXPECT_THAT(capture->messages(Level::critical),
                ElementsAre("No more supported baudrates available. Cannot establish serial connection."));
}

// ---- A board that stops answering ---------------------------------------------------------------

struct UnresponsiveCase {
    const char* name;
    BoardConfig config;
    // The board was moved to 9600 after the link opened (typed "SYST:SER:BAUD 9600").
    bool board_moves_to_9600;
    // What "TEC:TEMP?" raises: a serial-link error text, or nothing for a LaserError.
    std::optional<std::string> link_error;
    // The reason the loss is reported with; nothing when the link is not lost.
    std::optional<std::string> lost_reason;
    // Lines the board understood at the end of its trace after the query.
    std::vector<std::string> trace_end;
};

void PrintTo(const UnresponsiveCase& c, std::ostream* os) { *os << c.name; }

BoardConfig with_faults(const vorlane_board::BoardFaults& faults, int rate = 57600) {
    BoardConfig config;
    config.baudrate = rate;
    config.faults = faults;
    return config;
}

vorlane_board::BoardFaults silent_after_handshake() {
    vorlane_board::BoardFaults f;
    // The handshake ("SYST:COMM:PFX 1", "SYST:SER:BAUD 460800") and "SYST:STAT 1" are answered, nothing after them.
    f.stop_after_lines = 3;
    return f;
}
vorlane_board::BoardFaults garbage_for(const std::string& word) {
    vorlane_board::BoardFaults f;
    f.garbage_commands = {word};
    return f;
}

const std::string NO_REPLY = "Empty reply from device. Please check the connection and prefix mode.";
const std::string UNREADABLE =
    "Failed to decode reply from device: byte 0xf8 in position 0 is not ASCII. "
    "Please check the connection and baudrate settings.";

class UnresponsiveBoard : public testing::TestWithParam<UnresponsiveCase> {};

// On an established link, no reply or an unreadable one raises the usual error and also ends
// the link as lost: one record, the close sequence tried where the board may still hear it,
// the port released, the owner told once. An error reply is an answer and changes nothing.
TEST_P(UnresponsiveBoard, IsTakenAsLostOnlyWhenItCannotBeUnderstood) {
    const UnresponsiveCase& c = GetParam();
    auto board = std::make_shared<VirtualBoard>(c.config);
    vltest::ScopedCapture capture;
    auto link = open_on(board);
    ASSERT_TRUE(link->is_open());
    EXPECT_TRUE(capture->messages(Level::critical).empty());
    std::vector<std::string> told;
    link->set_link_lost_handler([&](const std::string& reason) {
        EXPECT_FALSE(link->is_open());
        told.push_back(reason);
    });
    link->query("SYST:STAT 1");
    if (c.board_moves_to_9600) board->set_baudrate(9600);
    board->clear_trace();

    if (c.link_error) {
        try {
            link->query("TEC:TEMP?");
            FAIL() << "no SerialLinkError";
        } catch (const vorlanelasers::SerialLinkError& e) {
            EXPECT_EQ(std::string(e.what()), *c.link_error);
        }
    } else {
        EXPECT_THROW(link->query("NO:SUCH:COMMAND"), vorlanelasers::LaserError);
    }
    EXPECT_EQ(vltest::last_lines(board->trace(), c.trace_end.size()), c.trace_end);

    std::vector<std::string> lost_records;
    for (const auto& e : capture->messages(Level::error)) {
        if (e.starts_with("Connection to the laser lost")) lost_records.push_back(e);
    }
    if (!c.lost_reason) {
        EXPECT_TRUE(lost_records.empty());
        EXPECT_TRUE(told.empty());
        EXPECT_FALSE(link->lost());
        EXPECT_EQ(link->query("SYST:STAT?"), "1");
        return;
    }
    EXPECT_THAT(lost_records, ElementsAre("Connection to the laser lost: " + *c.lost_reason));
    EXPECT_THAT(told, ElementsAre(*c.lost_reason));
    EXPECT_TRUE(link->lost());
    EXPECT_FALSE(link->is_open());
    // The next action fails at once without reporting the loss again, and closing sends nothing.
    board->clear_trace();
    EXPECT_THROW(link->query("SYST:STAT?"), vorlanelasers::SerialLinkError);
    link->close_connection();
    link.reset();
    EXPECT_EQ(told.size(), 1u);
    EXPECT_TRUE(board->trace().empty());
}

INSTANTIATE_TEST_SUITE_P(
    VirtualBoardLink, UnresponsiveBoard,
    testing::Values(
        UnresponsiveCase{"SilentBoard", with_faults(silent_after_handshake()), false, NO_REPLY,
                         "no reply from the board", {}},
        // The board answers at its rate with bytes that are not text; it still hears the close.
        UnresponsiveCase{"GarbageReply", with_faults(garbage_for("TEC:TEMP?")), false, UNREADABLE,
                         "unreadable reply from the board",
                         {"TEC:TEMP?", "SYST:COMM:PFX 1", "DRV:CYC:ABRT", "SYST:STAT 0", "SYST:SER:BAUD 57600"}},
        // Lines at the wrong rate reach the board as noise and it answers noise.
        UnresponsiveCase{"BoardAtAnotherRate", {}, true, UNREADABLE, "unreadable reply from the board", {}},
        UnresponsiveCase{"ErrorReplyIsNotALoss", {}, false, std::nullopt, std::nullopt, {"NO:SUCH:COMMAND"}},
        // Silence while the rate is being searched is part of the search, never a loss.
        UnresponsiveCase{"SilenceDuringTheRateSearch", with_faults({}, 115200), false, std::nullopt, std::nullopt,
                         {"NO:SUCH:COMMAND"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
