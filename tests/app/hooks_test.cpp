// The pages' hooks: which are called, in which order, and that an error in one ends only that
// hook.
#include <string>
#include <vector>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>

#include "app_rig.h"
#include "side_bar/side_bar_widget.h"

namespace apptest {
namespace {

using Calls = std::vector<std::string>;

struct HookScenario {
    const char* name;
    std::vector<Step> before;  // not recorded
    std::vector<Step> steps;   // recorded
    Calls expected;
};

void PrintTo(const HookScenario& s, std::ostream* os) { *os << s.name; }

class HookOrder : public AppTest, public ::testing::WithParamInterface<HookScenario> {};

TEST_P(HookOrder, CallsHooksInOrder) {
    HookLog log;
    MainWidget main(nullptr, recording_pages(log));
    std::shared_ptr<vorlane_board::VirtualBoard> board;
    run_steps(main, GetParam().before, board);
    log.calls.clear();
    run_steps(main, GetParam().steps, board);
    EXPECT_EQ(log.calls, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Frame, HookOrder,
    ::testing::Values(
        HookScenario{"Connect", {}, {Step::Connect}, {"Serial.on_activate"}},
        HookScenario{"TurnOn",
                     {Step::Connect},
                     {Step::TurnOn},
                     {"Manual._on_laser_connected", "Serial.on_deactivate", "Manual.on_activate"}},
        HookScenario{"LoadTalven",
                     {Step::Connect, Step::TurnOn},
                     {Step::LoadTalven},
                     {"Tune._on_laser_calibrated", "Sweep.on_create", "Manual.on_deactivate", "Sweep.on_activate"}},
        HookScenario{"SecondLoadCreatesSweepAgain",
                     {Step::Connect, Step::LoadTalven},
                     {Step::LoadTalven},
                     {"Tune._on_laser_calibrated", "Sweep.on_create"}},
        // The calibration stays with the laser while the system is off.
        HookScenario{"TurnOnWithCalibration",
                     {Step::Connect, Step::LoadTalven},
                     {Step::TurnOn},
                     {"Manual._on_laser_connected", "Tune._on_laser_calibrated", "Sweep.on_create"}},
        // Removing the Sweep tab in front of the current Tune tab shifts the index: the same
        // page is deactivated and activated again before Serial Commander becomes current.
        HookScenario{"SweepRemovedInFrontOfTune",
                     {Step::Connect, Step::TurnOn, Step::LoadTalven, Step::SelectTune},
                     {Step::TurnOff},
                     {"Tune.on_deactivate", "Tune.on_activate", "Tune.on_deactivate", "Serial.on_activate"}},
        // Removing the current Sweep tab selects the tab that moves into its place.
        HookScenario{"DisconnectFromSweep",
                     {Step::Connect, Step::TurnOn, Step::LoadTalven},
                     {Step::Disconnect},
                     {"Sweep.on_deactivate", "Tune.on_activate", "Tune.on_deactivate", "Manual.on_activate",
                      "Manual.on_deactivate"}},
        HookScenario{"KorrinAfterTalven",
                     {Step::Connect, Step::LoadTalven},
                     {Step::LoadKorrin},
                     {"Tune._on_laser_calibrated", "Sweep.on_deactivate", "Tune.on_activate"}}),
    [](const ::testing::TestParamInfo<HookScenario>& info) { return std::string(info.param.name); });

TEST_F(AppTest, StartDeactivatesTheFirstPage) {
    HookLog log;
    MainWidget main(nullptr, recording_pages(log));
    EXPECT_EQ(log.calls, (Calls{"Tune.on_deactivate"}));
    EXPECT_EQ(main.current_tab(), main.about_page());
}

// During a disconnection the hooks run with the laser handle already empty, and the side bar
// has already fallen back to its disconnected look before the tab controller moves.
TEST_F(AppTest, DisconnectionRunsHooksAfterSideBarWithEmptyHandle) {
    HookLog log;
    MainWidget main(nullptr, recording_pages(log));
    std::shared_ptr<vorlane_board::VirtualBoard> board;
    run_steps(main, {Step::Connect, Step::TurnOn, Step::LoadKorrin}, board);
    SideBarWidget* bar = main.side_bar();

    struct Look {
        std::string call, connect_text, system_text;
        bool system_enabled, calibration_enabled, calibration_red;
    };
    std::vector<Look> looks;
    log.observe = [&](const std::string& call) {
        looks.push_back({call, bar->connection_widget()->connect_button()->text().toStdString(),
                         bar->system_widget()->toggle_button()->text().toStdString(), bar->system_widget()->isEnabled(),
                         bar->calibration_widget()->isEnabled(),
                         lamp_shows(bar->calibration_widget()->lamp(), ":/images/led_red")});
    };
    log.calls.clear();
    log.with_laser.clear();
    run_steps(main, {Step::Disconnect}, board);

    // Calibration withdrawn first (Manual current), then disconnected (About current).
    EXPECT_EQ(log.calls, (Calls{"Tune.on_deactivate", "Manual.on_activate", "Manual.on_deactivate"}));
    EXPECT_EQ(log.with_laser, std::vector<bool>(3, false));
    for (const Look& look : looks) {
        SCOPED_TRACE(look.call);
        EXPECT_EQ(look.connect_text, "Connect");
        EXPECT_EQ(look.system_text, "Turn on");
        EXPECT_FALSE(look.system_enabled);
        EXPECT_FALSE(look.calibration_enabled);
        EXPECT_TRUE(look.calibration_red);
    }
}

// An error escaping a hook ends that hook only: the next hook runs and the state is applied.
TEST_F(AppTest, ErrorInHookEndsOnlyThatHook) {
    HookLog log;
    log.throwing = "Serial.on_deactivate";
    MainWidget main(nullptr, recording_pages(log));
    std::shared_ptr<vorlane_board::VirtualBoard> board;
    run_steps(main, {Step::Connect}, board);
    log.calls.clear();

    ::testing::internal::CaptureStderr();
    run_steps(main, {Step::TurnOn}, board);
    const std::string err = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(log.calls, (Calls{"Manual._on_laser_connected", "Serial.on_deactivate", "Manual.on_activate"}));
    EXPECT_EQ(main.current_tab(), main.manual_page());
    EXPECT_TRUE(main.tabs()->isTabEnabled(main.tabs()->indexOf(main.manual_page())));
    EXPECT_NE(err.find("hook failed: Serial.on_deactivate"), std::string::npos) << err;
}

}  // namespace
}  // namespace apptest
