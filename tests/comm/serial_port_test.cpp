// The link on a real serial port (QSerialPort) over a pseudo-terminal: rates reach the line,
// time-outs return what has arrived, and a link opened by a worker thread is usable from the
// main thread without Qt complaining about thread affinity.

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "comm/qt_serial_io.h"
#include "pty_responder.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/exceptions/errors.h"

using namespace std::chrono_literals;
using testing::ElementsAre;
using vltest::PtyResponder;
using vorlanelasers::Communication;

namespace {

// Every message Qt prints (warnings about socket notifiers and threads among them).
std::mutex g_qt_mutex;
// Read and written only with g_qt_mutex held, because Qt calls the message handler on whichever
// thread logs, including the workers below.
std::vector<std::string> g_qt_messages;

// Replaces Qt's own output once main() installs it, so a warning is stored for the tests and not
// printed.
void collect_qt_message(QtMsgType, const QMessageLogContext&, const QString& text) {
    std::lock_guard lock(g_qt_mutex);
    g_qt_messages.push_back(text.toStdString());
}

// Returns and empties the list in one locked step. A call at the start of a test discards older
// messages, so the call at its end sees only what that test caused.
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
        // An empty answer is returned as an empty string, not raised as an error.
        EXPECT_EQ(link.query("*IDN?"), "");
        EXPECT_EQ(link.baudrate(), 460800);
        link.close_connection();
        EXPECT_FALSE(link.is_open());
    }
    // Eight lines: two from opening, one for each of the two queries above, and four from the
    // close sequence, which ends by asking for 57600 again.
    EXPECT_THAT(board.lines_when(8), ElementsAre("SYST:COMM:PFX 1", "SYST:SER:BAUD 460800", "*IDN?", "SYST:SER:BAUD?",
                                           "SYST:COMM:PFX 1", "DRV:CYC:ABRT", "SYST:STAT 0", "SYST:SER:BAUD 57600"));
    EXPECT_TRUE(take_qt_messages().empty());
}

TEST(SerialPort, MissingPortRaisesTheLinkError) {
    // The exception comes from the constructor, so no half-open link object is left behind.
    EXPECT_THROW(Communication("/dev/vorlane-no-such-port"), vorlanelasers::SerialLinkError);
}

TEST(SerialPort, ReadReturnsWhatArrivedWhenTheTimeOutEnds) {
    PtyResponder board({"HALF"});
    vorlanelasers::comm::QtSerialIo io(board.path());
    io.open(57600);
    io.write("HALF\r\n");
    // Sent without a line end, so the read below can finish only by running out its 100 ms and
    // then hands over the partial text.
    board.send("0 12");
    EXPECT_EQ(io.read_line(100ms), "0 12");
    // Two lines arrive together; the first read must stop after the first line end and keep the
    // rest for the second. The line end stays in the result.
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
    vorlanelasers::comm::QtSerialIo io(board.path());
    io.open(57600);
    io.write("X\r\n");
    board.send("0 stale\r\n");
    // Wait until the stale line has reached the port, then reopen.
    ASSERT_EQ(io.read_line(1000ms).substr(0, 1), "0");
    // Never read before the port is closed, so the empty read after reopening shows that it was
    // dropped.
    board.send("0 stale again\r\n");
    io.close();
    io.open(460800);
    EXPECT_EQ(io.baudrate(), 460800);
    EXPECT_EQ(board.line_rate(), 460800);
    EXPECT_EQ(io.read_line(50ms), "");
}

enum class WorkerKind { StdThread, QThread };

void PrintTo(WorkerKind kind, std::ostream* os) { *os << (kind == WorkerKind::StdThread ? "StdThread" : "QThread"); }

class LinkOpenedOnWorker : public testing::TestWithParam<WorkerKind> {};

TEST_P(LinkOpenedOnWorker, IsUsableFromTheMainThread) {
    PtyResponder board;
    take_qt_messages();
    // Taken before the worker starts; inside the lambda the same call would return the worker's
    // own thread.
    QThread* main_thread = QThread::currentThread();
    std::unique_ptr<Communication> link;
    std::string worker_error;
    // Writes to the locals by reference, which works because the test waits for the worker before
    // reading them. Exceptions are caught here since one that leaves a std::thread function ends
    // the whole program.
    const auto work = [&] {
        try {
            link = std::make_unique<Communication>(board.path());
            link->query("*IDN?");
            // Has to run on the worker: Qt lets an object be moved only from the thread it
            // currently belongs to.
            link->move_to_thread(main_thread);
        } catch (const std::exception& e) {
            worker_error = e.what();
        }
    };
    if (GetParam() == WorkerKind::StdThread) {
        std::thread worker(work);
        worker.join();
    } else {
        // QThread::create returns a thread that is not yet started and belongs to the caller.
        std::unique_ptr<QThread> worker(QThread::create(work));
        worker->start();
        ASSERT_TRUE(worker->wait(10000));
    }
    // Checked before the pointer, so a failed opening shows its message and not just a null link.
    ASSERT_EQ(worker_error, "");
    ASSERT_TRUE(link);

    EXPECT_EQ(link->query("SYST:STAT?"), "");
    EXPECT_EQ(link->baudrate(), 460800);
    // Let the main thread's event loop see the port's notifiers as well.
    QCoreApplication::processEvents();
    // The link was not closed explicitly, so its destructor sends the close sequence, now from the
    // main thread.
    link.reset();

    // Nine lines: two from opening and "*IDN?" on the worker, two queries from the main thread,
    // four from closing.
    EXPECT_THAT(board.lines_when(9), ElementsAre("SYST:COMM:PFX 1", "SYST:SER:BAUD 460800", "*IDN?", "SYST:STAT?",
                                           "SYST:SER:BAUD?", "SYST:COMM:PFX 1", "DRV:CYC:ABRT", "SYST:STAT 0",
                                           "SYST:SER:BAUD 57600"));
    EXPECT_THAT(take_qt_messages(), testing::IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(SerialPort, LinkOpenedOnWorker, testing::Values(WorkerKind::StdThread, WorkerKind::QThread),
                         [](const auto& info) { return info.param == WorkerKind::StdThread ? "StdThread" : "QThread"; });

}  // namespace

// GoogleTest goes first to take its own flags out of argv. The handler is installed before the
// application object so that messages from its construction are collected too, and that object
// must exist before the tests process events.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    qInstallMessageHandler(collect_qt_message);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
