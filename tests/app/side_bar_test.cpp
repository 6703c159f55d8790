// The side bar's groups on their own: connection attempts, the system toggle and the
// calibration loader.
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>

#include "app_rig.h"
#include "support/backend.h"
#include "capture_handler.h"
#include "side_bar/side_bar_widget.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/log.h"

using namespace std::chrono_literals;
using vorlanelasers::log::Level;

namespace apptest {
namespace {

// Replaces the environment variable for one scope. Declare it before the widget under test: the
// variable must be set by the time the widget fills its port list, and reverse destruction order
// then restores it only after the widget is gone.
class ExtraPorts {
public:
    // The initialiser saves the old value before the body overwrites it; the destructor puts that
    // copy back, even when a failed ASSERT leaves the test early.
    explicit ExtraPorts(const QByteArray& value) : old_(qgetenv("VORLANE_EXTRA_PORTS")) {
        qputenv("VORLANE_EXTRA_PORTS", value);
    }
    ~ExtraPorts() { qputenv("VORLANE_EXTRA_PORTS", old_); }

private:
    QByteArray old_;
};

// Lists the entries in index order, so comparing the result checks the sorting as well as the
// contents. An empty box gives an empty list.
QStringList items(const QComboBox* box) {
    QStringList list;
    for (int i = 0; i < box->count(); ++i) list << box->itemText(i);
    return list;
}

TEST_F(AppTest, PortListIncludesExtraPorts) {
    ExtraPorts extra("/tmp/vl-port-b:/tmp/vl-port-a");
    ConnectionWidget group;
    const QStringList ports = items(group.port_list());
    // The variable holds two paths split at the colon. Only their presence is checked, because the
    // machine running the test may add ports of its own.
    EXPECT_TRUE(ports.contains("/tmp/vl-port-a"));
    EXPECT_TRUE(ports.contains("/tmp/vl-port-b"));
}

// One row of the port list test: ports goes in unsorted, and the other fields are what the widget
// must show. A selected value of -1 means that no entry is chosen.
struct PortListCase {
    const char* name;
    std::vector<std::string> ports;
    QStringList shown;
    int selected;
    bool connect_enabled;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failure
// messages instead of the raw bytes of the struct.
void PrintTo(const PortListCase& c, std::ostream* os) { *os << c.name; }

class PortList : public AppTest, public ::testing::WithParamInterface<PortListCase> {};

TEST_P(PortList, FillsSortedAndPreselectsASinglePort) {
    // Passing the ports in keeps the machine's own ports out, so the whole list can be compared
    // exactly.
    ConnectionWidget group(nullptr, GetParam().ports);
    EXPECT_EQ(items(group.port_list()), GetParam().shown);
    EXPECT_EQ(group.port_list()->currentIndex(), GetParam().selected);
    EXPECT_EQ(group.port_list()->placeholderText(), "Select address...");
    EXPECT_FALSE(group.port_list()->isEditable());
    EXPECT_EQ(group.connect_button()->isEnabled(), GetParam().connect_enabled);
    // Choosing an entry must enable the button. With three ports the index goes from -1 to 2; with
    // no port there is nothing to choose, so the step is skipped.
    if (group.port_list()->count() > 0) {
        group.port_list()->setCurrentIndex(group.port_list()->count() - 1);
        EXPECT_TRUE(group.connect_button()->isEnabled());
    }
}

// In SeveralPorts the order is by character code: '/' comes before 'C', so "/dev/ttyUSB0" leads,
// then COM1 and COM3. Three entries leave the choice open, hence -1 and a disabled button.
INSTANTIATE_TEST_SUITE_P(
    Frame, PortList,
    ::testing::Values(PortListCase{"NoPort", {}, {}, -1, false},
                      PortListCase{"OnePort", {"/dev/ttyVL0"}, {"/dev/ttyVL0"}, 0, true},
                      PortListCase{"SeveralPorts", {"COM3", "/dev/ttyUSB0", "COM1"}, {"/dev/ttyUSB0", "COM1", "COM3"}, -1,
                                   false}),
    [](const auto& info) { return std::string(info.param.name); });

// A port that cannot be opened: the attempt logs the failure, re-enables the button and
// changes nothing else.
TEST_F(AppTest, FailedAttemptLogsAndReenablesConnect) {
    ExtraPorts extra("/nonexistent/vl-port");
    MainWidget main;
    ConnectionWidget* group = main.side_bar()->connection_widget();
    // Short timings, set before the click, let the attempt end well inside the ten-second wait
    // below.
    group->set_timing({10ms, 10ms, 10ms});
    // The port is looked up by its text because its index depends on which other ports the machine
    // has.
    group->port_list()->setCurrentIndex(group->port_list()->findText("/nonexistent/vl-port"));
    // The capture and the spy must exist before the click, or they would miss what the attempt
    // logs or emits at once.
    vltest::ScopedCapture capture;
    QSignalSpy connected(group, &ConnectionWidget::sig_laser_connected);

    group->connect_button()->click();
    // While the attempt runs the button cancels it.
    EXPECT_EQ(group->connect_button()->text(), "Cancel");
    EXPECT_TRUE(group->connect_button()->isEnabled());
    // qWaitFor keeps the event loop running, so the attempt can move on while the test waits. It
    // gives up after 10000 ms, and the ASSERT then ends the test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !group->attempt_running(); }, 10000));

    EXPECT_TRUE(group->connect_button()->isEnabled());
    EXPECT_EQ(group->connect_button()->text(), "Connect");
    EXPECT_EQ(connected.count(), 0);
    EXPECT_FALSE(backend::has_laser());
    const auto errors = capture->messages(Level::error);
    ASSERT_FALSE(errors.empty());
    // rfind with position 0 can match only at the start, so a result of 0 means "begins with". The
    // reason after the prefix is left unchecked and printed on failure.
    EXPECT_EQ(errors.back().rfind("Failed to connect to laser: ", 0), 0u) << errors.back();
    EXPECT_EQ(tab_state(main.tabs()).current, "About");
}

// board_on_before is the state put on the board without the widget's knowledge; the expected
// fields describe the board, button and lamp after one click.
struct ToggleCase {
    const char* name;
    bool board_on_before;
    bool expected_on;
    const char* expected_text;
    const char* expected_lamp;
};

void PrintTo(const ToggleCase& c, std::ostream* os) { *os << c.name; }

class SystemToggle : public AppTest, public ::testing::WithParamInterface<ToggleCase> {};

// The button inverts what the board reports, whatever its own label says.
TEST_P(SystemToggle, InvertsBoardStateAndShowsReadBack) {
    MainWidget main;
    auto board = connect_in_process(main);
    // The command goes straight to the board at the board's own line rate, bypassing the widget,
    // so the button's label is out of step with the board when it is clicked.
    if (GetParam().board_on_before) board->receive("SYST:STAT 1\r\n", board->baudrate());
    LaserStateWidget* system = main.side_bar()->system_widget();
    QSignalSpy spy(system, &LaserStateWidget::sig_laser_state);

    system->toggle_button()->click();

    // Reading spy.at(0) needs a recorded signal, so any count other than one stops the test here.
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy.at(0).at(0).toBool(), GetParam().expected_on);
    // The board is asked directly, so a signal or label that disagrees with the real state is
    // caught.
    EXPECT_EQ(board->system_on(), GetParam().expected_on);
    EXPECT_EQ(system->toggle_button()->text(), GetParam().expected_text);
    EXPECT_TRUE(lamp_shows(system->lamp(), GetParam().expected_lamp));
}

// In the second case the board is already on, so one click turns it off: the signal carries false,
// the button offers "Turn on" and the lamp is red.
INSTANTIATE_TEST_SUITE_P(Frame, SystemToggle,
                         ::testing::Values(ToggleCase{"OffToOn", false, true, "Turn off", ":/images/led_green"},
                                           ToggleCase{"OnBehindOffLabelToOff", true, false, "Turn on",
                                                      ":/images/led_red"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A board that no longer understands the link (it moved to another line rate): the read fails,
// nothing is announced and the group keeps its look.
TEST_F(AppTest, FailedSystemReadAnnouncesNothing) {
    MainWidget main;
    auto board = connect_in_process(main);
    // Only the board's end changes its rate; the application keeps the old one, so the read
    // triggered by the click fails.
    board->set_baudrate(115200);
    LaserStateWidget* system = main.side_bar()->system_widget();
    QSignalSpy spy(system, &LaserStateWidget::sig_laser_state);
    vltest::ScopedCapture capture;
    ::testing::internal::CaptureStderr();
    // Standard error is captured around the click to keep the expected failure output out of the
    // test log. The capture has to be ended before another can start.
    system->toggle_button()->click();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_FALSE(capture->messages(Level::error).empty());
    EXPECT_EQ(system->toggle_button()->text(), "Turn on");
    EXPECT_EQ(tab_state(main.tabs()).current, "Serial Commander");
}

class Calibration : public AppTest {
protected:
    // SetUp runs after the members are built, so main is ready to be connected. Tests here
    // therefore start with a connected board and no table; group is a plain pointer obtained from
    // main and must not outlive it.
    void SetUp() override {
        board = connect_in_process(main);
        group = main.side_bar()->calibration_widget();
    }
    MainWidget main;
    std::shared_ptr<vorlane_board::VirtualBoard> board;
    CalibrationWidget* group = nullptr;
};

TEST_F(Calibration, CancelledDialogLogsAndChangesNothing) {
    vltest::ScopedCapture capture;
    QSignalSpy spy(group, &CalibrationWidget::sig_calibrated);
    // The stub takes the place of the file dialog, which would wait for a user. An empty path is
    // how a cancelled dialog is reported.
    group->set_file_chooser([](QWidget*) { return QString(); });
    group->load_button()->click();
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(capture->contains(Level::info, "Calibration file loading cancelled by user."));
    EXPECT_TRUE(lamp_shows(group->lamp(), ":/images/led_red"));
    EXPECT_FALSE(backend::laser()->calibrated());
}

struct BadFile {
    const char* name;
    const char* file;
};

void PrintTo(const BadFile& c, std::ostream* os) { *os << c.name; }

// Inheriting from Calibration runs its SetUp for each bad file, so the load fails because of the
// file and not for want of a laser.
class CalibrationError : public Calibration, public ::testing::WithParamInterface<BadFile> {};

TEST_P(CalibrationError, LogsErrorAndEmitsNothing) {
    vltest::ScopedCapture capture;
    QSignalSpy spy(group, &CalibrationWidget::sig_calibrated);
    load_calibration(main, data_file(GetParam().file));
    EXPECT_EQ(spy.count(), 0);
    const auto errors = capture->messages(Level::error);
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back().rfind("Error loading calibration file: ", 0), 0u) << errors.back();
    EXPECT_TRUE(lamp_shows(group->lamp(), ":/images/led_red"));
    // A failed load must not move the operator away from the tab that was current after
    // connecting.
    EXPECT_EQ(tab_state(main.tabs()).current, "Serial Commander");
}

// MissingFile depends on no_such_file.csv staying absent from the test data, while broken.csv has
// to exist and stay incomplete.
INSTANTIATE_TEST_SUITE_P(Frame, CalibrationError,
                         ::testing::Values(BadFile{"MissingKeys", "broken.csv"},
                                           BadFile{"MissingFile", "no_such_file.csv"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Calibration, SuccessfulLoadAnnouncesAndLightsLamp) {
    vltest::ScopedCapture capture;
    QSignalSpy spy(group, &CalibrationWidget::sig_calibrated);
    load_calibration(main, data_file("korrin_small.csv"));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    EXPECT_TRUE(lamp_shows(group->lamp(), ":/images/led_green"));
    EXPECT_EQ(backend::laser()->model(), "KORRIN");
    // The operator's last message names the file, the model and the calibrated range.
    const auto messages = capture->messages();
    ASSERT_FALSE(messages.empty());
    // Using back() requires this to be the very last message at any level, so logging anything
    // after it breaks the test. The range is compared as text, including the differing decimals of
    // 1549.98 and 1550.0.
    EXPECT_EQ(messages.back(), "Calibration loaded from " + data_file("korrin_small.csv").string() +
                                   ": model KORRIN, 1549.98 to 1550.0 nm");
}

TEST_F(Calibration, GroupHasLoaderControls) {
    EXPECT_EQ(group->title(), "Calibration Lookup Table");
    EXPECT_EQ(group->load_button()->text(), "Load File");
    EXPECT_EQ(group->load_button()->toolTip(), "Load file with calibration lookup table");
}

}  // namespace
}  // namespace apptest
