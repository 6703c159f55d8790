// The Manual tab end to end over a real pseudo-terminal: connect to vorlane-board-sim with the
// connection worker, switch on, turn one control with the mouse wheel, read the board's trace.
#include <algorithm>
#include <string>
#include <vector>

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "app_rig.h"
#include "support/backend.h"
#include "manual_fixture.h"
#include "side_bar/side_bar_widget.h"
#include "widget_kit/manual_slider.h"
#include "tabs/manual/manual_widget.h"
#include "vorlane_board/board_process.h"
#include "wire_traffic.h"

namespace manualtest {
namespace {

// The GUI's port list offers the ports named in VORLANE_EXTRA_PORTS besides the real ones.
std::vector<std::string> lines_after(const std::vector<std::string>& trace, const std::string& marker) {
    const auto it = std::find(trace.rbegin(), trace.rend(), marker);
    if (it == trace.rend()) return {};
    return {it.base(), trace.end()};
}

using ManualPty = apptest::AppTest;

TEST_F(ManualPty, SwitchOnAndTurnTheCurrentControl) {
    vorlane_board::BoardProcess sim;
    const QString port = QString::fromStdString(sim.port());
    apptest::ExtraPortEnvironment env(port);
    MainWidget main;
    ConnectionWidget* connection = main.side_bar()->connection_widget();
    ASSERT_NO_FATAL_FAILURE(apptest::connect_over_port(main, port));

    main.side_bar()->system_widget()->toggle_button()->click();
    ASSERT_EQ(main.current_tab(), main.manual_page());
    auto* page = static_cast<ManualWidget*>(main.manual_page());
    ASSERT_TRUE(page->built());
    // Switching on, then the activation's read-back in its order.
    EXPECT_EQ(lines_after(sim.trace_lines(), "SYST:STAT 1"),
              (std::vector<std::string>{"SYST:STAT?", "DRV:D? 0", "DRV:D? 1", "DRV:D? 2", "DRV:D? 3", "TEC:TTGT?",
                                        "LSR:ILEV?"}));
    EXPECT_EQ(page->sliderTEC()->minValue(), 15.0);
    EXPECT_EQ(page->sliderTEC()->maxValue(), 35.0);
    EXPECT_EQ(page->sliderCurrent()->maxValue(), 300.0);

    main.window()->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(main.window()));
    ManualSlider* current = page->sliderCurrent();
    wheel(current->tickSlider(), {0, 120});
    wheel(current->tickSlider(), {0, 120});
    EXPECT_EQ(current->currentValueLabel()->text(), "2.00 mA");
    EXPECT_EQ(vltest::last_lines(sim.trace_lines(), 4),
              (std::vector<std::string>{"LSR:ILEV 1.000", "LSR:ILEV?", "LSR:ILEV 2.000", "LSR:ILEV?"}));

    connection->connect_button()->click();
    EXPECT_FALSE(backend::has_laser());
    EXPECT_FALSE(page->read_back_timer()->isActive());
    QTRY_VERIFY_WITH_TIMEOUT(vltest::last_lines(sim.trace_lines(), 4) == vltest::CLOSE_SEQUENCE, 5000);
}

}  // namespace
}  // namespace manualtest
