// `vorlanectl serve` end to end: the executable against vorlane-board-sim on a pseudo-terminal,
// a client over loopback, and the stop by signal.

#include <csignal>
#include <string>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "cli_runner.h"
#include "vorlane_board/board_process.h"

using vorlane_board::BoardProcess;
using namespace vltest;

namespace {

// Starts the executable as a child process next to a simulated board, talks to it over TCP and
// then judges it by its exit status, its stderr and the lines the board received. The "listening
// on" line must be read before a client connects, because it tells that the server is ready and
// which port it got. Each board is declared before the session that uses it, so it is destroyed
// after it and its trace can still be read once the session has ended.
const std::string TALVEN_EXAMPLE = VL_EXAMPLES_DIR "/calibration/talven_example.csv";

// A blocking loopback client: one line out, one line back.
class LineClient {
public:
    explicit LineClient(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A failed connect does not throw; it is only recorded, so a test has to check connected()
        // before it queries.
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        // Limits each read to ten seconds, so a server that never answers fails the test instead
        // of hanging it.
        timeval timeout{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~LineClient() { ::close(fd_); }
    bool connected() const { return connected_; }
    // Reads one byte at a time up to the newline, so nothing of a later reply is consumed. On a
    // time-out or a closed connection it returns whatever had arrived, possibly an empty string.
    std::string query(const std::string& line) {
        const std::string text = line + "\n";
        if (::write(fd_, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "<write failed>";
        std::string reply;
        char c = 0;
        while (::read(fd_, &c, 1) == 1 && c != '\n') reply += c;
        return reply;
    }

private:
    int fd_;
    bool connected_ = false;
};

// SIGINT or SIGTERM ends serve: clients go, the link runs its close sequence, status 0.
TEST(VorlanectlServe, AnswersAClientAndSignalRunsTheCloseSequence) {
    for (const int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        BoardProcess board({"--calibration", TALVEN_EXAMPLE});
        // Port 0 lets the system choose a free port, so test runs do not collide.
        CliSession serve({"--port", board.port(), "--calibration", TALVEN_EXAMPLE, "--listen", "127.0.0.1:0", "serve"});
        const std::string listening = serve.read_line();
        ASSERT_THAT(listening, testing::StartsWith("listening on 127.0.0.1:")) << serve.err();
        const int port = std::stoi(listening.substr(listening.rfind(':') + 1));
        {
            // The client stays connected until serve has exited. If it left first, the log would
            // not show "left: server closed", which is checked below.
            LineClient client(port);
            ASSERT_TRUE(client.connected());
            EXPECT_EQ(client.query("*IDN?"), "Vorlane,TALVEN,VB000001,vorlanectl 0.1.0");
            // WAV? has no path of its own and continues under TUNE from the unit before it; the
            // leading colon then returns to the root for SYST. The two query replies come back in
            // one line, joined by a semicolon.
            EXPECT_EQ(client.query("SYST:STAT ON;MODE TUNE;TUNE:WAV 1564.99;WAV?;:SYST:STAT?"), "1564.99;1");
            serve.signal(signal);
            EXPECT_EQ(serve.wait_exit(std::chrono::seconds(10)), 0) << serve.err();
        }
        const auto trace = trace_after_close(board);
        EXPECT_EQ(last_lines(trace, CLOSE_SEQUENCE.size()), CLOSE_SEQUENCE);
        EXPECT_THAT(serve.err(), testing::HasSubstr(signal == SIGTERM ? "stopped by SIGTERM; the link was closed"
                                                                      : "stopped by SIGINT; the link was closed"));
        EXPECT_THAT(serve.err(), testing::HasSubstr("left: server closed"));
    }
}

TEST(VorlanectlServe, WrongListenAddressOrBusyPortDoesNotStart) {
    BoardProcess board;
    const CliRun bad = vorlanectl({"--port", board.port(), "--listen", "localhost5025", "serve"});
    EXPECT_EQ(bad.status, 2);
    EXPECT_THAT(bad.err, testing::HasSubstr("--listen needs ADDRESS:PORT"));

    CliSession first({"--port", board.port(), "--listen", "127.0.0.1:0", "serve"});
    const std::string listening = first.read_line();
    ASSERT_THAT(listening, testing::StartsWith("listening on 127.0.0.1:")) << first.err();
    // A board of its own, so that the listen address is the only thing the two sessions compete
    // for.
    BoardProcess second_board;
    // "listening on " is 13 characters long, so substr(13) leaves the address and port that the
    // first session holds.
    const CliRun busy = vorlanectl({"--port", second_board.port(), "--listen", listening.substr(13), "serve"});
    EXPECT_EQ(busy.status, 2);
    EXPECT_THAT(busy.err, testing::HasSubstr("cannot listen on " + listening.substr(13)));
    // The laser it had connected was closed again.
    EXPECT_EQ(last_lines(trace_after_close(second_board), CLOSE_SEQUENCE.size()), CLOSE_SEQUENCE);
    first.signal(SIGTERM);
    // The first session must still be running and end normally, so the refused second one did not
    // disturb it.
    EXPECT_EQ(first.wait_exit(std::chrono::seconds(10)), 0);
}

}  // namespace
