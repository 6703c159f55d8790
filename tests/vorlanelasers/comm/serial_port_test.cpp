// The link on a real serial port (QSerialPort) over a pseudo-terminal: rates reach the line,
// time-outs return what has arrived, and a link opened by a worker thread is usable from the
// main thread without Qt complaining about thread affinity.

#include <chrono>
#include <csignal>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <optional>

#include <pthread.h>

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "event_loop_wakeups.h"
#include "pty_responder.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/log.h"
#include "vorlanelasers/serial_io.h"
#include "capture_handler.h"

using namespace std::chrono_literals;
using testing::ElementsAre;
using vltest::PtyResponder;
using vorlanelasers::Communication;

namespace {

// Every message Qt prints (warnings about socket notifiers and threads among them).
std::mutex g_qt_mutex;
std::vector<std::string> g_qt_messages;

void collect_qt_message(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard lock(g_qt_mutex);
    g_qt_messages.push_back(text.toStdString());
}

std::vector<std::string> take_qt_messages() {
    std::lock_guard lock(g_qt_mutex);
    return std::exchange(g_qt_messages, {});
}

TEST(SerialPort, OpensAtTheStartRateAndMovesTheLineToTheFastRate) {
    PtyResponder board;
    take_qt_messages();
    {
        Communication link(board.path());
        EXPECT_EQ(board.line_rate(), 460800);
        EXPECT_EQ(link.query("*IDN?"), "");
        EXPECT_EQ(link.baudrate(), 460800);
        link.close_connection();
        EXPECT_FALSE(link.is_open());
    }
    EXPECT_THAT(board.lines_when(8), ElementsAre("SYST:COMM:PFX 1", "SYST:SER:BAUD 460800", "*IDN?", "SYST:SER:BAUD?",
                                           "SYST:COMM:PFX 1", "DRV:CYC:ABRT", "SYST:STAT 0", "SYST:SER:BAUD 57600"));
    EXPECT_TRUE(take_qt_messages().empty());
}

TEST(SerialPort, MissingPortRaisesTheLinkError) {
    EXPECT_THROW(Communication("/dev/vorlane-no-such-port"), vorlanelasers::SerialLinkError);
}

TEST(SerialPort, ReadReturnsWhatArrivedWhenTheTimeOutEnds) {
    PtyResponder board({"HALF"});
    const auto port = vorlanelasers::make_serial_port(board.path());
    vorlanelasers::SerialIo& io = *port;
    io.open(57600);
    io.write("HALF\r\n");
    board.send("0 12");
    EXPECT_EQ(io.read_line(100ms), "0 12");
    board.send("0 1\r\n0 2\r\n");
    EXPECT_EQ(io.read_line(1000ms), "0 1\r\n");
    EXPECT_EQ(io.read_line(1000ms), "0 2\r\n");
    EXPECT_EQ(io.read_line(50ms), "");
    io.close();
    EXPECT_FALSE(io.is_open());
    EXPECT_THROW(io.write("X\r\n"), vorlanelasers::SerialLinkError);
}

TEST(SerialPort, ReopeningDropsBytesThatArrivedBefore) {
    PtyResponder board({"X"});
    const auto port = vorlanelasers::make_serial_port(board.path());
    vorlanelasers::SerialIo& io = *port;
    io.open(57600);
    io.write("X\r\n");
    board.send("0 stale\r\n");
    // Wait until the stale line has reached the port, then reopen.
    ASSERT_EQ(io.read_line(1000ms).substr(0, 1), "0");
    board.send("0 stale again\r\n");
    io.close();
    io.open(460800);
    EXPECT_EQ(io.baudrate(), 460800);
    EXPECT_EQ(board.line_rate(), 460800);
    EXPECT_EQ(io.read_line(50ms), "");
}

// Closing must not put the terminal's original settings back: the board follows the link's
// rate, so the line keeps the rate the link set last (QSerialPort on its own restores).
struct LastRateCase {
    const char* name;
    std::optional<int> switched_to;  // a rate change before the close
    bool close_explicitly;           // close_connection() or just destruction
    int expected;
};

void PrintTo(const LastRateCase& c, std::ostream* os) { *os << c.name; }

class ClosingKeepsTheLineRate : public testing::TestWithParam<LastRateCase> {};

TEST_P(ClosingKeepsTheLineRate, LineRateIsTheLinksLast) {
    const LastRateCase& c = GetParam();
    PtyResponder board;
    ASSERT_NE(board.line_rate(), c.expected);
    {
        Communication link(board.path());
        if (c.switched_to) link.set_baudrate(*c.switched_to);
        if (c.close_explicitly) link.close_connection();
    }
    EXPECT_EQ(board.line_rate(), c.expected);
    EXPECT_EQ(board.lines_when(6).back(), "SYST:SER:BAUD 57600");
}

INSTANTIATE_TEST_SUITE_P(SerialPort, ClosingKeepsTheLineRate,
                         testing::Values(LastRateCase{"Closed", std::nullopt, true, 460800},
                                         LastRateCase{"Destroyed", std::nullopt, false, 460800},
                                         LastRateCase{"ClosedAfterSwitch", 115200, true, 115200}),
                         [](const auto& info) { return std::string(info.param.name); });

// Runs the event loop until the condition holds or the time is up; true when it holds.
template <typename Condition>
bool run_events_until(Condition condition, int timeout_ms) {
    QDeadlineTimer deadline(timeout_ms);
    while (!condition()) {
        if (deadline.hasExpired()) return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// The far end goes away while the link is idle: the port notices from the event loop, the
// link logs the loss and releases the port, and the event loop does not spin on the dead line.
TEST(SerialPort, HungUpLineIsReleasedAndReportedWithoutSpinning) {
    PtyResponder board;
    Communication link(board.path());
    std::vector<std::string> reasons;
    link.set_link_lost_handler([&](const std::string& reason) { reasons.push_back(reason); });
    vltest::ScopedCapture capture;

    board.hang_up();
    ASSERT_TRUE(run_events_until([&] { return !reasons.empty(); }, 5000));
    ASSERT_THAT(reasons, ElementsAre("port " + board.path() + " hung up"));
    EXPECT_TRUE(link.lost());
    EXPECT_FALSE(link.is_open());
    EXPECT_THAT(capture->messages(vorlanelasers::log::Level::error),
                testing::Contains("Connection to the laser lost: port " + board.path() + " hung up"));

    // Idle afterwards: the event loop does not spin on the dead line.
    EXPECT_LT(vltest::wakeups_while_idle(300ms), 50);
    // Released: closing sends nothing and raises nothing.
    EXPECT_NO_THROW(link.close_connection());
    EXPECT_THAT(reasons, testing::SizeIs(1));
}

// The far end goes away in the middle of an exchange: the exchange fails at once with a link
// error, and the loss is reported once the event loop runs.
TEST(SerialPort, LineHungUpDuringAnExchangeFailsItAndIsReported) {
    PtyResponder board({"*IDN?"});
    Communication link(board.path());
    bool lost = false;
    link.set_link_lost_handler([&](const std::string&) { lost = true; });
    board.lines_when(2);
    std::thread far_end([&] {
        board.lines_when(3);
        board.hang_up();
    });
    EXPECT_THROW(link.query("*IDN?"), vorlanelasers::SerialLinkError);
    far_end.join();
    EXPECT_TRUE(run_events_until([&] { return lost; }, 5000));
    EXPECT_FALSE(link.is_open());
}

// Ctrl-C while the link waits for a reply: the wait ends within milliseconds whichever thread
// takes the signal, the link is not taken for lost, and the reply that the board sends late is
// not mistaken for the answer to the first command of the close sequence.
enum class SignalTaker { WaitingThread, OtherThread };

void PrintTo(SignalTaker taker, std::ostream* os) {
    *os << (taker == SignalTaker::WaitingThread ? "WaitingThread" : "OtherThread");
}

class SignalDuringAReplyWait : public testing::TestWithParam<SignalTaker> {};

TEST_P(SignalDuringAReplyWait, EndsItAtOnceAndTheLinkStillClosesInOrder) {
    PtyResponder board({"DRV:CYC:GW? 0"});
    Communication link(board.path());
    bool lost = false;
    link.set_link_lost_handler([&](const std::string&) { lost = true; });
    const std::size_t handshake = board.lines_when(2).size();
    const pthread_t waiting = ::pthread_self();
    std::chrono::steady_clock::time_point signalled;
    std::thread far_end([&] {
        board.lines_when(handshake + 1);
        signalled = std::chrono::steady_clock::now();
        if (GetParam() == SignalTaker::WaitingThread) {
            ::pthread_kill(waiting, SIGINT);
        } else {
            std::raise(SIGINT);
        }
    });
    EXPECT_THROW(link.query("DRV:CYC:GW? 0"), vorlanelasers::InterruptedError);
    const auto ended = std::chrono::steady_clock::now();
    far_end.join();
    // The reply time-out is a second; the wait looks for a signal every 10 ms.
    EXPECT_LT(ended - signalled, 300ms);
    EXPECT_TRUE(link.is_open());

    board.send("1 E004: late reply\r\n");
    EXPECT_NO_THROW(link.close_connection());
    EXPECT_FALSE(lost);
    EXPECT_FALSE(link.lost());
    EXPECT_THAT(board.lines_when(7), ElementsAre("SYST:COMM:PFX 1", "SYST:SER:BAUD 460800", "DRV:CYC:GW? 0",
                                                 "SYST:COMM:PFX 1", "DRV:CYC:ABRT", "SYST:STAT 0",
                                                 "SYST:SER:BAUD 57600"));
}

INSTANTIATE_TEST_SUITE_P(SerialPort, SignalDuringAReplyWait,
                         testing::Values(SignalTaker::WaitingThread, SignalTaker::OtherThread),
                         [](const auto& info) {
                             return info.param == SignalTaker::WaitingThread ? "WaitingThread" : "OtherThread";
                         });

enum class WorkerKind { StdThread, QThread };

void PrintTo(WorkerKind kind, std::ostream* os) { *os << (kind == WorkerKind::StdThread ? "StdThread" : "QThread"); }

class LinkOpenedOnWorker : public testing::TestWithParam<WorkerKind> {};

TEST_P(LinkOpenedOnWorker, IsUsableFromTheMainThread) {
    PtyResponder board;
    take_qt_messages();
    QThread* main_thread = QThread::currentThread();
    std::unique_ptr<Communication> link;
    std::string worker_error;
    const auto work = [&] {
        try {
            link = std::make_unique<Communication>(board.path());
            link->query("*IDN?");
            link->move_to_thread(main_thread);
        } catch (const std::exception& e) {
            worker_error = e.what();
        }
    };
    if (GetParam() == WorkerKind::StdThread) {
        std::thread worker(work);
        worker.join();
    } else {
        std::unique_ptr<QThread> worker(QThread::create(work));
        worker->start();
        ASSERT_TRUE(worker->wait(10000));
    }
    ASSERT_EQ(worker_error, "");
    ASSERT_TRUE(link);

    EXPECT_EQ(link->query("SYST:STAT?"), "");
    EXPECT_EQ(link->baudrate(), 460800);
    // Let the main thread's event loop see the port's notifiers as well.
    QCoreApplication::processEvents();
    link.reset();

    EXPECT_THAT(board.lines_when(9), ElementsAre("SYST:COMM:PFX 1", "SYST:SER:BAUD 460800", "*IDN?", "SYST:STAT?",
                                           "SYST:SER:BAUD?", "SYST:COMM:PFX 1", "DRV:CYC:ABRT", "SYST:STAT 0",
                                           "SYST:SER:BAUD 57600"));
    EXPECT_THAT(take_qt_messages(), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(SerialPort, LinkOpenedOnWorker, testing::Values(WorkerKind::StdThread, WorkerKind::QThread),
                         [](const auto& info) { return info.param == WorkerKind::StdThread ? "StdThread" : "QThread"; });

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    qInstallMessageHandler(collect_qt_message);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
