// The window during an anti-hysteresis ramp run on the GUI thread: its pauses let the window be
// repainted and closed, while nothing else reaches the laser between the ramp's steps (input is
// dropped; timers, sockets and laser-bound posted work wait); closing the window stops the ramp
// at its pause and the window then closes as it always does.
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include "app_rig.h"
#include "capture_handler.h"
#include "main_window.h"
#include "paint_counter.h"
#include "ramp_rig.h"
#include "support/backend.h"
#include "support/laser_wait.h"
#include "tabs/tune/tune_widget.h"
#include "widget_kit/slider_control_flexible_range.h"
#include "widget_kit/vl_line_edit.h"
#include "wire_traffic.h"

namespace apptest {
namespace {

class RampWindowTest : public AppTest {
protected:
    // A connected laser, switched on, the table loaded and the Tune tab shown.
    TuneWidget* start(const std::vector<double>& steps, double interval_ms) {
        const std::string table = (dir_.path() + "/ramp.csv").toStdString();
        std::ofstream(table) << ramp_table(steps, interval_ms);
        MainWidget& main = *window.main_widget();
        board = connect_with_phase_write_port(main, &port);
        std::shared_ptr<vorlane_board::VirtualBoard> unused;
        run_steps(main, {Step::TurnOn}, unused);
        load_calibration(main, table);
        main.tabs()->setCurrentWidget(main.tune_page());
        board->clear_trace();
        return dynamic_cast<TuneWidget*>(main.tune_page());
    }

    RootHandlersRestored handlers_;
    QTemporaryDir dir_;
    MainWindow window;
    std::shared_ptr<vorlane_board::VirtualBoard> board;
    PhaseWritePort* port = nullptr;
};

TEST_F(RampWindowTest, ClosingTheWindowStopsTheRampAtItsPauseThenTheWindowClosesAndTheLaserIsDropped) {
    // Eleven steps, 30 s of pauses in all.
    TuneWidget* tune = start({35.0, 30.0, 25.0, 20.0, 15.0, 10.0, 5.0, 4.0, 3.0, 2.0, 0.0}, 3000.0);
    ASSERT_NE(tune, nullptr);
    ASSERT_NE(window.windowHandle(), nullptr);

    vltest::ScopedCapture capture;
    // The window manager's close request, as it reaches the window while the first pause runs.
    port->after_phase_writes(1, [this] { QCoreApplication::postEvent(window.windowHandle(), new QCloseEvent); });
    testing::internal::CaptureStderr();  // the stopped ramp's error, written by the event guard
    tune->anti_hyst_button()->click();
    const std::string guard_output = testing::internal::GetCapturedStderr();

    EXPECT_EQ(phase_writes(board->trace()), 1) << "the ramp's eleven steps end at the pause after the first";
    const std::string stopped = "Anti-hysteresis ramp stopped after step 1 of 11 on request";
    EXPECT_THAT(capture->messages(vorlanelasers::log::Level::info),
                testing::Contains("Window closed during an anti-hysteresis ramp: stopping the ramp"));
    EXPECT_THAT(capture->messages(vorlanelasers::log::Level::error), testing::Contains(stopped))
        << "the operator sees that the ramp did not finish";
    EXPECT_THAT(guard_output, testing::HasSubstr(stopped));
    EXPECT_TRUE(backend::has_laser()) << "the laser outlives the ramp that used it";

    // The close the window put off now happens, as closing it by hand does at any other time.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window.isVisible(); }, 5000));
    // The program drops the laser once its event loop has ended: the link's close sequence.
    const auto before_drop = board->trace();
    EXPECT_NE(vltest::last_lines(before_drop, 4), vltest::CLOSE_SEQUENCE);
    backend::reset_laser();
    EXPECT_EQ(vltest::last_lines(board->trace(), 4), vltest::CLOSE_SEQUENCE);
}

TEST_F(RampWindowTest, PausesRepaintTheWindowButNothingElseReachesTheLaserUntilTheRampEnds) {
    TuneWidget* tune = start({35.0, 10.0, 0.0}, 300.0);
    ASSERT_NE(tune, nullptr);
    QPushButton* button = tune->anti_hyst_button();
    PaintCounter paints;
    // A peer's socket (remote control, the signal pipe): made readable during the first pause.
    int pipe_fds[2] = {-1, -1};
    ASSERT_EQ(::pipe(pipe_fds), 0);
    QSocketNotifier notifier(pipe_fds[0], QSocketNotifier::Read);

    // Phase writes the board had taken when each of these ran; -1: not run yet.
    long timer_saw = -1;
    long posted_saw = -1;
    long parked_saw = -1;
    long socket_saw = -1;
    bool posted_in_pause = false;
    Qt::CursorShape cursor_at_third_step = Qt::ArrowCursor;
    int paints_when_posted = 0;
    int paints_at_second_step = 0;
    QObject::connect(&notifier, &QSocketNotifier::activated, [&] {
        char byte = 0;
        [[maybe_unused]] const auto n = ::read(pipe_fds[0], &byte, 1);
        socket_saw = phase_writes(board->trace());
    });
    // A timer due during the first pause (the manual tab's read-back is one).
    QTimer::singleShot(1, &window, [&] { timer_saw = phase_writes(board->trace()); });
    // A wavelength typed but not yet confirmed: the field commits it when it loses the focus.
    VL_LineEdit* wavelength = tune->absolute_control()->lineEdit();
    wavelength->setText("1564.990");
    port->after_phase_writes(1, [&] {
        // The operator clicks the ramp's button again and presses Space on it (each would start
        // a second ramp), a peer writes: all of it arrives while the first pause runs.
        const QPoint centre = button->rect().center();
        const QPoint global = button->mapToGlobal(centre);
        QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonPress, centre, global, Qt::LeftButton,
                                                            Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(button, new QMouseEvent(QEvent::MouseButtonRelease, centre, global, Qt::LeftButton,
                                                            Qt::NoButton, Qt::NoModifier));
        button->setFocus();
        QCoreApplication::postEvent(button, new QKeyEvent(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " "));
        QCoreApplication::postEvent(button, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " "));
        // The operator switches to another window: the typed field loses the focus.
        QCoreApplication::postEvent(wavelength, new QFocusEvent(QEvent::FocusOut, Qt::ActiveWindowFocusReason));
        [[maybe_unused]] const auto n = ::write(pipe_fds[1], "x", 1);
        // Posted during the first step: runs in the pause after it.
        QMetaObject::invokeMethod(
            &window,
            [&] {
                posted_in_pause = laser_wait::in_pause();
                posted_saw = phase_writes(board->trace());
                paints_when_posted = paints.within(tune);
                tune->update();
                laser_wait::when_free([&] { parked_saw = phase_writes(board->trace()); });
            },
            Qt::QueuedConnection);
        port->after_phase_writes(1, [&] {
            paints_at_second_step = paints.within(tune);
            // After a pause of 300 ms the window shows why it takes no clicks.
            port->after_phase_writes(1, [&] {
                const QCursor* cursor = QGuiApplication::overrideCursor();
                cursor_at_third_step = cursor != nullptr ? cursor->shape() : Qt::ArrowCursor;
            });
        });
    });
    button->click();

    // The ramp's read of the present phase and its three steps, nothing else.
    EXPECT_EQ(board->trace().size(), 4U) << testing::PrintToString(board->trace());
    EXPECT_EQ(phase_writes(board->trace()), 3) << "one ramp ran to its end, and no second one";
    EXPECT_TRUE(posted_in_pause);
    EXPECT_EQ(cursor_at_third_step, Qt::BusyCursor) << "the window says why it takes no clicks";
    EXPECT_EQ(posted_saw, 1);
    EXPECT_GT(paints_at_second_step, paints_when_posted) << "the tab repainted during the first pause";
    EXPECT_EQ(timer_saw, -1) << "no timer ran during the ramp";
    EXPECT_EQ(socket_saw, -1) << "no socket was served during the ramp";
    EXPECT_EQ(parked_saw, -1) << "parked work waits for the ramp's end";

    // Held back, not lost: the timer, the socket and the parked work run once the ramp is over;
    // the dropped click, key and focus change start nothing.
    EXPECT_TRUE(QTest::qWaitFor([&] { return timer_saw != -1 && parked_saw != -1 && socket_saw != -1; }, 5000));
    EXPECT_EQ(timer_saw, 3);
    EXPECT_EQ(parked_saw, 3);
    EXPECT_EQ(socket_saw, 3);
    EXPECT_EQ(board->trace().size(), 4U) << testing::PrintToString(board->trace());
    EXPECT_FALSE(laser_wait::in_pause());
    EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr) << "the busy cursor goes with the ramp";
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

}  // namespace
}  // namespace apptest
