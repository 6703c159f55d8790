// What happens to open links when the process is interrupted or ends: SIGINT/SIGTERM close
// them in ordinary program context (never inside the handler), the exit hook closes links
// still open, and neither touches a link that was already destroyed.

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "wire_traffic.h"
#include "capture_handler.h"
#include "scripted_io.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/exceptions/errors.h"

using namespace std::chrono_literals;
using testing::ElementsAre;
using vltest::ScriptedLink;
using Level = vorlanelasers::log::Level;

namespace {

using vltest::CLOSE_SEQUENCE;

// Runs the main thread's event loop until the link is closed (or a generous limit passes).
bool events_until_closed(vorlanelasers::Communication& link) {
    QDeadlineTimer deadline(5000);
    while (link.is_open() && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    return !link.is_open();
}

TEST(SignalHandling, SignalClosesTheLinkAtItsNextOperation) {
    ScriptedLink s;
    vltest::ScopedCapture capture;
    std::raise(SIGINT);
    // Nothing ran inside the handler.
    EXPECT_TRUE(s.wire->lines.empty());
    EXPECT_THROW(s.link->query("SYST:STAT?"), vorlanelasers::SerialLinkError);
    EXPECT_EQ(s.wire->lines, CLOSE_SEQUENCE);
    EXPECT_THAT(capture->messages(Level::error),
                testing::Contains("Received signal SIGINT (2):closing connection"));
}

TEST(SignalHandling, EventLoopClosesIdleLinks) {
    ScriptedLink first;
    ScriptedLink second;
    vltest::ScopedCapture capture;
    std::raise(SIGTERM);
    ASSERT_TRUE(events_until_closed(*first.link));
    ASSERT_TRUE(events_until_closed(*second.link));
    EXPECT_EQ(first.wire->lines, CLOSE_SEQUENCE);
    EXPECT_EQ(second.wire->lines, CLOSE_SEQUENCE);
    EXPECT_THAT(capture->messages(Level::error),
                ElementsAre("Received signal SIGTERM (15):closing connection",
                            "Received signal SIGTERM (15):closing connection"));
}

TEST(SignalHandling, LinkOfAnotherThreadIsLeftToThatThread) {
    ScriptedLink mine;
    ScriptedLink theirs;
    QThread other;
    theirs.link->move_to_thread(&other);
    std::raise(SIGINT);
    ASSERT_TRUE(events_until_closed(*mine.link));
    EXPECT_TRUE(theirs.link->is_open());
    EXPECT_TRUE(theirs.wire->lines.empty());

    // The thread that uses the link notices the signal at its next call.
    theirs.link->move_to_thread(QThread::currentThread());
    EXPECT_THROW(theirs.link->query("SYST:STAT?"), vorlanelasers::SerialLinkError);
    EXPECT_EQ(theirs.wire->lines, CLOSE_SEQUENCE);
}

TEST(SignalHandling, DestroyedLinkIsNeverTouched) {
    auto gone = std::make_unique<ScriptedLink>();
    auto wire = gone->wire;
    gone.reset();
    ASSERT_EQ(wire->lines, CLOSE_SEQUENCE);
    wire->lines.clear();

    ScriptedLink alive;
    std::raise(SIGINT);
    ASSERT_TRUE(events_until_closed(*alive.link));
    EXPECT_TRUE(wire->lines.empty());
}

TEST(SignalHandling, LinkOpenedAfterTheSignalIsNotClosedByIt) {
    ScriptedLink early;
    std::raise(SIGINT);
    ASSERT_TRUE(events_until_closed(*early.link));
    ScriptedLink late;
    EXPECT_EQ(late.link->query("SYST:STAT?"), "");
    EXPECT_TRUE(late.link->is_open());
    EXPECT_THAT(late.wire->lines, ElementsAre("SYST:STAT?"));
}

// ---- Process end (each case runs in a child process) ------------------------------------------

class ExitHook : public testing::Test {
protected:
    std::filesystem::path trace_path() const {
        // Named after the parent process, which the child inherits through the environment.
        return std::filesystem::temp_directory_path() /
               (std::string("vl-exit-trace-") + std::getenv("VL_EXIT_TRACE_TAG") + "-" +
                testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::vector<std::string> trace() const {
        std::vector<std::string> lines;
        std::ifstream in(trace_path());
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::filesystem::remove(trace_path());
        return lines;
    }
};

// Kept reachable on purpose: the link must still be open when the process ends.
vorlanelasers::Communication* g_left_open = nullptr;

TEST_F(ExitHook, ClosesALinkStillOpenAtExit) {
    const auto path = trace_path();
    EXPECT_EXIT(
        {
            ScriptedLink s;
            s.wire->trace = std::fopen(path.c_str(), "w");
            g_left_open = s.link.release();
            std::exit(3);
        },
        testing::ExitedWithCode(3), "");
    EXPECT_EQ(trace(), CLOSE_SEQUENCE);
}

TEST_F(ExitHook, LeavesADestroyedLinkAlone) {
    const auto path = trace_path();
    EXPECT_EXIT(
        {
            auto s = std::make_unique<ScriptedLink>();
            s->wire->trace = std::fopen(path.c_str(), "w");
            s.reset();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(trace(), CLOSE_SEQUENCE);
}

TEST_F(ExitHook, ErrorsOfTheCloseAtExitAreSwallowed) {
    const auto path = trace_path();
    EXPECT_EXIT(
        {
            ScriptedLink s;
            s.wire->trace = std::fopen(path.c_str(), "w");
            s.wire->answer = [](const std::string&, int) { return std::string("1 E040: cycler fault\r\n"); };
            g_left_open = s.link.release();
            std::exit(4);
        },
        testing::ExitedWithCode(4), "");
    // Every step is still tried (the board refuses each one), and the process ends as asked.
    EXPECT_EQ(trace(), CLOSE_SEQUENCE);
}

TEST(SignalHandlingOffMainThread, LinkOpenedByAWorkerInstallsNoHandler) {
    EXPECT_EXIT(
        {
            std::unique_ptr<ScriptedLink> s;
            std::thread worker([&] { s = std::make_unique<ScriptedLink>(); });
            worker.join();
            std::raise(SIGTERM);
            std::exit(0);
        },
        testing::KilledBySignal(SIGTERM), "");
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Children re-run the binary instead of forking a process that has threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    ::setenv("VL_EXIT_TRACE_TAG", std::to_string(::getpid()).c_str(), 0);
    QCoreApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
