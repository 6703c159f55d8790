/*
 * Drives a serial link over a scripted port instead of hardware. A typical test sets how the board
 * answers a line, makes the link open, query, switch rate or close, and then compares the lines
 * and port events recorded on the shared wire, often together with the captured log. Later tests
 * break into an exchange by losing the device, cancelling or raising SIGINT, and check that the
 * close sequence still runs complete unless the device is gone. The port list and the wait hook
 * are tested at the end without a link.
 */
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <set>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "wire_traffic.h"
#include "capture_handler.h"
#include "scripted_io.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/constants.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/exceptions/laser_error.h"
#include "vorlanelasers/signals.h"

using namespace std::chrono_literals;
using testing::ElementsAre;
using vltest::ScopedCapture;
using vltest::ScriptedIo;
using vltest::ScriptedLink;
using vltest::Wire;
using vorlanelasers::Communication;
using vorlanelasers::LaserError;
using vorlanelasers::SerialLinkError;
using Level = vorlanelasers::log::Level;

namespace {

using vltest::CLOSE_SEQUENCE;

// ---- Replies ---------------------------------------------------------------------------------

struct ReplyCase {
    std::string name;
    std::string raw;  // bytes the board sends
    // Expected outcome: a value, a LaserError (code, message), or a SerialLinkError text.
    std::optional<std::string> value;
    // The cases below set exactly one of value, laser_error and link_error, and the test tries
    // them in that order. An expected empty value is a set optional holding "", not an unset one.
    std::optional<std::pair<std::string, std::string>> laser_error;
    std::optional<std::string> link_error;
};

class ReplyParsing : public testing::TestWithParam<ReplyCase> {};

// Test listings show the case name, not the bytes of the case.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

// Sends one query and lets the expected outcome of the case decide the branch. Afterwards the
// state of the link is checked: silence or unreadable bytes make it lost and closed, while an
// error reply from the board leaves it open for a second query.
TEST_P(ReplyParsing, GivesValueOrTypedError) {
    const ReplyCase& c = GetParam();
    ScriptedLink s;
    s.wire->answer = [&](const std::string&, int) { return c.raw; };
    ScopedCapture capture;

    if (c.value) {
        EXPECT_EQ(s.link->query("TEC:TEMP?"), *c.value);
    } else if (c.laser_error) {
        try {
            s.link->query("TEC:TEMP?");
            FAIL() << "no LaserError";
        } catch (const LaserError& e) {
            EXPECT_EQ(e.code(), c.laser_error->first);
            EXPECT_EQ(e.message(), c.laser_error->second);
            EXPECT_EQ(std::string(e.what()), "LaserError " + c.laser_error->first + ": " + c.laser_error->second);
        }
        EXPECT_EQ(capture->messages(Level::error).size(), 1u);
    } else {
        try {
            s.link->query("TEC:TEMP?");
            FAIL() << "no SerialLinkError";
        } catch (const SerialLinkError& e) {
            EXPECT_EQ(std::string(e.what()), *c.link_error);
        }
    }
    if (c.link_error) {
        // No reply or an unreadable one on an established link: the board is taken as lost.
        EXPECT_TRUE(s.link->lost());
        EXPECT_FALSE(s.link->is_open());
        return;
    }
    // A value or an error reply: the link stays usable.
    EXPECT_FALSE(s.link->lost());
    s.wire->answer = [](const std::string&, int) { return std::string("0 ok\r\n"); };
    EXPECT_EQ(s.link->query("SYST:STAT?"), "ok");
}

const std::string EMPTY = "Empty reply from device. Please check the connection and prefix mode.";

// A reply starts with a return code character, where 0 means success, followed by one separator;
// blanks and line ends are cut from the end. So "0   7.5" keeps two of its three spaces. After a
// nonzero code come up to four characters of error code, two separators and the message, taken by
// position: "9xE001##no such command" gives E001 and "no such command". A reply cut short gives
// shorter or empty parts. Byte positions in the decoding error count from 0, so 0xf0 after "0 " is
// at position 2.
INSTANTIATE_TEST_SUITE_P(
    Communication, ReplyParsing,
    testing::Values(
        ReplyCase{"JustReturnCode", "0\r\n", "", {}, {}},
        ReplyCase{"Value", "0 25.000\r\n", "25.000", {}, {}},
        ReplyCase{"LeadingSpacesKept", "0   7.5\r\n", "  7.5", {}, {}},
        ReplyCase{"TrailingBlanksRemoved", "0 mW \t \r\n", "mW", {}, {}},
        ReplyCase{"LfOnly", "0 1\n", "1", {}, {}},
        ReplyCase{"CrOnlyArrivesAtTimeOut", "0 42\r", "42", {}, {}},
        ReplyCase{"NoLineEndArrivesAtTimeOut", "0 42", "42", {}, {}},
        ReplyCase{"ErrorReply", "1 E032: busy\r\n", {}, std::pair<std::string, std::string>{"E032", "busy"}, {}},
        ReplyCase{"ErrorReplyOtherSeparators", "9xE001##no such command\r\n", {},
                  std::pair<std::string, std::string>{"E001", "no such command"}, {}},
        ReplyCase{"ErrorWithoutCode", "1\r\n", {}, std::pair<std::string, std::string>{"", ""}, {}},
        ReplyCase{"ErrorShortCode", "1 E0\r\n", {}, std::pair<std::string, std::string>{"E0", ""}, {}},
        ReplyCase{"ErrorCodeNoMessage", "1 E032:\r\n", {}, std::pair<std::string, std::string>{"E032", ""}, {}},
        ReplyCase{"Nothing", "", {}, {}, EMPTY},
        ReplyCase{"BlankLine", "  \r\n", {}, {}, EMPTY},
        ReplyCase{"NotAscii", "0 \xf0\x9f\r\n", {}, {},
                  std::string("Failed to decode reply from device: byte 0xf0 in position 2 is not ASCII. "
                              "Please check the connection and baudrate settings.")}),
    [](const auto& info) { return info.param.name; });

TEST(Communication, ReplyFailuresAreLoggedBeforeRaising) {
    struct Case {
        std::string raw;
        std::string record;
    };
    const std::vector<Case> cases = {
        {"1 E032: busy\r\n", "Nonzero return code: E032: busy"},
        {"", "Empty reply from device"},
        {"0 \xff\r\n", "Failed to decode reply from device: byte 0xff in position 2 is not ASCII"},
    };
    for (const auto& c : cases) {
        ScriptedLink s;
        s.wire->answer = [&](const std::string&, int) { return c.raw; };
        ScopedCapture capture;
        EXPECT_ANY_THROW(s.link->query("X?"));
        const auto errors = capture->messages(Level::error);
        ASSERT_FALSE(errors.empty()) << c.raw;
        EXPECT_EQ(errors.front(), c.record) << c.raw;
        // An error reply is the only record; the other two are followed by the lost link.
        if (c.raw.starts_with("1 ")) {
            EXPECT_EQ(errors.size(), 1u);
        }
    }
}

TEST(Communication, TrafficIsLoggedAsWrittenAndAsReceived) {
    ScriptedLink s;
    s.wire->answer = [](const std::string&, int) { return std::string("0 25.000 \r\n"); };
    // Sent before the capture starts, so that the next command continues a run and goes out
    // shortened.
    s.link->query("DRV:CYC:GET? 1");
    ScopedCapture capture;
    s.link->query("DRV:CYC:GET? 2");
    // The record shows the command as the caller gave it, not the shortened wire form.
    EXPECT_THAT(capture->messages(Level::debug), ElementsAre("W DRV:CYC:GET? 2", "R 0 25.000"));
    EXPECT_EQ(s.wire->lines.back(), "; 2");
    EXPECT_EQ(capture->records().front().logger, "vorlanelasers.comm");
}

TEST(Communication, CommandThatIsNotAsciiRaisesBeforeWriting) {
    ScriptedLink s;
    ScopedCapture capture;
    // The degree sign is two bytes above 0x7f in UTF-8. The command is logged before it is
    // refused, so the record exists although nothing reached the wire.
    EXPECT_THROW(s.link->query("TEC:TTGT 25\xc2\xb0"), vorlanelasers::EncodingError);
    EXPECT_TRUE(s.wire->lines.empty());
    EXPECT_EQ(capture->messages(Level::debug).front(), "W TEC:TTGT 25\xc2\xb0");
}

// ---- Semicolon shortcut -----------------------------------------------------------------------

struct SemicolonCase {
    std::string name;
    std::vector<std::string> sent;
    std::vector<std::string> wire;
};

class SemicolonShortcut : public testing::TestWithParam<SemicolonCase> {};

void PrintTo(const SemicolonCase& c, std::ostream* os) { *os << c.name; }

TEST_P(SemicolonShortcut, RepeatedCyclerCommandsAreShortened) {
    ScriptedLink s;
    for (const auto& command : GetParam().sent) s.link->query(command);
    EXPECT_EQ(s.wire->lines, GetParam().wire);
}

// A command word starting with DRV:CYC: is replaced by a semicolon when it equals the word of the
// command before. The word ends at the first space, so DRV:CYC:GET?X does not continue a run of
// DRV:CYC:GET?. A different command sent through query breaks the run, and the next cycler command
// is written out again. Within a shortened line later occurrences of the word are replaced too:
// "DRV:CYC:SETT 2 DRV:CYC:SETT" becomes "; 2 ;".
INSTANTIATE_TEST_SUITE_P(
    Communication, SemicolonShortcut,
    testing::Values(
        SemicolonCase{"RunBrokenByOtherCommand",
                      {"DRV:CYC:GET? 1", "DRV:CYC:GET? 2", "TEC:TEMP?", "DRV:CYC:GET? 3"},
                      {"DRV:CYC:GET? 1", "; 2", "TEC:TEMP?", "DRV:CYC:GET? 3"}},
        SemicolonCase{"LongRun",
                      {"DRV:CYC:PUT 0 1.5", "DRV:CYC:PUT 1 1.6", "DRV:CYC:PUT 2 1.7"},
                      {"DRV:CYC:PUT 0 1.5", "; 1 1.6", "; 2 1.7"}},
        SemicolonCase{"WithoutArguments", {"DRV:CYC:STRW", "DRV:CYC:STRW"}, {"DRV:CYC:STRW", ";"}},
        SemicolonCase{"EveryOccurrenceOfTheWord",
                      {"DRV:CYC:SETT 1", "DRV:CYC:SETT 2 DRV:CYC:SETT"},
                      {"DRV:CYC:SETT 1", "; 2 ;"}},
        SemicolonCase{"OtherCyclerWordsStartTheirOwnRun",
                      {"DRV:CYC:GW? 1", "DRV:CYC:GET? 1", "DRV:CYC:GET? 2", "DRV:CYC:GW? 2"},
                      {"DRV:CYC:GW? 1", "DRV:CYC:GET? 1", "; 2", "DRV:CYC:GW? 2"}},
        SemicolonCase{"OrdinaryCommandsNeverShortened", {"SYST:STAT?", "SYST:STAT?"}, {"SYST:STAT?", "SYST:STAT?"}},
        SemicolonCase{"WordMustMatchExactly", {"DRV:CYC:GET? 1", "DRV:CYC:GET?X 2"}, {"DRV:CYC:GET? 1", "DRV:CYC:GET?X 2"}}),
    [](const auto& info) { return info.param.name; });

TEST(Communication, RawRateWriteKeepsTheShortcutRunGoing) {
    ScriptedLink s;
    s.link->query("DRV:CYC:GET? 1");
    // The rate command is written raw, so it is not remembered as the last command. DRV:CYC:GET?
    // stays the current word and the next line is "; 2", even though the port was reopened in
    // between.
    s.link->set_baudrate(115200);
    s.link->query("DRV:CYC:GET? 2");
    EXPECT_THAT(s.wire->lines, ElementsAre("DRV:CYC:GET? 1", "SYST:SER:BAUD 115200", "; 2"));
}

// ---- Prefix mode -------------------------------------------------------------------------------

TEST(Communication, PrefixModeOffSendsButReadsNothing) {
    ScriptedLink s;
    ScopedCapture capture;
    // Switching off already applies to this command itself: three lines are written and none is
    // followed by a read, so query returns an empty string.
    s.link->set_prefix_mode(false);
    EXPECT_FALSE(s.link->prefix_mode());
    EXPECT_EQ(s.link->query("SYST:STAT?"), "");
    EXPECT_EQ(s.link->query("TEC:TEMP?"), "");
    EXPECT_THAT(s.wire->lines, ElementsAre("SYST:COMM:PFX 0", "SYST:STAT?", "TEC:TEMP?"));
    EXPECT_EQ(s.wire->reads, 0);

    s.link->set_prefix_mode(true);
    EXPECT_TRUE(s.link->prefix_mode());
    EXPECT_EQ(s.wire->reads, 1);
    EXPECT_THAT(capture->messages(Level::info), ElementsAre("Changed prefix mode to False", "Changed prefix mode to True"));
}

// ---- Baud rate ---------------------------------------------------------------------------------

TEST(Communication, SettingTheCurrentRateSendsNothing) {
    ScriptedLink s;
    // The scripted link has finished opening and already runs at 460800.
    s.link->set_baudrate(460800);
    EXPECT_TRUE(s.wire->events.empty());
}

TEST(Communication, UnsupportedRateIsRefusedBeforeAnythingIsSent) {
    ScriptedLink s;
    // Zero, negative and unlisted rates are refused alike, before the port is touched, so the link
    // stays open at its old rate.
    for (int rate : {921600, 0, -57600, 1}) {
        try {
            s.link->set_baudrate(rate);
            FAIL() << rate;
        } catch (const vorlanelasers::InvalidArgumentError& e) {
            EXPECT_EQ(std::string(e.what()), "The given baudrate " + std::to_string(rate) + " is not supported.");
        }
    }
    EXPECT_TRUE(s.wire->events.empty());
    EXPECT_TRUE(s.link->is_open());
}

TEST(Communication, RateSwitchWritesRawThenReopensWithEmptyBuffers) {
    ScriptedLink s;
    // The board answers the rate change; the answer must not be taken as the next reply.
    s.wire->answer = [](const std::string& line, int) {
        return std::string(line.starts_with("SYST:SER:BAUD ") ? "0 stale\r\n" : "0 fresh\r\n");
    };
    ScopedCapture capture;
    // The command is written raw and its reply is not read. "0 stale" sits in the buffer until the
    // reopening empties it; otherwise the next query would return stale, and later replies would
    // be shifted by one.
    s.link->set_baudrate(115200);
    // The rate command must have left the adapter before the port changes rate.
    EXPECT_THAT(s.wire->events, ElementsAre("write SYST:SER:BAUD 115200", "drain", "close", "open 115200"));
    EXPECT_EQ(s.link->query("TEC:TEMP?"), "fresh");
    EXPECT_THAT(capture->messages(Level::info), ElementsAre("Switching baudrates from 460800 to 115200."));
    const auto debug = capture->messages(Level::debug);
    EXPECT_THAT(std::vector<std::string>(debug.begin(), debug.begin() + 3),
                ElementsAre("[baudrate_switch] Writing to serial: SYST:SER:BAUD 115200",
                            "[baudrate_switch] Closing serial connection",
                            "[baudrate_switch] Reopening serial connection with new baudrate"));
}

TEST(Communication, ReadingTheRateAsksTheBoardAndReportsAMismatch) {
    struct Case {
        std::string reply;
        int expected;
        bool mismatch;
    };
    for (const Case& c : {Case{"0 460800\r\n", 460800, false}, Case{"0 57600\r\n", 57600, true}}) {
        ScriptedLink s;
        s.wire->answer = [&](const std::string&, int) { return c.reply; };
        ScopedCapture capture;
        // The result is what the board reports, also when it differs from the rate of the port. A
        // mismatch is logged and does not throw: with the port at 460800 and the reply 57600 the
        // call returns 57600.
        EXPECT_EQ(s.link->baudrate(), c.expected);
        EXPECT_THAT(s.wire->lines, ElementsAre("SYST:SER:BAUD?"));
        EXPECT_EQ(capture->contains(Level::error,
                                    "There seems to be a baudrate mismatch between driver and connection baudrate settings"),
                  c.mismatch);
    }
    ScriptedLink s;
    s.wire->answer = [](const std::string&, int) { return std::string("0 fast\r\n"); };
    EXPECT_THROW(s.link->baudrate(), vorlanelasers::InvalidArgumentError);
}

// ---- Opening -----------------------------------------------------------------------------------

TEST(Communication, OpeningHandshakesThenMovesToTheFastRate) {
    auto wire = std::make_shared<Wire>();
    ScopedCapture capture;
    // The port opens at the start-up rate 57600. The handshake must succeed before the rate
    // command goes out, and there is one read for two writes because the reply to the rate command
    // is not awaited.
    Communication link("COM7", std::make_unique<ScriptedIo>(wire), 10ms);
    EXPECT_EQ(link.port(), "COM7");
    EXPECT_TRUE(link.prefix_mode());
    EXPECT_TRUE(link.is_open());
    EXPECT_THAT(wire->events, ElementsAre("open 57600", "write SYST:COMM:PFX 1", "read",
                                          "write SYST:SER:BAUD 460800", "drain", "close", "open 460800"));
    EXPECT_THAT(capture->messages(Level::info),
                ElementsAre("Changed prefix mode to True", "Switching baudrates from 57600 to 460800."));
    EXPECT_TRUE(capture->messages(Level::error).empty());
}

TEST(Communication, PortThatCannotBeOpenedPassesThePlatformError) {
    auto wire = std::make_shared<Wire>();
    // A port that refuses to open ends the attempt at once. No handshake is written and the port's
    // own error text arrives unchanged, without a search through other rates.
    wire->failing_open_rates = {57600};
    try {
        Communication link("COM9", std::make_unique<ScriptedIo>(wire), 10ms);
        FAIL();
    } catch (const SerialLinkError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open at 57600");
    }
    EXPECT_TRUE(wire->lines.empty());
}

// A board that understands only lines sent at its own rate and garbles the rest; it follows
// "SYST:SER:BAUD n" when it understood it.
std::function<std::string(const std::string&, int)> board_at(std::shared_ptr<int> board_rate) {
    // The board rate is shared with the test, so the test can see the rate the board ended up at
    // after the lambda has been handed to the wire.
    return [board_rate](const std::string& line, int port_rate) -> std::string {
        if (port_rate != *board_rate) return "\xfe\x80\x13\r\n";
        // The prefix is 14 characters long including its space, so substr(14) starts at the
        // number. The query SYST:SER:BAUD? has no space there and changes nothing.
        if (line.starts_with("SYST:SER:BAUD ")) *board_rate = std::stoi(line.substr(14));
        return "0\r\n";
    };
}

// Recovers the rates tried, in order, from the error records; records without the marker are
// skipped. std::stoi stops at the full stop that ends the sentence, so "460800." gives 460800.
std::vector<int> rates_tried(const std::vector<std::string>& errors) {
    std::vector<int> rates;
    const std::string marker = "Attempting new connection with baudrate ";
    for (const auto& e : errors) {
        const auto pos = e.find(marker);
        if (pos != std::string::npos) rates.push_back(std::stoi(e.substr(pos + marker.size())));
    }
    return rates;
}

TEST(Communication, FallbackSearchFindsABoardAtAnotherRate) {
    // The opening at 57600 fails for each of these boards, and the search begins with 460800. For
    // a board at 115200 it goes on until it reaches 115200; there the board understands the last
    // rate command and both sides move to 460800. A board already at 460800 is found on the first
    // try.
    for (int board : {115200, 9600, 912600, 460800}) {
        auto board_rate = std::make_shared<int>(board);
        auto wire = std::make_shared<Wire>();
        wire->answer = board_at(board_rate);
        ScopedCapture capture;
        Communication link("COM1", std::make_unique<ScriptedIo>(wire), 10ms);
        EXPECT_EQ(wire->rate, 460800) << board;
        EXPECT_EQ(*board_rate, 460800) << board;
        const auto errors = capture->messages(Level::error);
        const auto first_switch = std::find_if(errors.begin(), errors.end(),
                                               [](const std::string& e) { return e.starts_with("Serial connection"); });
        ASSERT_NE(first_switch, errors.end());
        EXPECT_EQ(*first_switch,
                  "Serial connection failed at 57600 baud.Attempting new connection with baudrate 460800.");
        EXPECT_EQ(rates_tried(errors).back(), board);
        EXPECT_TRUE(capture->messages(Level::critical).empty());
        // Every rate change: the command is written, drained, then the port reopens at the new rate.
        for (std::size_t i = 0; i < wire->events.size(); ++i) {
            if (!wire->events[i].starts_with("write SYST:SER:BAUD ")) continue;
            ASSERT_LT(i + 3, wire->events.size() + 1) << board;
            EXPECT_EQ(wire->events[i + 1], "drain") << board;
            EXPECT_EQ(wire->events[i + 2], "close") << board;
            // "write SYST:SER:BAUD " has 20 characters, so the rest of the event is the rate that
            // the next open has to use.
            EXPECT_EQ(wire->events[i + 3], "open " + wire->events[i].substr(20)) << board;
        }
    }
}

TEST(Communication, BoardThatNeverAnswersFailsAfterEveryRateOnce) {
    auto wire = std::make_shared<Wire>();
    wire->answer = [](const std::string&, int) { return std::string(); };
    ScopedCapture capture;
    try {
        Communication link("COM1", std::make_unique<ScriptedIo>(wire), 10ms);
        FAIL();
    } catch (const vorlanelasers::RuntimeError& e) {
        EXPECT_EQ(std::string(e.what()),
                  "Failed to establish serial connection with the laser driver. Please check the connection and "
                  "supported baudrates.");
    }
    auto tried = rates_tried(capture->messages(Level::error));
    ASSERT_EQ(tried.size(), vorlanelasers::Constants::SUPPORTED_BAUDRATES.size());
    std::sort(tried.begin(), tried.end());
    std::vector<int> supported(vorlanelasers::Constants::SUPPORTED_BAUDRATES.begin(),
                               vorlanelasers::Constants::SUPPORTED_BAUDRATES.end());
    std::sort(supported.begin(), supported.end());
    EXPECT_EQ(tried, supported);
    // One handshake at the opening rate and one per candidate.
    EXPECT_EQ(std::count(wire->lines.begin(), wire->lines.end(), "SYST:COMM:PFX 1"), 11);
    EXPECT_THAT(capture->messages(Level::critical),
                ElementsAre("No more supported baudrates available. Cannot establish serial connection."));
    EXPECT_FALSE(wire->open);
    // The board never took part, so no close sequence was attempted.
    EXPECT_EQ(std::count(wire->lines.begin(), wire->lines.end(), "DRV:CYC:ABRT"), 0);
}

TEST(Communication, FailureOfTheRateSwitchItselfIsPassedOn) {
    auto wire = std::make_shared<Wire>();
    wire->answer = [](const std::string&, int) { return std::string(); };
    // 460800 is the first candidate of the search, so the port refuses the first switch. The
    // SerialLinkError reaches the caller; the search does not go on to the other rates.
    wire->failing_open_rates = {460800};
    EXPECT_THROW(Communication("COM1", std::make_unique<ScriptedIo>(wire), 10ms), SerialLinkError);

    // The same for the final move to the fast rate after a good handshake.
    auto good = std::make_shared<Wire>();
    good->failing_open_rates = {460800};
    EXPECT_THROW(Communication("COM1", std::make_unique<ScriptedIo>(good), 10ms), SerialLinkError);
}

// ---- Closing -----------------------------------------------------------------------------------

TEST(Communication, CloseSendsTheSequenceOnce) {
    ScriptedLink s;
    ScopedCapture capture;
    s.link->close_connection();
    s.link->close_connection();
    EXPECT_EQ(s.wire->lines, CLOSE_SEQUENCE);
    EXPECT_EQ(s.wire->events.back(), "close");
    EXPECT_FALSE(s.link->is_open());
    EXPECT_TRUE(capture->contains(Level::debug, "Closing connection"));
    EXPECT_TRUE(capture->contains(Level::debug, "Resetting serial baudrate to initial value"));
    // The rate reset is written raw: no traffic record for it.
    EXPECT_FALSE(capture->contains(Level::debug, "W SYST:SER:BAUD 57600"));
    // A closed link stays closed.
    EXPECT_THROW(s.link->query("SYST:STAT?"), SerialLinkError);
    // On a closed link a query throws, while a rate change returns without an error and without
    // traffic.
    s.link->set_baudrate(115200);
    EXPECT_EQ(s.wire->lines, CLOSE_SEQUENCE);
}

TEST(Communication, CloseTurnsPrefixModeBackOn) {
    ScriptedLink s;
    s.link->set_prefix_mode(false);
    // Drops the line and the counter left by switching prefix mode off, so both count the close
    // alone.
    s.wire->lines.clear();
    s.wire->reads = 0;
    s.link->close_connection();
    EXPECT_EQ(s.wire->lines, CLOSE_SEQUENCE);
    // Three replies are read because prefix mode is back on before they are due; with it off,
    // query would return without reading and a failed step would go unnoticed. The raw rate reset
    // reads none.
    EXPECT_EQ(s.wire->reads, 3);
}

TEST(Communication, CloseAfterASignalNamesIt) {
    for (auto [number, name] : {std::pair{2, "SIGINT"}, std::pair{15, "SIGTERM"}}) {
        ScriptedLink s;
        ScopedCapture capture;
        s.link->close_connection(number);
        EXPECT_EQ(s.wire->lines, CLOSE_SEQUENCE);
        EXPECT_THAT(capture->messages(Level::error),
                    ElementsAre("Received signal " + std::string(name) + " (" + std::to_string(number) +
                                "):closing connection"));
    }
}

TEST(Communication, CloseDrainsTheRateResetBeforeReleasingThePort) {
    ScriptedLink s;
    s.link->close_connection();
    // Closing the port before the bytes have left could cut off the rate command. The board would
    // then stay at the fast rate, while the next opening starts at 57600.
    EXPECT_EQ(vltest::last_lines(s.wire->events, 3),
              (std::vector<std::string>{"write SYST:SER:BAUD 57600", "drain", "close"}));
}

struct CloseFailureCase {
    std::string name;
    // Reply bytes for one close step; the others answer "0".
    std::string failing_line;
    std::string reply;
    std::string first_failure;
};

void PrintTo(const CloseFailureCase& c, std::ostream* os) { *os << c.name; }

class CloseFailure : public testing::TestWithParam<CloseFailureCase> {};

// A failing step does not end the close: the laser is still switched off and the board set back
// to its start-up rate, the port is released, and the first failure reaches the caller.
TEST_P(CloseFailure, EveryStepIsTriedAndThePortReleased) {
    const CloseFailureCase& c = GetParam();
    ScriptedLink s;
    s.wire->answer = [&](const std::string& line, int) { return line == c.failing_line ? c.reply : "0\r\n"; };
    ScopedCapture capture;
    try {
        s.link->close_connection();
        FAIL() << "no error";
    } catch (const std::exception& e) {
        EXPECT_EQ(std::string(e.what()), c.first_failure);
    }
    EXPECT_EQ(s.wire->lines, CLOSE_SEQUENCE);
    EXPECT_FALSE(s.link->is_open());
    EXPECT_EQ(s.wire->events.back(), "close");
    EXPECT_TRUE(capture->contains(Level::error, "Closing connection: " + c.failing_line + " failed: " + c.first_failure));
    // Closed: a second close sends nothing.
    s.link->close_connection();
    EXPECT_EQ(s.wire->lines, CLOSE_SEQUENCE);
}

// The cases put a garbled, an error and a silent reply on the abort, then a silent handshake and a
// refused switch-off. A failed handshake is thus no reason to leave out the steps that switch the
// laser off.
INSTANTIATE_TEST_SUITE_P(
    Communication, CloseFailure,
    testing::Values(
        CloseFailureCase{"GarbledAbort", "DRV:CYC:ABRT", "\xfe\x80\r\n",
                         "Failed to decode reply from device: byte 0xfe in position 0 is not ASCII. Please check "
                         "the connection and baudrate settings."},
        CloseFailureCase{"ErrorReplyToAbort", "DRV:CYC:ABRT", "1 E040: cycler fault\r\n", "LaserError E040: cycler fault"},
        CloseFailureCase{"SilentAbort", "DRV:CYC:ABRT", "",
                         "Empty reply from device. Please check the connection and prefix mode."},
        CloseFailureCase{"SilentHandshake", "SYST:COMM:PFX 1", "",
                         "Empty reply from device. Please check the connection and prefix mode."},
        CloseFailureCase{"SystemOffRefused", "SYST:STAT 0", "1 E020: interlock\r\n", "LaserError E020: interlock"}),
    [](const auto& info) { return info.param.name; });

// DRV:CYC:ABRT answers with an error and SYST:STAT 0 with silence. The LaserError of the first is
// thrown at the end, and the second failure is found in the log alone.
TEST(Communication, CloseReportsTheFirstOfSeveralFailures) {
    ScriptedLink s;
    s.wire->answer = [](const std::string& line, int) {
        return std::string(line == "DRV:CYC:ABRT" ? "1 E040: cycler fault\r\n" : line == "SYST:STAT 0" ? "" : "0\r\n");
    };
    ScopedCapture capture;
    EXPECT_THROW(s.link->close_connection(), LaserError);
    EXPECT_EQ(s.wire->lines, CLOSE_SEQUENCE);
    EXPECT_FALSE(s.link->is_open());
    // Silence inside the close sequence is a failed step, not a lost link.
    EXPECT_FALSE(s.link->lost());
    EXPECT_TRUE(capture->contains(Level::error, "Closing connection: SYST:STAT 0 failed: Empty reply from device. "
                                                "Please check the connection and prefix mode."));
}

TEST(Communication, DestructionClosesAnOpenLinkAndSwallowsErrors) {
    auto open = std::make_unique<ScriptedLink>();
    // A second owner of the wire, so that what the destructor wrote can be read after the link is
    // gone.
    auto wire = open->wire;
    open.reset();
    EXPECT_EQ(wire->lines, CLOSE_SEQUENCE);

    auto silent = std::make_unique<ScriptedLink>();
    wire = silent->wire;
    wire->answer = [](const std::string&, int) { return std::string(); };
    // An exception leaving a destructor ends the program, so the failures of a silent board must
    // stay inside it. The sequence is still sent in full and the port released.
    EXPECT_NO_THROW(silent.reset());
    EXPECT_EQ(wire->lines, CLOSE_SEQUENCE);
    EXPECT_FALSE(wire->open);

    auto closed = std::make_unique<ScriptedLink>();
    wire = closed->wire;
    closed->link->close_connection();
    wire->lines.clear();
    closed.reset();
    EXPECT_TRUE(wire->lines.empty());
}

// ---- A device that is gone -------------------------------------------------------------------

TEST(Communication, LostDeviceIsReportedAndThePortReleasedWithoutTraffic) {
    ScriptedLink s;
    std::vector<std::string> told;
    s.link->set_link_lost_handler([&](const std::string& reason) {
        // By the time the owner hears of it, the port is already released.
        EXPECT_FALSE(s.link->is_open());
        told.push_back(reason);
    });
    ScopedCapture capture;
    // Stands for the port itself noticing that the device is gone. The link then marks itself
    // lost, closes the port and passes the reason on to the handler.
    s.wire->report_lost("port /dev/ttyUSB0 hung up");
    EXPECT_THAT(told, ElementsAre("port /dev/ttyUSB0 hung up"));
    EXPECT_TRUE(s.link->lost());
    EXPECT_THAT(capture->messages(Level::error), ElementsAre("Connection to the laser lost: port /dev/ttyUSB0 hung up"));
    // Nobody is there to receive a close sequence; closing and destroying send nothing.
    s.link->close_connection();
    s.link.reset();
    EXPECT_TRUE(s.wire->lines.empty());
}

// ---- Cancelling ---------------------------------------------------------------------------------

TEST(Communication, CancelEndsTheOpeningAtTheNextExchangeAndReleasesThePort) {
    auto wire = std::make_shared<Wire>();
    std::stop_source cancel;
    // A silent board: the rate search would try every rate. The operator cancels during the third try.
    wire->answer = [&](const std::string&, int) {
        // The wire has recorded the line before it asks for the answer, so the count includes the
        // handshake being answered. This third one still ends in silence; the stop takes effect
        // before a fourth handshake is written.
        if (std::count(wire->lines.begin(), wire->lines.end(), "SYST:COMM:PFX 1") == 3) cancel.request_stop();
        return std::string();
    };
    ScopedCapture capture;
    EXPECT_THROW(Communication("COM1", std::make_unique<ScriptedIo>(wire), 10ms, cancel.get_token()),
                 vorlanelasers::CancelledError);
    EXPECT_EQ(std::count(wire->lines.begin(), wire->lines.end(), "SYST:COMM:PFX 1"), 3);
    EXPECT_FALSE(wire->open);
    EXPECT_TRUE(capture->messages(Level::critical).empty());

    // Already cancelled: the port is not even opened.
    auto untouched = std::make_shared<Wire>();
    // A stop request cannot be taken back, so a new token from the same source is already stopped.
    EXPECT_THROW(Communication("COM1", std::make_unique<ScriptedIo>(untouched), 10ms, cancel.get_token()),
                 vorlanelasers::CancelledError);
    EXPECT_TRUE(untouched->events.empty());
}

TEST(Communication, CancelNeverCutsTheCloseSequenceShort) {
    std::stop_source cancel;
    auto wire = std::make_shared<Wire>();
    Communication link("COM1", std::make_unique<ScriptedIo>(wire), 10ms, cancel.get_token());
    wire->lines.clear();
    cancel.request_stop();
    try {
        // The token given for opening stays in force afterwards. A query sees the stop before
        // writing, while the close sequence below runs in spite of it.
        link.query("SYST:STAT 1");
        FAIL() << "no CancelledError";
    } catch (const vorlanelasers::CancelledError& e) {
        EXPECT_EQ(std::string(e.what()), "Connection attempt cancelled");
    }
    EXPECT_TRUE(wire->lines.empty());
    link.close_connection();
    EXPECT_EQ(wire->lines, CLOSE_SEQUENCE);

    // A link whose attempt has ended gets an empty token and no longer cancels.
    auto kept = std::make_shared<Wire>();
    std::stop_source attempt;
    Communication session("COM1", std::make_unique<ScriptedIo>(kept), 10ms, attempt.get_token());
    // An empty stop token can never report a stop, so the later request does not reach this link.
    session.set_cancel_token({});
    attempt.request_stop();
    EXPECT_NO_THROW(session.query("SYST:STAT?"));
}

// ---- Ctrl-C during a reply wait -------------------------------------------------------------------

// A port whose board holds its reply to one command back: SIGINT comes while the link waits
// for it (the port ends that wait, as a real one does, when the wait may be ended by a signal),
// and the reply arrives just after, where the next read would find it.
class HeldReplyIo : public ScriptedIo {
public:
    // The base class is built before the members, so ScriptedIo still gets a valid pointer before
    // board_ takes it over.
    HeldReplyIo(std::shared_ptr<Wire> wire, std::string held, std::string late_reply)
        : ScriptedIo(wire), board_(std::move(wire)), held_(std::move(held)), late_reply_(std::move(late_reply)) {}

    std::string read_line(std::chrono::milliseconds timeout) override {
        // A wait no signal ends: it goes on until the reply is there.
        if (holding()) signal_then_reply();
        return ScriptedIo::read_line(timeout);
    }

    // Records that the interruptible wait was used. When the held reply is due it raises the
    // signal and returns empty, as a cut-off wait does; the late reply stays in the buffer for the
    // next read. signals is the count taken before the wait, and the raised signal must show as
    // newer.
    std::string read_line_unless_signalled(std::chrono::milliseconds timeout, std::uint64_t signals) override {
        board_->events.push_back("read unless signalled");
        if (!holding()) return ScriptedIo::read_line(timeout);
        signal_then_reply();
        EXPECT_TRUE(vorlanelasers::signal_recorded_since(signals));
        return {};
    }

private:
    // The held command was the last line written and nothing has come back for it yet.
    bool holding() const { return !board_->lines.empty() && board_->lines.back() == held_ && board_->rx.empty(); }
    // std::raise returns after the handler has run, so the signal is recorded before the reply is
    // put into the buffer. With the buffer filled, holding() turns false and the next read goes to
    // the base class without a second signal.
    void signal_then_reply() {
        std::raise(SIGINT);
        board_->rx += late_reply_;
    }

    std::shared_ptr<Wire> board_;
    std::string held_;
    std::string late_reply_;
};

// A link whose board holds back its reply to `held`. By default the late reply is an error, so
// a close sequence that took it for the answer to its first command would fail.
struct HeldReplyLink {
    std::shared_ptr<Wire> wire = std::make_shared<Wire>();
    std::unique_ptr<Communication> link;

    // Opens a link over the holding port. The wire gives the held command no answer of its own,
    // because its reply comes from HeldReplyIo; other lines get "0". The traffic of opening is
    // cleared, so the tests see their own lines alone.
    explicit HeldReplyLink(std::chrono::milliseconds read_timeout, std::string held = "DRV:CYC:GW? 0",
                           std::string late_reply = "1 E004: late reply\r\n") {
        wire->answer = [held](const std::string& line, int) { return line == held ? "" : "0\r\n"; };
        link = std::make_unique<Communication>(
            "scripted", std::make_unique<HeldReplyIo>(wire, held, std::move(late_reply)), read_timeout);
        wire->lines.clear();
        wire->events.clear();
    }
};

struct InterruptedWaitCase {
    const char* name;
    // The reply time-out: the late reply comes within it, or only once it has passed.
    std::chrono::milliseconds read_timeout;
    // What follows the interruption: an explicit close, or another command (which closes first).
    bool next_is_a_command;
};

void PrintTo(const InterruptedWaitCase& c, std::ostream* os) { *os << c.name; }

class InterruptedReplyWait : public testing::TestWithParam<InterruptedWaitCase> {};

// SIGINT ends the wait with an InterruptedError, not with the lost-link path: the link stays open,
// nobody is told of a loss, and its close sequence then runs in order, the late reply dropped.
TEST_P(InterruptedReplyWait, EndsTheExchangeAndTheCloseSequenceStillWorks) {
    const InterruptedWaitCase& c = GetParam();
    HeldReplyLink s(c.read_timeout);
    bool told_lost = false;
    // An interruption must not be mistaken for a loss: on a lost link the close sequence would be
    // skipped and the laser not switched off.
    s.link->set_link_lost_handler([&](const std::string&) { told_lost = true; });
    ScopedCapture capture;

    try {
        s.link->query("DRV:CYC:GW? 0");
        FAIL() << "no InterruptedError";
    } catch (const vorlanelasers::InterruptedError& e) {
        EXPECT_EQ(std::string(e.what()), "Interrupted by SIGINT while waiting for the reply to DRV:CYC:GW? 0");
    }
    EXPECT_TRUE(s.link->is_open());
    EXPECT_FALSE(s.link->lost());
    EXPECT_FALSE(told_lost);
    EXPECT_FALSE(capture->contains(Level::error, "Connection to the laser lost: no reply from the board"));

    // Both ways lead to the same close. SYST:STAT? itself is not written: the query finds the
    // recorded signal, closes the link and then fails with a SerialLinkError.
    if (c.next_is_a_command) {
        // The signal closes the link before the command would go out.
        EXPECT_THROW(s.link->query("SYST:STAT?"), SerialLinkError);
        EXPECT_THAT(capture->messages(Level::error), testing::Contains("Received signal SIGINT (2):closing connection"));
    } else {
        EXPECT_NO_THROW(s.link->close_connection());
    }
    // The interrupted command stays the first line, and the close sequence follows in full. A late
    // "1 E004" taken as the answer to its first step would show up as a failed step.
    std::vector<std::string> expected = {"DRV:CYC:GW? 0"};
    expected.insert(expected.end(), CLOSE_SEQUENCE.begin(), CLOSE_SEQUENCE.end());
    EXPECT_EQ(s.wire->lines, expected);
    EXPECT_FALSE(s.link->is_open());
    EXPECT_FALSE(told_lost);
    // No step of the close sequence failed on the late reply.
    EXPECT_THAT(capture->messages(Level::error), testing::Not(testing::Contains(testing::HasSubstr("failed"))));
}

// With 1000 ms the late reply arrives inside the time-out of the interrupted exchange, with 0 ms
// after it; in both cases it must not be taken as the answer to a close step.
INSTANTIATE_TEST_SUITE_P(
    Communication, InterruptedReplyWait,
    testing::Values(InterruptedWaitCase{"LateReplyWithinTheTimeOutThenClose", 1000ms, false},
                    InterruptedWaitCase{"LateReplyAfterTheTimeOutThenClose", 0ms, false},
                    InterruptedWaitCase{"LateReplyWithinTheTimeOutThenCommand", 1000ms, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Communication, SignalDuringTheCloseSequenceDoesNotCutItShort) {
    // The signal arrives while the close waits for the reply to DRV:CYC:ABRT. That wait must be
    // the one a signal does not end, so the late "0" is still taken as the answer and the
    // remaining steps follow.
    HeldReplyLink s(1000ms, "DRV:CYC:ABRT", "0\r\n");
    EXPECT_NO_THROW(s.link->close_connection());
    EXPECT_EQ(s.wire->lines, CLOSE_SEQUENCE);
    EXPECT_FALSE(s.link->is_open());
}

// ---- Port list ---------------------------------------------------------------------------------

TEST(ListComports, IncludesExtraPortsAndIsSorted) {
    const char* previous = std::getenv("VORLANE_EXTRA_PORTS");
    // Copied, because the text getenv points to may change with the setenv below.
    const std::string saved = previous ? previous : "";
    ::setenv("VORLANE_EXTRA_PORTS", "/tmp/vl-b::/tmp/vl-a:/tmp/vl-b", 1);
    // The variable holds a colon-separated list with an empty item and a repeated port. The result
    // has to be sorted, without the empty item and with each extra port once. Ports of the machine
    // may be in it too, so the test counts instead of comparing the whole list.
    const auto ports = vorlanelasers::list_comports();
    previous ? ::setenv("VORLANE_EXTRA_PORTS", saved.c_str(), 1) : ::unsetenv("VORLANE_EXTRA_PORTS");

    EXPECT_TRUE(std::is_sorted(ports.begin(), ports.end()));
    EXPECT_EQ(std::count(ports.begin(), ports.end(), "/tmp/vl-a"), 1);
    EXPECT_EQ(std::count(ports.begin(), ports.end(), "/tmp/vl-b"), 1);
    EXPECT_EQ(std::count(ports.begin(), ports.end(), ""), 0);
}

}  // namespace

// ---- The wait hook: a long wait of one thread lets that thread's event loop run -------------------

TEST(WaitHook, BelongsToTheThreadThatSetItAndIsNotCalledFromWithinItself) {
    using Millis = std::chrono::duration<double, std::milli>;
    int calls = 0;
    int nested_calls = 0;
    // Starts as true, the unwanted result, so the check also fails if the nested wait never ran.
    bool nested_wait_ended_early = true;
    // The hook uses the locals by reference, so the previous hook is put back before the test
    // ends.
    const auto previous = vorlanelasers::set_wait_hook([&] {
        ++calls;
        if (calls == 1) {
            // What an event processed inside the hook may do: wait itself. That wait sleeps
            // plainly, without calling the hook again.
            const int before = calls;
            nested_wait_ended_early = vorlanelasers::wait_unless_signalled(Millis(25.0), vorlanelasers::signal_count());
            nested_calls = calls - before;
        }
        // A true result stops the wait: the third call ends a wait of ten seconds early.
        return calls == 3;
    });
    EXPECT_TRUE(vorlanelasers::wait_unless_signalled(Millis(10'000.0), vorlanelasers::signal_count()))
        << "the hook's stop ends the wait";
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(nested_calls, 0);
    EXPECT_FALSE(nested_wait_ended_early);

    // Another thread's wait knows nothing of this thread's hook.
    bool other_ended_early = true;
    // Joined at once, so the result is written before it is read. The hook count stays at 3, which
    // shows that the hook belongs to one thread.
    std::thread([&] {
        other_ended_early = vorlanelasers::wait_unless_signalled(Millis(30.0), vorlanelasers::signal_count());
    }).join();
    EXPECT_FALSE(other_ended_early);
    EXPECT_EQ(calls, 3);

    // Removed, the wait only sleeps again.
    vorlanelasers::set_wait_hook(previous);
    EXPECT_FALSE(vorlanelasers::wait_unless_signalled(Millis(30.0), vorlanelasers::signal_count()));
    EXPECT_EQ(calls, 3);
}
