// Saved Advanced Settings replace the table's TEC target and SOA current in the mode switch
// itself: entering the Tune or Sweep tab never sends the table's current first, and apart
// from those two values and the dialog's own fill/apply step the traffic stays as it was.
// Every switch that applies a table's defaults says so in one INFO record.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <QDoubleSpinBox>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "app_rig.h"
#include "capture_handler.h"
#include "support/backend.h"
#include "tabs/settings_dialog/laser_settings_dialog.h"
#include "tabs/sweep/sweep_widget.h"
#include "tabs/tune/tune_widget.h"

using vorlanelasers::log::Level;

namespace apptest {
namespace {

bool starts_with(const std::string& line, const char* prefix) { return line.rfind(prefix, 0) == 0; }

std::vector<std::string> with_prefix(const std::vector<std::string>& trace, const char* prefix) {
    std::vector<std::string> lines;
    std::copy_if(trace.begin(), trace.end(), std::back_inserter(lines),
                 [&](const std::string& line) { return starts_with(line, prefix); });
    return lines;
}

// The trace without TEC target and diode current traffic and without the reads that fill the
// dialog while nothing is saved.
std::vector<std::string> other_traffic(const std::vector<std::string>& trace) {
    std::vector<std::string> lines;
    std::copy_if(trace.begin(), trace.end(), std::back_inserter(lines), [](const std::string& line) {
        return !starts_with(line, "TEC:TTGT") && !starts_with(line, "LSR:ILEV") && line != "DRV:CYC:INT?";
    });
    return lines;
}

std::vector<std::string> mode_records(vltest::CaptureHandler& capture) {
    std::vector<std::string> lines;
    for (const std::string& message : capture.messages(Level::info)) {
        if (message.find(" mode: TEC target ") != std::string::npos) lines.push_back(message);
    }
    return lines;
}

struct ModeCase {
    const char* name;
    std::function<QWidget*(MainWidget&)> page;
    std::function<LaserSettingsDialog*(QWidget*)> dialog;
    const char* table_current;  // the table's diode current command for the mode
    const char* table_record;  // what entering applies from the talven_small table
    const char* saved_record;  // what it applies with 24.0 °C and 200.0 mA saved
    std::vector<std::string> saved_apply;  // what the saved dialog still sets after the switch
};

class ModeDefaults : public AppTest, public ::testing::WithParamInterface<ModeCase> {
protected:
    void SetUp() override {
        run_steps(main, {Step::Connect, Step::TurnOn}, board);
        load_calibration(main, data_file("talven_small.csv"));
        // Once through the page so that its first-activation work is behind us.
        enter(main.manual_page());
        enter(GetParam().page(main));
    }
    void enter(QWidget* page) { main.tabs()->setCurrentWidget(page); }
    // Traffic and mode records of going from Manual to the case's page.
    std::vector<std::string> reenter() {
        enter(main.manual_page());
        board->clear_trace();
        capture->clear();
        enter(GetParam().page(main));
        return board->trace();
    }

    MainWidget main;
    std::shared_ptr<vorlane_board::VirtualBoard> board;
    vltest::ScopedCapture capture;
};

TEST_P(ModeDefaults, SavedSettingsAreSentInPlaceOfTheTablesDefaults) {
    const std::vector<std::string> before = reenter();
    EXPECT_EQ(with_prefix(before, "LSR:ILEV "), std::vector<std::string>{GetParam().table_current});
    EXPECT_EQ(mode_records(*capture), std::vector<std::string>{GetParam().table_record});

    LaserSettingsDialog* dialog = GetParam().dialog(GetParam().page(main));
    dialog->temperature()->setValue(24.0);
    dialog->current()->setValue(200.0);
    dialog->save_button()->click();
    EXPECT_DOUBLE_EQ(board->diode_current(), 200.0);

    const std::vector<std::string> after = reenter();
    EXPECT_EQ(with_prefix(after, "LSR:ILEV "), std::vector<std::string>{"LSR:ILEV 200.000"});
    EXPECT_EQ(with_prefix(after, "TEC:TTGT "), std::vector<std::string>{"TEC:TTGT 24.000"});
    // The override goes where the default went: first thing, before any other command.
    ASSERT_GE(after.size(), 2u);
    EXPECT_EQ(after[0], "TEC:TTGT 24.000");
    EXPECT_EQ(after[1], "LSR:ILEV 200.000");
    std::vector<std::string> expected = other_traffic(before);
    expected.insert(expected.end(), GetParam().saved_apply.begin(), GetParam().saved_apply.end());
    EXPECT_EQ(other_traffic(after), expected);
    EXPECT_EQ(mode_records(*capture), std::vector<std::string>{GetParam().saved_record});
    EXPECT_DOUBLE_EQ(board->diode_current(), 200.0);
    EXPECT_DOUBLE_EQ(board->tec_target(), 24.0);
}

INSTANTIATE_TEST_SUITE_P(
    TuneAndSweep, ModeDefaults,
    ::testing::Values(
        ModeCase{"Tune", [](MainWidget& m) { return m.tune_page(); },
                 [](QWidget* p) { return static_cast<TuneWidget*>(p)->settings_dialog(); },
                 "LSR:ILEV 250.000", "Tune mode: TEC target 24.5 °C, SOA current 250.0 mA",
                 "Tune mode: TEC target 24.0 °C, SOA current 200.0 mA",
                 {}},
        ModeCase{"Sweep", [](MainWidget& m) { return m.sweep_page(); },
                 [](QWidget* p) { return static_cast<SweepWidget*>(p)->settings_dialog(); },
                 "LSR:ILEV 260.000", "Sweep mode: TEC target 24.5 °C, SOA current 260.0 mA",
                 "Sweep mode: TEC target 24.0 °C, SOA current 200.0 mA",
                 {"DRV:CYC:INT 200"}}),
    [](const ::testing::TestParamInfo<ModeCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apptest
