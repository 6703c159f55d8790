// A termination signal while the GUI thread is inside an anti-hysteresis ramp. The window's
// handlers are in place (they replace the library's), and the event loop does not watch their
// pipe during the ramp's pauses (no socket notifier runs there), so it sees the signal only once
// the ramp returns: the ramp must still end at its next pause and the link run its close
// sequence, before the window closes.
//
// One test in its own executable: the handlers are installed once per process, and a second
// signal ends the process at once.
#include <chrono>
#include <csignal>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include "app_rig.h"
#include "capture_handler.h"
#include "main_window.h"
#include "ramp_rig.h"
#include "tabs/tune/tune_widget.h"
#include "wire_traffic.h"

using namespace std::chrono_literals;

namespace apptest {
namespace {

// Eleven steps with a pause of three seconds after each but the last (30 s in all, within the
// bound a file may give).
const std::vector<double> SLOW_RAMP_STEPS = {35.0, 30.0, 25.0, 20.0, 15.0, 10.0, 5.0, 4.0, 3.0, 2.0, 0.0};

class RampSignalTest : public AppTest {};

TEST_F(RampSignalTest, TerminationDuringARampEndsItAtItsNextPauseAndClosesTheLink) {
    QTemporaryDir dir;
    const std::string table = (dir.path() + "/slow_ramp.csv").toStdString();
    std::ofstream(table) << ramp_table(SLOW_RAMP_STEPS, 3000.0);

    MainWindow window;
    MainWidget& main = *window.main_widget();
    PhaseWritePort* port = nullptr;
    const auto board = connect_with_phase_write_port(main, &port);
    // The application's handlers, as at start; the link above was opened on this thread and
    // installed the library's, which these replace (in the program the link is opened by the
    // connection worker and installs none).
    quit_on_signals(*qApp);

    std::shared_ptr<vorlane_board::VirtualBoard> unused;
    run_steps(main, {Step::TurnOn}, unused);
    load_calibration(main, table);
    main.tabs()->setCurrentWidget(main.tune_page());
    auto* tune = dynamic_cast<TuneWidget*>(main.tune_page());
    ASSERT_NE(tune, nullptr);
    ASSERT_TRUE(window.isVisible());

    vltest::ScopedCapture capture;
    board->clear_trace();
    port->after_phase_writes(1, [] { std::raise(SIGTERM); });
    testing::internal::CaptureStderr();  // the ramp's error, written by the event guard
    tune->anti_hyst_button()->click();
    const std::string guard_output = testing::internal::GetCapturedStderr();

    const auto trace = board->trace();
    EXPECT_EQ(phase_writes(trace), 1) << "the ramp's eleven steps end at the pause after the first";
    EXPECT_EQ(vltest::last_lines(trace, 4), vltest::CLOSE_SEQUENCE);
    EXPECT_THAT(capture->messages(vorlanelasers::log::Level::error),
                testing::Contains("Received signal SIGTERM (15):closing connection"));
    EXPECT_THAT(guard_output, testing::HasSubstr("is not open")) << "the ramp stops with the closed link's error";

    // The event loop now sees the signal and closes the window, as closing it by hand does.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 5000));
    EXPECT_THAT(capture->messages(vorlanelasers::log::Level::info),
                testing::Contains("Received signal SIGTERM (15): closing the application"));
}

}  // namespace
}  // namespace apptest
