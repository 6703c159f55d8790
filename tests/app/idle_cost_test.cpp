// The application at rest costs next to nothing on every tab: connected to the in-process
// board, switched on and calibrated, with the product's style sheet (which gives the rulers
// their font), the main window left alone for a second repaints the current tab and each ruler
// no more than a handful of times and wakes its event loop for little more than its own timers.
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include <QApplication>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app_rig.h"
#include "event_loop_wakeups.h"
#include "main_window.h"
#include "paint_counter.h"
#include "vorlane_board/cycler_table.h"
#include "widget_kit/gauge_widget.h"

using namespace std::chrono_literals;

namespace apptest {
namespace {

// Repaints allowed in a second at rest: the Manual tab's read-back tick shows the measured
// temperature once a second, a cursor may blink.
constexpr int HANDFUL = 5;
// Wake-ups allowed in that second: the tick, the interval's own timer and the events they post.
constexpr int FEW_WAKEUPS = 20;

struct TabCase {
    const char* name;
    std::function<QWidget*(const MainWidget&)> page;
};

void PrintTo(const TabCase& c, std::ostream* os) { *os << c.name; }

class AtRest : public AppTest, public ::testing::WithParamInterface<TabCase> {
protected:
    void SetUp() override {
        style_sheet_ = qApp->styleSheet();
        setup_application(*qApp);
    }
    void TearDown() override {
        AppTest::TearDown();
        qApp->setStyleSheet(style_sheet_);
    }

private:
    QString style_sheet_;
};

TEST_P(AtRest, ASecondOnTheTabCostsAHandfulOfPaintsAtMost) {
    MainWindow window;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    MainWidget& main = *window.main_widget();
    // The board's cycler holds the table, so the Sweep tab arms its range as with a real laser.
    vorlane_board::BoardConfig config;
    config.cycler_table = vorlane_board::load_cycler_table(data_file("talven_small.csv").string());
    std::shared_ptr<vorlane_board::VirtualBoard> board = connect_in_process(main, config);
    run_steps(main, {Step::TurnOn, Step::LoadTalven}, board);
    QWidget* page = GetParam().page(main);
    ASSERT_NE(main.tabs()->indexOf(page), -1) << "the tab is offered";
    main.tabs()->setCurrentWidget(page);
    ASSERT_EQ(main.tabs()->currentWidget(), page);
    // Showing the tab lays it out and sizes the rulers' spacers; that settles within a few passes.
    (void)vltest::wakeups_while_idle(300ms);

    PaintCounter paints;
    const int wakeups = vltest::wakeups_while_idle(1s);
    const std::string painted = paints.summary();
    EXPECT_LE(paints.of(page), HANDFUL) << "painted: " << painted;
    EXPECT_LE(paints.of(&window), HANDFUL) << "painted: " << painted;
    for (const VL_GaugeWidget* gauge : page->findChildren<VL_GaugeWidget*>()) {
        EXPECT_FALSE(gauge->labelsValues().empty()) << "the ruler has its font and shows its labels";
        EXPECT_LE(paints.of(gauge), HANDFUL) << "painted: " << painted;
    }
    EXPECT_LE(wakeups, FEW_WAKEUPS) << "painted: " << painted;
    std::printf("%s at rest for 1 s: %d wake-ups; painted: %s\n", GetParam().name, wakeups, painted.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    EveryTab, AtRest,
    ::testing::Values(TabCase{"SerialCommander", [](const MainWidget& m) { return m.serial_page(); }},
                      TabCase{"Manual", [](const MainWidget& m) { return m.manual_page(); }},
                      TabCase{"Tune", [](const MainWidget& m) { return m.tune_page(); }},
                      TabCase{"Sweep", [](const MainWidget& m) { return m.sweep_page(); }},
                      TabCase{"SoftwareSettings", [](const MainWidget& m) { return m.software_settings_page(); }},
                      TabCase{"About", [](const MainWidget& m) { return m.about_page(); }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace apptest
