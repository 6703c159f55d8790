// End-to-end paths over a real pseudo-terminal: the connection worker against
// vorlane-board-sim, the GUI thread using the laser afterwards, and the close sequence.
#include <algorithm>
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDate>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include "wire_traffic.h"
#include "app_rig.h"
#include "backend.h"
#include "capture_handler.h"
#include "side_bar/side_bar_widget.h"
#include "tabs/serial/serial_command_widget.h"
#include "vorlane_board/board_process.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/log.h"

using namespace std::chrono_literals;
using vorlanelasers::log::Level;

namespace apptest {
namespace {

class PortEnvironment {
public:
    explicit PortEnvironment(const QString& port) : old_(qgetenv("VORLANE_EXTRA_PORTS")) {
        qputenv("VORLANE_EXTRA_PORTS", port.toLocal8Bit());
    }
    ~PortEnvironment() { qputenv("VORLANE_EXTRA_PORTS", old_); }

private:
    QByteArray old_;
};

void pick_port(ConnectionWidget* group, const QString& port) {
    const int index = group->port_list()->findText(port);
    ASSERT_GE(index, 0) << port.toStdString();
    group->port_list()->setCurrentIndex(index);
}


// Connect with the product's pauses, use the laser from the GUI thread, switch on, calibrate
// and disconnect.
TEST_F(AppTest, ConnectUseAndDisconnectOverPty) {
    vorlane_board::BoardProcess sim;
    const QString port = QString::fromStdString(sim.port());
    PortEnvironment env(port);
    MainWidget main;
    SideBarWidget* bar = main.side_bar();
    ConnectionWidget* connection = bar->connection_widget();
    pick_port(connection, port);

    connection->connect_button()->click();
    EXPECT_FALSE(connection->connect_button()->isEnabled());
    QTRY_VERIFY_WITH_TIMEOUT(connection->connection_state(), 20000);

    EXPECT_TRUE(backend::has_laser());
    EXPECT_EQ(tab_state(main.tabs()).current, "Serial Commander");
    EXPECT_TRUE(lamp_shows(connection->lamp(), ":/images/led_green"));
    EXPECT_TRUE(lamp_shows(bar->system_widget()->lamp(), ":/images/led_red"));
    EXPECT_TRUE(lamp_shows(bar->calibration_widget()->lamp(), ":/images/led_red"));
    EXPECT_EQ(connection->connect_button()->text(), "Disconnect");
    EXPECT_TRUE(connection->connect_button()->isEnabled());
    EXPECT_FALSE(connection->port_list()->isEnabled());
    EXPECT_TRUE(bar->system_widget()->isEnabled());
    EXPECT_EQ(bar->system_widget()->toggle_button()->text(), "Turn on");
    EXPECT_TRUE(bar->calibration_widget()->isEnabled());

    // The port opened on the worker thread now serves the GUI thread.
    auto* console = static_cast<SerialCommandWidget*>(main.serial_page());
    console->command_field()->setText("*IDN?");
    console->send_button()->click();
    EXPECT_TRUE(console->history()->toPlainText().startsWith("1 | <- Vorlane")) << console->history()->toPlainText().toStdString();

    bar->system_widget()->toggle_button()->click();
    EXPECT_EQ(bar->system_widget()->toggle_button()->text(), "Turn off");
    EXPECT_EQ(tab_state(main.tabs()).current, "Mode: Manual");

    load_calibration(main, data_file("talven_small.csv"));
    EXPECT_EQ(tab_state(main.tabs()).current, "Mode: Sweep");
    EXPECT_EQ(main.tabs()->indexOf(main.sweep_page()), 0);

    connection->connect_button()->click();
    EXPECT_FALSE(backend::has_laser());
    EXPECT_EQ(tab_state(main.tabs()), (TabState{"About",
                                                {"Mode: Tune", "Mode: Manual", "Serial Commander", "Software Settings", "About"},
                                                {"Software Settings", "About"}}));
    EXPECT_TRUE(lamp_shows(connection->lamp(), ":/images/led_red"));
    EXPECT_TRUE(lamp_shows(bar->system_widget()->lamp(), ":/images/led_red"));
    EXPECT_TRUE(lamp_shows(bar->calibration_widget()->lamp(), ":/images/led_red"));
    // The last line of the close sequence gets no reply, so the board may still be reading it.
    QTRY_VERIFY_WITH_TIMEOUT(vltest::last_lines(sim.trace_lines(), 4) == vltest::CLOSE_SEQUENCE, 5000);
    EXPECT_EQ(vltest::last_lines(sim.trace_lines(), 4), vltest::CLOSE_SEQUENCE);
}

struct BusyCase {
    const char* name;
    const char* code;
};

void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

class BusyBoard : public AppTest, public ::testing::WithParamInterface<BusyCase> {};

// A busy board is retried without limit; Connect stays disabled meanwhile.
TEST_P(BusyBoard, RetriesWhileConnectStaysDisabledThenConnects) {
    vorlane_board::BoardProcess sim({"--busy-idn", "2", "--busy-code", GetParam().code});
    const QString port = QString::fromStdString(sim.port());
    PortEnvironment env(port);
    MainWidget main;
    ConnectionWidget* connection = main.side_bar()->connection_widget();
    connection->set_timing({10ms, 100ms, 100ms});
    pick_port(connection, port);
    vltest::ScopedCapture capture;

    connection->connect_button()->click();
    QTRY_VERIFY_WITH_TIMEOUT(capture->contains(Level::error, "Reattempting connection."), 20000);
    EXPECT_FALSE(connection->connect_button()->isEnabled());
    EXPECT_FALSE(connection->connection_state());
    QTRY_VERIFY_WITH_TIMEOUT(connection->connection_state(), 30000);
    EXPECT_TRUE(connection->connect_button()->isEnabled());

    const auto errors = capture->messages(Level::error);
    const auto count = [&](const std::string& text) { return std::count(errors.begin(), errors.end(), text); };
    EXPECT_EQ(count("Reattempting connection."), 2);
    const std::string busy = std::string("Failed to connect to laser: LaserError ") + GetParam().code;
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(), [&](const std::string& e) { return e.rfind(busy, 0) == 0; }), 2);
    EXPECT_EQ(tab_state(main.tabs()).current, "Serial Commander");
}

INSTANTIATE_TEST_SUITE_P(Frame, BusyBoard,
                         ::testing::Values(BusyCase{"E032", "E032"}, BusyCase{"E033", "E033"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Closing the window while a busy board is being retried ends the attempt at its next pause:
// the worker thread is not left running behind its destroyed QThread.
TEST_F(AppTest, ClosingDuringRetriesEndsTheAttempt) {
    vorlane_board::BoardProcess sim({"--busy-idn", "1000"});
    const QString port = QString::fromStdString(sim.port());
    PortEnvironment env(port);
    vltest::ScopedCapture capture;
    {
        MainWidget main;
        ConnectionWidget* connection = main.side_bar()->connection_widget();
        connection->set_timing({10ms, 60s, 60s});
        pick_port(connection, port);
        connection->connect_button()->click();
        QTRY_VERIFY_WITH_TIMEOUT(!capture->messages(Level::error).empty(), 20000);
        EXPECT_TRUE(connection->attempt_running());
    }
    EXPECT_FALSE(backend::has_laser());
    EXPECT_FALSE(capture->contains(Level::error, "Reattempting connection."));
}

// A board that does not identify as a Vorlane laser ends the whole program with status 1 after
// the CRITICAL record. Runs the real application, connecting at start.
TEST(ForeignBoard, EndsApplicationWithStatusOne) {
    vorlane_board::BoardProcess sim({"--identity", "Acme Instruments,PX-1,0001,2.0"});
    const QString port = QString::fromStdString(sim.port());
    QTemporaryDir home;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("VORLANE_EXTRA_PORTS", port);
    env.insert("VORLANE_CONNECT_PORT", port);
    env.insert("APPDATA", home.path());
    env.insert("HOME", home.path());
    QProcess gui;
    gui.setProcessEnvironment(env);
    gui.setProcessChannelMode(QProcess::MergedChannels);
    gui.start(VL_GUI, {});
    ASSERT_TRUE(gui.waitForStarted(10000));
    const bool ended = gui.waitForFinished(60000);
    if (!ended) gui.kill();
    const std::string output = gui.readAll().toStdString();
    ASSERT_TRUE(ended) << output;
    EXPECT_EQ(gui.exitStatus(), QProcess::NormalExit) << output;
    EXPECT_EQ(gui.exitCode(), 1) << output;
    EXPECT_NE(output.find("Laser is not a Vorlane device"), std::string::npos) << output;
    // Sanitizer builds: a report would show up here.
    EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << output;
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;

    // The run started in an empty configuration folder: it made today's log file with the header,
    // the start-up record and the critical record.
    const QString log_path = home.path() + "/Vorlane Lumetra/logs/" +
                             QDate::currentDate().toString("yyyy-MM-dd") + ".log";
    QFile log(log_path);
    ASSERT_TRUE(log.open(QIODevice::ReadOnly)) << log_path.toStdString();
    const QStringList lines = QString::fromUtf8(log.readAll()).split('\n');
    ASSERT_GE(lines.size(), 6) << log_path.toStdString();
    EXPECT_EQ(lines[0], "Vorlane Log File");
    EXPECT_TRUE(lines[1].startsWith("Log file created on "));
    EXPECT_EQ(lines[3], "");
    EXPECT_TRUE(lines[4].endsWith(" - INFO - Vorlane Laser Controller started (driver library " +
                                  QString::fromStdString(vorlanelasers::version()) + ")"))
        << lines[4].toStdString();
    EXPECT_TRUE(lines.filter(" - CRITICAL - Laser is not a Vorlane device").size() == 1)
        << lines.join("\n").toStdString();
}

}  // namespace
}  // namespace apptest
