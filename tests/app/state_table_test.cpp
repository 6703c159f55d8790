// The tab controller's state table, driven through the side bar's own buttons with a laser on
// an in-process virtual board.
#include <string>
#include <vector>

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "wire_traffic.h"
#include "app_rig.h"
#include "support/backend.h"
#include "side_bar/side_bar_widget.h"
#include "vorlanelasers/laser.h"

namespace apptest {
namespace {

// Titles as tab_state reports them, so renaming a tab means changing it here too.
const std::string T = "Mode: Tune", M = "Mode: Manual", S = "Serial Commander", SS = "Software Settings",
                  A = "About", SW = "Mode: Sweep";
// The order counts as well as the content. With a TALVEN calibration the sweep tab stands first,
// before the five fixed ones.
const std::vector<std::string> kTabs = {T, M, S, SS, A};
const std::vector<std::string> kTabsWithSweep = {SW, T, M, S, SS, A};

// One row of a table: the steps run in order on a fresh MainWidget, and expected holds the current
// tab, the tabs present and the enabled ones. For Start that reads: About current, five tabs, with
// Software Settings and About enabled.
struct Scenario {
    const char* name;
    std::vector<Step> steps;
    TabState expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the scenario's name; without it
// the struct would appear as raw bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

class StateTable : public AppTest, public ::testing::WithParamInterface<Scenario> {
protected:
    void run(MainWidget& main, const std::vector<Step>& steps) { run_steps(main, steps, board); }
    // Filled in by run_steps when a step connects, and still null for Start, which runs no step.
    // Holding it here keeps the board available after the application has dropped its laser.
    std::shared_ptr<vorlane_board::VirtualBoard> board;
};

TEST_P(StateTable, EndsInExpectedTabs) {
    MainWidget main;
    run(main, GetParam().steps);
    EXPECT_EQ(tab_state(main.tabs()), GetParam().expected);
    // The page the controller believes current is the one shown.
    EXPECT_EQ(main.current_tab(), main.tabs()->currentWidget());
}

// TurnOff does not discard a calibration: CalibratedThenOff has no sweep tab, yet one more TurnOn
// brings it back without a second load. A load replaces the previous one, so TALVEN followed by
// Korrin ends with five tabs and Mode: Tune current.
INSTANTIATE_TEST_SUITE_P(
    Frame, StateTable,
    ::testing::Values(
        Scenario{"Start", {}, {A, kTabs, {SS, A}}},
        Scenario{"Connected", {Step::Connect}, {S, kTabs, {S, SS, A}}},
        Scenario{"OnWithoutCalibration", {Step::Connect, Step::TurnOn}, {M, kTabs, {M, S, SS, A}}},
        Scenario{"OnThenOff", {Step::Connect, Step::TurnOn, Step::TurnOff}, {S, kTabs, {S, SS, A}}},
        Scenario{"TalvenWhileSystemOff", {Step::Connect, Step::LoadTalven}, {SW, kTabsWithSweep, kTabsWithSweep}},
        Scenario{"TalvenWhileOn", {Step::Connect, Step::TurnOn, Step::LoadTalven},
                 {SW, kTabsWithSweep, kTabsWithSweep}},
        Scenario{"Korrin", {Step::Connect, Step::TurnOn, Step::LoadKorrin}, {T, kTabs, kTabs}},
        Scenario{"TalvenTwiceKeepsOneSweepTab", {Step::Connect, Step::LoadTalven, Step::LoadTalven},
                 {SW, kTabsWithSweep, kTabsWithSweep}},
        Scenario{"KorrinAfterTalvenRemovesSweepTab", {Step::Connect, Step::LoadTalven, Step::LoadKorrin},
                 {T, kTabs, kTabs}},
        Scenario{"CalibratedThenOff", {Step::Connect, Step::TurnOn, Step::LoadTalven, Step::TurnOff},
                 {S, kTabs, {S, SS, A}}},
        Scenario{"OnAgainRestoresCalibration",
                 {Step::Connect, Step::TurnOn, Step::LoadTalven, Step::TurnOff, Step::TurnOn},
                 {SW, kTabsWithSweep, kTabsWithSweep}},
        Scenario{"KorrinOnAgain", {Step::Connect, Step::LoadKorrin, Step::TurnOn}, {T, kTabs, kTabs}},
        Scenario{"FailedLoadChangesNothing", {Step::Connect, Step::TurnOn, Step::LoadBroken},
                 {M, kTabs, {M, S, SS, A}}}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// A suite of its own gives the disconnect test its own rows. Written on StateTable it would also
// run for Start, where board is null.
class DisconnectFrom : public StateTable {};

// Disconnecting from any state ends in the start look, with the board told to close.
TEST_P(DisconnectFrom, EndsInStartStateWithBoardClosed) {
    MainWidget main;
    run(main, GetParam().steps);
    ASSERT_TRUE(board);
    // From here the trace holds what disconnecting sends, so the comparison with CLOSE_SEQUENCE is
    // not mixed with commands from the steps.
    board->clear_trace();
    main.side_bar()->connection_widget()->connect_button()->click();

    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_EQ(tab_state(main.tabs()), (TabState{A, kTabs, {SS, A}}));
    EXPECT_FALSE(backend::has_laser());
    SideBarWidget* bar = main.side_bar();
    EXPECT_TRUE(lamp_shows(bar->connection_widget()->lamp(), ":/images/led_red"));
    EXPECT_TRUE(lamp_shows(bar->system_widget()->lamp(), ":/images/led_red"));
    EXPECT_TRUE(lamp_shows(bar->calibration_widget()->lamp(), ":/images/led_red"));
    EXPECT_EQ(bar->connection_widget()->connect_button()->text(), "Connect");
    EXPECT_TRUE(bar->connection_widget()->port_list()->isEnabled());
    EXPECT_FALSE(bar->connection_widget()->connection_state());
    EXPECT_EQ(bar->system_widget()->toggle_button()->text(), "Turn on");
    EXPECT_FALSE(bar->system_widget()->isEnabled());
    EXPECT_FALSE(bar->calibration_widget()->isEnabled());
    EXPECT_FALSE(board->system_on());
    EXPECT_EQ(board->trace(), vltest::CLOSE_SEQUENCE);
}

// The expected field is left empty because this test does not read it. A row has to include
// Connect, or the ASSERT_TRUE on board fails.
INSTANTIATE_TEST_SUITE_P(
    Frame, DisconnectFrom,
    ::testing::Values(Scenario{"Connected", {Step::Connect}, {}},
                      Scenario{"SystemOn", {Step::Connect, Step::TurnOn}, {}},
                      Scenario{"CalibratedTalvenOn", {Step::Connect, Step::TurnOn, Step::LoadTalven}, {}},
                      Scenario{"CalibratedKorrinOff", {Step::Connect, Step::LoadKorrin}, {}},
                      Scenario{"CalibratedThenOff", {Step::Connect, Step::LoadTalven, Step::TurnOn, Step::TurnOff}, {}}),
    [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

// After reconnecting, the laser is a new one: uncalibrated, so switching on gives the
// uncalibrated state although the previous laser had a calibration.
TEST_F(AppTest, ReconnectedLaserIsUncalibrated) {
    MainWidget main;
    connect_in_process(main);
    load_calibration(main, data_file("talven_small.csv"));
    // The connect button also disconnects: this click ends the first laser's session, and the next
    // call connects again.
    main.side_bar()->connection_widget()->connect_button()->click();
    connect_in_process(main);
    main.side_bar()->system_widget()->toggle_button()->click();
    EXPECT_EQ(tab_state(main.tabs()), (TabState{M, kTabs, {M, S, SS, A}}));
    EXPECT_TRUE(lamp_shows(main.side_bar()->calibration_widget()->lamp(), ":/images/led_red"));
}

}  // namespace
}  // namespace apptest
