// A termination signal while the GUI thread is inside an anti-hysteresis ramp. The window's
// handlers are in place (they replace the library's), so the event loop cannot see the signal
// until the ramp returns: the ramp must still end at its next pause and the link run its close
// sequence, before the window closes.
//
// One test in its own executable: the handlers are installed once per process, and a second
// signal ends the process at once.
#include <algorithm>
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
#include "side_bar/side_bar_widget.h"
#include "support/backend.h"
#include "tabs/tune/tune_widget.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/serial_io.h"
#include "wire_traffic.h"

using namespace std::chrono_literals;

namespace apptest {
namespace {

// The port of the in-process board, raising a signal in the middle of a write once the board
// has taken a chosen number of phase writes: the operator's Ctrl-C or a `kill` arriving while
// the ramp runs, at a point the test chooses instead of a moment it must wait for.
class SignallingPort : public vorlanelasers::SerialIo {
public:
    SignallingPort(std::shared_ptr<vorlane_board::VirtualBoard> board, int signal)
        : inner_(std::move(board)), signal_(signal) {}

    void raise_after_phase_writes(int count) { phase_writes_left_ = count; }

    void open(int baudrate) override { inner_.open(baudrate); }
    void close() override { inner_.close(); }
    bool is_open() const override { return inner_.is_open(); }
    int baudrate() const override { return inner_.baudrate(); }
    void write(const std::string& bytes) override {
        inner_.write(bytes);
        if (phase_writes_left_ > 0 && bytes.rfind("DRV:D 0 ", 0) == 0 && --phase_writes_left_ == 0) {
            std::raise(signal_);
        }
    }
    std::string read_line(std::chrono::milliseconds timeout) override { return inner_.read_line(timeout); }
    void set_lost_handler(LostHandler handler) override { inner_.set_lost_handler(std::move(handler)); }

private:
    vorlane_board::InProcessPort inner_;
    int signal_;
    int phase_writes_left_ = 0;
};

// A table whose ramp has eleven steps of three seconds (30 s in all, within the bound a file
// may give); no mode-hop rows, so a tune move itself runs no ramp.
constexpr const char* SLOW_RAMP_TABLE =
    "[default_settings]\n"
    "laser_model = talven\n"
    "tune_diode_current = 250.0\n"
    "tune_tec_target = 24.5\n"
    "tune_method = file\n"
    "anti_hyst_phase_v_squared = [35.0, 30.0, 25.0, 20.0, 15.0, 10.0, 5.0, 4.0, 3.0, 2.0, 0.0]\n"
    "anti_hyst_interval = [3000.0]\n"
    "sweep_diode_current = 260.0\n"
    "sweep_tec_target = 24.5\n"
    "sweep_interval = 200\n"
    "[look_up_table]\n"
    "1.20;3.40;2.20;0.50;1565.000;0\n"
    "1.10;3.50;2.30;0.60;1564.995;0\n"
    "1.30;3.30;2.15;0.55;1564.985;0\n";

class RampSignalTest : public AppTest {};

TEST_F(RampSignalTest, TerminationDuringARampEndsItAtItsNextPauseAndClosesTheLink) {
    QTemporaryDir dir;
    const std::string table = (dir.path() + "/slow_ramp.csv").toStdString();
    std::ofstream(table) << SLOW_RAMP_TABLE;

    MainWindow window;
    MainWidget& main = *window.main_widget();
    auto board = std::make_shared<vorlane_board::VirtualBoard>();
    auto io = std::make_unique<SignallingPort>(board, SIGTERM);
    SignallingPort* port = io.get();
    backend::set_laser(std::make_shared<vorlanelasers::Laser>(
        std::make_unique<vorlanelasers::Communication>("virtual", std::move(io), 50ms)));
    main.side_bar()->connection_widget()->_on_connection_finished(true);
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
    port->raise_after_phase_writes(1);
    testing::internal::CaptureStderr();  // the ramp's error, written by the event guard
    tune->anti_hyst_button()->click();
    const std::string guard_output = testing::internal::GetCapturedStderr();

    const auto trace = board->trace();
    const auto phase_writes = std::count_if(trace.begin(), trace.end(),
                                            [](const std::string& line) { return line.rfind("DRV:D 0 ", 0) == 0; });
    EXPECT_EQ(phase_writes, 1) << "the ramp's eleven steps end at the pause after the first";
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
