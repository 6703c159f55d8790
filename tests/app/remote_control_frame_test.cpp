// Remote control inside the application: a script's commands reach the laser the tabs use
// (the in-process board), and the Tune tab shows the wavelength a script tuned to.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>

#include "app_rig.h"
#include "logging_fixture.h"
#include "remote_client.h"
#include "support/backend.h"
#include "tabs/software_settings/remote_control_group.h"
#include "tabs/software_settings/software_settings_widget.h"
#include "tabs/tune/tune_widget.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/modes/tune_mode.h"
#include "widget_kit/slider_control_flexible_range.h"
#include "widget_kit/value_text.h"

namespace apptest {
namespace {

// A fresh settings store (remote control off), a connected laser with the small KORRIN table,
// the Tune tab current, and remote control switched on at any free port.
class RemoteControlFrame : public LoggingTest {
protected:
    void SetUp() override {
        LoggingTest::SetUp();
        main_ = std::make_unique<MainWidget>();
        run_steps(*main_, {Step::Connect, Step::TurnOn, Step::LoadKorrin}, board_);
        ASSERT_EQ(main_->tabs()->currentWidget(), main_->tune_page());
        ASSERT_EQ(group()->server(), nullptr) << "off until the operator switches it on";
        group()->port_box()->setValue(0);
        group()->enable_box()->click();
        ASSERT_NE(group()->listening_port(), 0);
    }
    void TearDown() override {
        main_.reset();
        LoggingTest::TearDown();
    }
    RemoteControlGroup* group() {
        return static_cast<SoftwareSettingsWidget*>(main_->software_settings_page())->remote_group();
    }
    TuneWidget* tune() { return static_cast<TuneWidget*>(main_->tune_page()); }
    std::string get_label() { return tune()->absolute_control()->currentValue()->text().toStdString(); }
    bool traced(const std::string& line) {
        const auto trace = board_->trace();
        return std::find(trace.begin(), trace.end(), line) != trace.end();
    }

    std::unique_ptr<MainWidget> main_;
    std::shared_ptr<vorlane_board::VirtualBoard> board_;
};

TEST_F(RemoteControlFrame, AScriptsTuneReachesTheBoardAndTheTuneTabsGetLabelFollows) {
    EXPECT_EQ(get_label(), "1549.98 nm");
    QSignalSpy commanded(group(), &RemoteControlGroup::laserCommanded);
    RemoteClient client(group()->listening_port());
    ASSERT_TRUE(client.connected());
    EXPECT_EQ(client.query("MODE?;TUNE:WAV?"), "TUNE;1549.98");
    EXPECT_EQ(commanded.count(), 0) << "queries change nothing";

    board_->clear_trace();
    client.send("TUNE:WAV 1550");
    EXPECT_EQ(client.query("*OPC?"), "1");
    EXPECT_TRUE(traced("DRV:U")) << "the row was applied on the board";
    EXPECT_EQ(commanded.count(), 1);
    EXPECT_EQ(tune()->current_wavelength(), 1550.0);
    EXPECT_EQ(get_label(), "1550.00 nm");
    EXPECT_EQ(client.query("TUNE:WAV?"), "1550.0");

    // Tuned while another tab is shown: coming back, the tab keeps the script's wavelength.
    main_->tabs()->setCurrentWidget(main_->software_settings_page());
    client.send("TUNE:WAV 1549.99");
    EXPECT_EQ(client.query("*OPC?"), "1");
    EXPECT_EQ(get_label(), "1550.00 nm") << "not read back while hidden";
    main_->tabs()->setCurrentWidget(main_->tune_page());
    EXPECT_EQ(get_label(), "1549.99 nm");
    EXPECT_EQ(backend::laser()->tune().wavelength(), 1549.99);

    // A script that leaves tune mode does not move the tab.
    client.send("MODE MAN");
    EXPECT_EQ(client.query("*OPC?"), "1");
    EXPECT_EQ(get_label(), "1549.99 nm");
}

TEST_F(RemoteControlFrame, WithTheLaserDisconnectedCommandsGetHardwareMissing) {
    RemoteClient client(group()->listening_port());
    ASSERT_TRUE(client.connected());
    std::shared_ptr<vorlane_board::VirtualBoard> unused;
    run_steps(*main_, {Step::Disconnect}, unused);
    ASSERT_FALSE(backend::has_laser());
    EXPECT_EQ(client.query("TUNE:WAV 1550;:SYST:ERR?"), "-241,\"Hardware missing;no laser connected\"");
    EXPECT_EQ(client.query("*IDN?").rfind("Vorlane,NONE,0,vorlane-gui ", 0), 0u);
}

}  // namespace
}  // namespace apptest
