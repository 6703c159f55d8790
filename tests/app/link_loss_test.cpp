// Disconnect and a lost link, against the in-process board: whatever the board does, the
// operator ends in the start state and can connect again.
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
#include "wire_traffic.h"

using vorlanelasers::log::Level;

namespace apptest {
namespace {

const TabState START{"About",
                     {"Mode: Tune", "Mode: Manual", "Serial Commander", "Software Settings", "About"},
                     {"Software Settings", "About"}};

void expect_start_state(MainWidget& main) {
    SideBarWidget* bar = main.side_bar();
    EXPECT_EQ(tab_state(main.tabs()), START);
    EXPECT_FALSE(backend::has_laser());
    EXPECT_FALSE(bar->connection_widget()->connection_state());
    EXPECT_TRUE(lamp_shows(bar->connection_widget()->lamp(), ":/images/led_red"));
    EXPECT_TRUE(lamp_shows(bar->system_widget()->lamp(), ":/images/led_red"));
    EXPECT_EQ(bar->connection_widget()->connect_button()->text(), "Connect");
    EXPECT_TRUE(bar->connection_widget()->connect_button()->isEnabled());
    EXPECT_TRUE(bar->connection_widget()->port_list()->isEnabled());
    EXPECT_FALSE(bar->system_widget()->isEnabled());
    EXPECT_FALSE(bar->calibration_widget()->isEnabled());
}

struct FaultyCloseCase {
    const char* name;
    vorlane_board::BoardFaults faults;
    // The operator typed "SYST:SER:BAUD 9600" in the Serial Commander: the board left the link's rate.
    bool board_moved_rate;
    // Lines the board must have understood, in this order, at the end of its trace.
    std::vector<std::string> trace_end;
};

void PrintTo(const FaultyCloseCase& c, std::ostream* os) { *os << c.name; }

class DisconnectFaultyBoard : public AppTest, public ::testing::WithParamInterface<FaultyCloseCase> {};

// A board that fails the close sequence: every step is still tried (the laser is switched off
// and set back to its start-up rate where the board can hear it), the GUI returns to the start
// state, and the failure reaches the operator.
TEST_P(DisconnectFaultyBoard, ReturnsToStartStateAndReportsTheFailure) {
    const FaultyCloseCase& c = GetParam();
    MainWidget main;
    vorlane_board::BoardConfig config;
    config.faults = c.faults;
    auto board = connect_in_process(main, config);
    main.side_bar()->system_widget()->toggle_button()->click();
    ASSERT_TRUE(board->system_on());
    if (c.board_moved_rate) board->set_baudrate(9600);
    board->clear_trace();
    vltest::ScopedCapture capture;

    ::testing::internal::CaptureStderr();
    main.side_bar()->connection_widget()->connect_button()->click();
    const std::string escaped = ::testing::internal::GetCapturedStderr();

    expect_start_state(main);
    EXPECT_EQ(vltest::last_lines(board->trace(), c.trace_end.size()), c.trace_end);
    EXPECT_EQ(board->system_on(), c.board_moved_rate);
    // Each failing step was logged, and the failure was passed on to the operator.
    bool step_failure = false;
    for (const auto& e : capture->messages(Level::error)) step_failure |= e.starts_with("Closing connection: ");
    EXPECT_TRUE(step_failure);
    EXPECT_FALSE(escaped.empty());

    // The operator connects again without restarting.
    connect_in_process(main);
    EXPECT_TRUE(main.side_bar()->connection_widget()->connection_state());
    EXPECT_EQ(tab_state(main.tabs()).current, "Serial Commander");
}

vorlane_board::BoardFaults garbled_abort() {
    vorlane_board::BoardFaults f;
    f.garbage_commands = {"DRV:CYC:ABRT"};
    return f;
}
vorlane_board::BoardFaults silent_abort() {
    vorlane_board::BoardFaults f;
    f.silent_commands = {"DRV:CYC:ABRT"};
    return f;
}

INSTANTIATE_TEST_SUITE_P(
    Frame, DisconnectFaultyBoard,
    ::testing::Values(FaultyCloseCase{"GarbledAbort", garbled_abort(), false,
                                      {"DRV:CYC:ABRT", "SYST:STAT 0", "SYST:SER:BAUD 57600"}},
                      FaultyCloseCase{"SilentAbort", silent_abort(), false,
                                      {"DRV:CYC:ABRT", "SYST:STAT 0", "SYST:SER:BAUD 57600"}},
                      // At another rate the board understands nothing the link sends.
                      FaultyCloseCase{"BoardAtAnotherRate", {}, true, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// The board disappears (unplugged adapter, killed board): the loss is logged at once, the port
// released, and the GUI goes back to the start state from the event loop; Connect works again.
TEST_F(AppTest, LostBoardReturnsToStartStateAndCanReconnect) {
    MainWidget main;
    vorlane_board::InProcessPort* port = nullptr;
    auto board = connect_in_process(main, {}, &port);
    main.side_bar()->system_widget()->toggle_button()->click();
    load_calibration(main, data_file("talven_small.csv"));
    ASSERT_EQ(tab_state(main.tabs()).current, "Mode: Sweep");
    vltest::ScopedCapture capture;
    QSignalSpy connected(main.side_bar()->connection_widget(), &ConnectionWidget::sig_laser_connected);

    port->unplug("port virtual hung up");
    EXPECT_FALSE(port->is_open());
    EXPECT_TRUE(capture->contains(Level::error, "Connection to the laser lost: port virtual hung up"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected.count() == 1; }, 2000));
    EXPECT_FALSE(connected.at(0).at(0).toBool());
    expect_start_state(main);

    connect_in_process(main);
    EXPECT_TRUE(main.side_bar()->connection_widget()->connection_state());
    EXPECT_TRUE(lamp_shows(main.side_bar()->connection_widget()->lamp(), ":/images/led_green"));
}

// A loss reported late by a link that has been replaced since (still held by someone) must not
// disconnect the laser that is connected now.
TEST_F(AppTest, LossOfAReplacedLinkLeavesTheCurrentOneAlone) {
    MainWidget main;
    vorlane_board::InProcessPort* old_port = nullptr;
    connect_in_process(main, {}, &old_port);
    auto old_laser = backend::laser();
    connect_in_process(main);
    auto current = backend::laser();
    ASSERT_NE(current, old_laser);

    old_port->unplug("port virtual hung up");
    QCoreApplication::processEvents();
    EXPECT_TRUE(main.side_bar()->connection_widget()->connection_state());
    EXPECT_EQ(backend::laser(), current);
}

// A board that answered the connection and "Turn on" and then fell silent (still plugged in):
// how the operator learns of it.
enum class Notice { NextAction, ManualReadBack };

struct SilentCase {
    const char* name;
    Notice notice;
};

void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class SilentBoard : public AppTest, public ::testing::WithParamInterface<SilentCase> {};

// The next action that gets no reply (or the Manual tab's read-back by itself) ends the link as
// lost: the loss is logged, the GUI returns to the start state, and Connect works again.
TEST_P(SilentBoard, IsTakenAsLostAndTheGuiReturnsToTheStartState) {
    MainWidget main;
    ConnectionWidget* connection = main.side_bar()->connection_widget();
    QPushButton* toggle = main.side_bar()->system_widget()->toggle_button();
    // How many lines a connection and "Turn on" take, on a healthy board.
    auto probe = connect_in_process(main);
    toggle->click();
    ASSERT_TRUE(probe->system_on());
    const int lines = static_cast<int>(probe->trace().size());
    connection->connect_button()->click();
    ASSERT_FALSE(connection->connection_state());

    vorlane_board::BoardConfig config;
    config.faults.stop_after_lines = lines;
    auto board = connect_in_process(main, config);
    toggle->click();
    ASSERT_EQ(toggle->text(), "Turn off");
    ASSERT_EQ(tab_state(main.tabs()).current, "Mode: Manual");
    vltest::ScopedCapture capture;
    QSignalSpy connected(connection, &ConnectionWidget::sig_laser_connected);

    if (GetParam().notice == Notice::NextAction) {
        ::testing::internal::CaptureStderr();
        toggle->click();
        const std::string escaped = ::testing::internal::GetCapturedStderr();
        // The action's own failure still reaches the operator.
        EXPECT_FALSE(escaped.empty());
    }
    // The read-back ticks every second; its first unanswered tick ends the link.
    ASSERT_TRUE(QTest::qWaitFor([&] { return connected.count() == 1; }, 4000));
    EXPECT_FALSE(connected.at(0).at(0).toBool());
    EXPECT_TRUE(capture->contains(Level::error, "Connection to the laser lost: no reply from the board"));
    expect_start_state(main);

    connect_in_process(main);
    EXPECT_TRUE(connection->connection_state());
    EXPECT_TRUE(lamp_shows(connection->lamp(), ":/images/led_green"));
}

INSTANTIATE_TEST_SUITE_P(Frame, SilentBoard,
                         ::testing::Values(SilentCase{"NextAction", Notice::NextAction},
                                           SilentCase{"ManualReadBack", Notice::ManualReadBack}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apptest
