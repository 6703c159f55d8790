// End-to-end paths over a real pseudo-terminal: the connection worker against
// vorlane-board-sim, the GUI thread using the laser afterwards, and the close sequence.
#include <algorithm>
#include <csignal>
#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

#include <QAbstractEventDispatcher>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include "event_loop_wakeups.h"
#include "wire_traffic.h"
#include "app_rig.h"
#include "support/backend.h"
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
    ExtraPortEnvironment env(port);
    MainWidget main;
    SideBarWidget* bar = main.side_bar();
    ConnectionWidget* connection = bar->connection_widget();
    pick_port(connection, port);

    connection->connect_button()->click();
    EXPECT_EQ(connection->connect_button()->text(), "Cancel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->connection_state(); }, 20000));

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
    ASSERT_TRUE(QTest::qWaitFor([&] { return vltest::last_lines(sim.trace_lines(), 4) == vltest::CLOSE_SEQUENCE; }, 5000));
    EXPECT_EQ(vltest::last_lines(sim.trace_lines(), 4), vltest::CLOSE_SEQUENCE);
}

struct BusyCase {
    const char* name;
    const char* code;
};

void PrintTo(const BusyCase& c, std::ostream* os) { *os << c.name; }

class BusyBoard : public AppTest, public ::testing::WithParamInterface<BusyCase> {};

// A busy board is retried without limit; the button reads "Cancel" meanwhile.
TEST_P(BusyBoard, RetriesWhileCancelIsOfferedThenConnects) {
    vorlane_board::BoardProcess sim({"--busy-idn", "2", "--busy-code", GetParam().code});
    const QString port = QString::fromStdString(sim.port());
    ExtraPortEnvironment env(port);
    MainWidget main;
    ConnectionWidget* connection = main.side_bar()->connection_widget();
    connection->set_timing({10ms, 100ms, 100ms});
    pick_port(connection, port);
    vltest::ScopedCapture capture;

    connection->connect_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture->contains(Level::error, "Reattempting connection."); }, 20000));
    // The button offers to cancel the retries meanwhile.
    EXPECT_EQ(connection->connect_button()->text(), "Cancel");
    EXPECT_TRUE(connection->connect_button()->isEnabled());
    EXPECT_FALSE(connection->connection_state());
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->connection_state(); }, 30000));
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
    ExtraPortEnvironment env(port);
    vltest::ScopedCapture capture;
    {
        MainWidget main;
        ConnectionWidget* connection = main.side_bar()->connection_widget();
        connection->set_timing({10ms, 60s, 60s});
        pick_port(connection, port);
        connection->connect_button()->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !capture->messages(Level::error).empty(); }, 20000));
        EXPECT_TRUE(connection->attempt_running());
    }
    EXPECT_FALSE(backend::has_laser());
    EXPECT_FALSE(capture->contains(Level::error, "Reattempting connection."));
    EXPECT_TRUE(capture->contains(Level::info, "Connection attempt cancelled"));
}

// QSerialPort's lock file for a port ("/dev/pts/3" gives "LCK..pts_3"), wherever the system keeps
// them; empty when there is none.
QString lock_file(const std::string& port) {
    QString name = QString::fromStdString(port);
    if (name.startsWith("/dev/")) name = name.mid(5);
    name.replace('/', '_');
    for (const QString& dir : {QString("/var/lock"), QString("/run/lock"), QString("/tmp"), QDir::tempPath()}) {
        const QString path = dir + "/LCK.." + name;
        if (QFile::exists(path)) return path;
    }
    return {};
}

struct CancelCase {
    const char* name;
    std::vector<std::string> board_flags;
    // An ERROR record that shows the attempt is under way.
    const char* under_way;
    // Whether the attempt then holds the port (a silent board is being searched at every rate;
    // a busy board's port is closed during the pause before the next try).
    bool holds_port;
};

void PrintTo(const CancelCase& c, std::ostream* os) { *os << c.name; }

class CancelAttempt : public AppTest, public ::testing::WithParamInterface<CancelCase> {};

// "Cancel" ends an attempt on a silent or a busy board at its next pause or reply, within about
// a second, and releases the port.
TEST_P(CancelAttempt, EndsWithinASecondAndReleasesThePort) {
    vorlane_board::BoardProcess sim(GetParam().board_flags);
    const QString port = QString::fromStdString(sim.port());
    ExtraPortEnvironment env(port);
    MainWidget main;
    ConnectionWidget* connection = main.side_bar()->connection_widget();
    // The product's pauses, except the first one.
    connection->set_timing({10ms, 1000ms, 2000ms});
    pick_port(connection, port);
    vltest::ScopedCapture capture;

    connection->connect_button()->click();
    ASSERT_EQ(connection->connect_button()->text(), "Cancel");
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture->contains(Level::error, GetParam().under_way); }, 20000));
    ASSERT_TRUE(connection->attempt_running());
    if (GetParam().holds_port) {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !lock_file(sim.port()).isEmpty(); }, 2000)) << "the attempt holds the port";
    }

    QElapsedTimer cancelling;
    cancelling.start();
    connection->connect_button()->click();
    EXPECT_FALSE(connection->connect_button()->isEnabled());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connection->attempt_running(); }, 5000));
    EXPECT_LT(cancelling.elapsed(), 1500);

    EXPECT_TRUE(capture->contains(Level::info, "Connection attempt cancelled"));
    EXPECT_EQ(connection->connect_button()->text(), "Connect");
    EXPECT_TRUE(connection->connect_button()->isEnabled());
    EXPECT_FALSE(connection->connection_state());
    EXPECT_FALSE(backend::has_laser());
    EXPECT_TRUE(lock_file(sim.port()).isEmpty());
    EXPECT_TRUE(capture->messages(Level::critical).empty());
    EXPECT_EQ(tab_state(main.tabs()).current, "About");
}

INSTANTIATE_TEST_SUITE_P(
    Frame, CancelAttempt,
    ::testing::Values(CancelCase{"SilentBoard", {"--stop-after", "0"},
                                 "Serial connection failed at 57600 baud.Attempting new connection with baudrate 460800.", true},
                      CancelCase{"BusyBoard", {"--busy-idn", "1000"},
                                 "Failed to connect to laser: LaserError E032: busy", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The board process ends mid-session (its terminal hangs up): the GUI shows the loss at once,
// releases the port without spinning on it, returns to the start state, and connects to the
// board started again at the same path.
TEST_F(AppTest, BoardGoneMidSessionIsNoticedAndConnectWorksAgain) {
    QTemporaryDir dir;
    const std::string link = (dir.path() + "/board").toStdString();
    auto sim = std::make_unique<vorlane_board::BoardProcess>(std::vector<std::string>{"--link", link});
    ExtraPortEnvironment env(QString::fromStdString(link));
    MainWidget main;
    ConnectionWidget* connection = main.side_bar()->connection_widget();
    connection->set_timing({10ms, 100ms, 100ms});
    pick_port(connection, QString::fromStdString(link));
    connection->connect_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->connection_state(); }, 20000));
    main.side_bar()->system_widget()->toggle_button()->click();
    ASSERT_EQ(tab_state(main.tabs()).current, "Mode: Manual");
    vltest::ScopedCapture capture;

    sim->stop();
    QElapsedTimer noticing;
    noticing.start();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !connection->connection_state(); }, 5000));
    EXPECT_LT(noticing.elapsed(), 2000);
    EXPECT_TRUE(capture->contains(Level::error, "Connection to the laser lost: port " + link + " hung up"));
    EXPECT_FALSE(backend::has_laser());
    EXPECT_EQ(tab_state(main.tabs()).current, "About");
    EXPECT_EQ(connection->connect_button()->text(), "Connect");

    // Idle afterwards: the event loop does not spin on the dead terminal.
    EXPECT_LT(vltest::wakeups_while_idle(300ms), 50);

    sim = std::make_unique<vorlane_board::BoardProcess>(std::vector<std::string>{"--link", link});
    connection->connect_button()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return connection->connection_state(); }, 20000));
    EXPECT_EQ(tab_state(main.tabs()).current, "Serial Commander");
}

// The real application in a process of its own, connecting at start to the given port, with
// a configuration folder of its own.
class GuiProcess {
public:
    explicit GuiProcess(const QString& port) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("VORLANE_EXTRA_PORTS", port);
        env.insert("VORLANE_CONNECT_PORT", port);
        env.insert("APPDATA", home_.path());
        env.insert("HOME", home_.path());
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::MergedChannels);
        process_.start(VL_GUI, {});
    }
    ~GuiProcess() {
        if (process_.state() != QProcess::NotRunning) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

    QProcess& process() { return process_; }
    void signal(int number) { ::kill(static_cast<pid_t>(process_.processId()), number); }
    // Waits for the end; false when it did not come. output() then holds everything it printed.
    bool finished(int timeout_ms) {
        const bool ended = process_.waitForFinished(timeout_ms);
        output_ += process_.readAll().toStdString();
        return ended;
    }
    const std::string& output() const { return output_; }
    // Today's log file of the run.
    QStringList log_lines() const {
        QFile log(home_.path() + "/Vorlane Lumetra/logs/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log");
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split('\n');
    }
    bool logged(const QString& ending) const { return !log_lines().filter(ending).isEmpty(); }

private:
    QTemporaryDir home_;
    QProcess process_;
    std::string output_;
};

// The board has understood the whole construction of a laser (it ends with the system off).
bool laser_built(const vorlane_board::BoardProcess& sim) {
    const auto lines = sim.trace_lines();
    const auto unit = std::find(lines.begin(), lines.end(), "DRV:UNIT? 3");
    return unit != lines.end() && std::find(unit, lines.end(), "SYST:STAT 0") != lines.end();
}

// A board that does not identify as a Vorlane laser: the CRITICAL record and its dialog, the
// close sequence, and the application stays up for the operator to pick another port.
TEST(ForeignBoard, KeepsTheApplicationUpAfterTheCloseSequence) {
    vorlane_board::BoardProcess sim({"--identity", "Acme Instruments,PX-1,0001,2.0"});
    GuiProcess gui(QString::fromStdString(sim.port()));
    ASSERT_TRUE(gui.process().waitForStarted(10000));

    ASSERT_TRUE(QTest::qWaitFor([&] { return gui.logged(" - CRITICAL - Laser is not a Vorlane device"); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gui.logged(" - ERROR - Failed to connect to laser: Laser is not a Vorlane device"); }, 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return vltest::last_lines(sim.trace_lines(), 4) == vltest::CLOSE_SEQUENCE; }, 5000));
    EXPECT_EQ(gui.process().state(), QProcess::Running);
    EXPECT_TRUE(lock_file(sim.port()).isEmpty());

    // The run started in an empty configuration folder: today's log file begins with the header
    // and the start-up record.
    const QStringList lines = gui.log_lines();
    ASSERT_GE(lines.size(), 6);
    EXPECT_EQ(lines[0], "Vorlane Log File");
    EXPECT_TRUE(lines[1].startsWith("Log file created on "));
    EXPECT_EQ(lines[3], "");
    EXPECT_TRUE(lines[4].endsWith(" - INFO - Vorlane Laser Controller started (driver library " +
                                  QString::fromStdString(vorlanelasers::version()) + ")"))
        << lines[4].toStdString();

    // The critical dialog is open; a termination signal still ends the program in order.
    gui.signal(SIGTERM);
    ASSERT_TRUE(gui.finished(10000)) << gui.output();
    EXPECT_EQ(gui.process().exitStatus(), QProcess::NormalExit) << gui.output();
    EXPECT_EQ(gui.process().exitCode(), 0) << gui.output();
    EXPECT_EQ(gui.output().find("Sanitizer"), std::string::npos) << gui.output();
    EXPECT_EQ(gui.output().find("runtime error"), std::string::npos) << gui.output();
}

struct QuitSignalCase {
    const char* name;
    int signal;
};

void PrintTo(const QuitSignalCase& c, std::ostream* os) { *os << c.name; }

class QuitOnSignal : public ::testing::TestWithParam<QuitSignalCase> {};

// A connected application told to stop by a signal closes the laser as closing the window
// does: the board's trace ends with the close sequence and the port's lock file is gone.
TEST_P(QuitOnSignal, RunsTheCloseSequenceAndReleasesThePort) {
    vorlane_board::BoardProcess sim;
    GuiProcess gui(QString::fromStdString(sim.port()));
    ASSERT_TRUE(gui.process().waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return laser_built(sim); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gui.logged(" - INFO - Switching baudrates from 57600 to 460800."); }, 5000));
    EXPECT_FALSE(lock_file(sim.port()).isEmpty()) << "the application holds the port";

    gui.signal(GetParam().signal);
    ASSERT_TRUE(gui.finished(15000)) << gui.output();
    EXPECT_EQ(gui.process().exitStatus(), QProcess::NormalExit) << gui.output();
    EXPECT_EQ(gui.process().exitCode(), 0) << gui.output();
    EXPECT_EQ(vltest::last_lines(sim.trace_lines(), 4), vltest::CLOSE_SEQUENCE);
    EXPECT_TRUE(lock_file(sim.port()).isEmpty());
    EXPECT_TRUE(gui.logged(QString(" - INFO - Received signal %1 (%2): closing the application")
                               .arg(GetParam().name)
                               .arg(GetParam().signal)));
    EXPECT_EQ(gui.output().find("Sanitizer"), std::string::npos) << gui.output();
}

INSTANTIATE_TEST_SUITE_P(Frame, QuitOnSignal,
                         ::testing::Values(QuitSignalCase{"SIGTERM", SIGTERM}, QuitSignalCase{"SIGINT", SIGINT},
                                           QuitSignalCase{"SIGHUP", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

// Closing the application while it searches a silent board for a working rate cancels the
// attempt at its next reply: the process ends within about a second instead of after the
// whole search.
TEST(QuitDuringAttempt, EndsWithinAboutASecond) {
    vorlane_board::BoardProcess sim({"--stop-after", "0"});
    GuiProcess gui(QString::fromStdString(sim.port()));
    ASSERT_TRUE(gui.process().waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return gui.logged(" - ERROR - Serial connection failed at 57600 baud.Attempting new connection with baudrate 460800."); },
        30000));

    QElapsedTimer quitting;
    quitting.start();
    gui.signal(SIGTERM);
    ASSERT_TRUE(gui.finished(10000)) << gui.output();
    EXPECT_LT(quitting.elapsed(), 1500);
    EXPECT_EQ(gui.process().exitCode(), 0) << gui.output();
    EXPECT_TRUE(gui.logged(" - INFO - Connection attempt cancelled"));
    EXPECT_FALSE(gui.logged("No more supported baudrates available"));
    EXPECT_TRUE(lock_file(sim.port()).isEmpty());
}

// A second signal while the first one's quit is still closing the laser (a board that does not
// answer the cycler abort) ends the process at once.
TEST(QuitOnSecondSignal, EndsTheProcessAtOnce) {
    vorlane_board::BoardProcess sim({"--silent", "DRV:CYC:ABRT"});
    GuiProcess gui(QString::fromStdString(sim.port()));
    ASSERT_TRUE(gui.process().waitForStarted(10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return laser_built(sim); }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return gui.logged(" - INFO - Switching baudrates from 57600 to 460800."); }, 5000));

    gui.signal(SIGTERM);
    // The close sequence now waits for the abort's reply.
    ASSERT_TRUE(QTest::qWaitFor([&] { return vltest::last_lines(sim.trace_lines(), 1) == std::vector<std::string>{"DRV:CYC:ABRT"}; }, 10000));
    gui.signal(SIGTERM);
    ASSERT_TRUE(gui.finished(5000)) << gui.output();
    EXPECT_EQ(gui.process().exitStatus(), QProcess::NormalExit) << gui.output();
    EXPECT_EQ(gui.process().exitCode(), 128 + SIGTERM) << gui.output();
}

}  // namespace
}  // namespace apptest
