// The Sweep tab end to end: the application's widgets against vorlane-board-sim on a real
// pseudo-terminal, with the product's own timers.
#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <string>
#include <vector>

#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_rig.h"
#include "support/backend.h"
#include "capture_handler.h"
#include "side_bar/side_bar_widget.h"
#include "widget_kit/slider_control_min_max.h"
#include "tabs/sweep/sweep_widget.h"
#include "widget_kit/vl_slider.h"
#include "vorlane_board/board_process.h"

using vorlanelasers::log::Level;

namespace {

// The simulator and the application both load this one file, so row numbers in the trace refer to
// the same table on either side.
const std::string DEMO = std::string(VL_EXAMPLES) + "/talven_demo.csv";

// Copies the lines from index `first` on. An index past the end is clamped, so it gives an empty
// list instead of an invalid iterator.
std::vector<std::string> from(const std::vector<std::string>& lines, std::size_t first) {
    return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())), lines.end()};
}

// The rows of the last "DRV:CYC:SPAN i j" among the lines.
std::optional<std::pair<int, int>> last_span(const std::vector<std::string>& lines) {
    // Searches backwards, so the first match is the newest span. The query "DRV:CYC:SPAN?" is
    // passed over because sscanf reads no number at the "?" and does not return 2.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        int start = 0;
        int end = 0;
        if (std::sscanf(it->c_str(), "DRV:CYC:SPAN %d %d", &start, &end) == 2) return std::pair{start, end};
    }
    return std::nullopt;
}

using SweepOverPty = apptest::AppTest;

TEST_F(SweepOverPty, SweepNarrowedWithTheSlidersStartedAndAbortedOverPty) {
    // Declared before the widgets, so it is destroyed after them and the port outlives its user.
    vorlane_board::BoardProcess sim({"--calibration", DEMO, "--serial-number", "VL-T-0042"});
    const QString port = QString::fromStdString(sim.port());
    apptest::ExtraPortEnvironment env(port);
    MainWidget main;
    SideBarWidget* bar = main.side_bar();
    ConnectionWidget* connection = bar->connection_widget();
    // A fatal assertion inside a helper only leaves that helper; the wrapper ends the test here as
    // well.
    ASSERT_NO_FATAL_FAILURE(apptest::connect_over_port(main, port));
    bar->system_widget()->toggle_button()->click();
    apptest::load_calibration(main, DEMO);
    ASSERT_EQ(main.tabs()->currentWidget(), main.sweep_page());

    auto* tab = static_cast<SweepWidget*>(main.sweep_page());
    VL_SliderControlMinMaxWithFlexibleRange* range = tab->range_control();
    // The control is null until the tab's on_create() has run, and it is dereferenced below.
    ASSERT_NE(range, nullptr);
    vltest::ScopedCapture capture;
    // Separates the spans sent during setup from those the sliders send, so an old span cannot
    // pass for the narrowed one.
    const std::size_t mark = sim.trace_lines().size();

    // Creating the tab sent the whole table as span: rows 0 to the last.
    const auto whole = last_span(sim.trace_lines());
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->first, 0);

    // Narrow the span from both ends with the keyboard on the real sliders.
    const QString low_before = range->minCurrentValue()->text();
    const QString high_before = range->maxCurrentValue()->text();
    QTest::keyClick(range->minSlider(), Qt::Key_PageUp);
    QTest::keyClick(range->maxSlider(), Qt::Key_PageDown);
    EXPECT_GT(range->minSlider()->value(), 0);
    EXPECT_LT(range->maxSlider()->value(), range->sliderMaxValue());
    const auto narrowed = last_span(from(sim.trace_lines(), mark));
    ASSERT_TRUE(narrowed);
    EXPECT_GT(narrowed->first, 0) << "a shorter longest wavelength starts at a later row";
    // Rows run from the longest wavelength to the shortest, so raising the minimum slider lowers
    // the end row.
    EXPECT_LT(narrowed->second, whole->second);
    EXPECT_NE(range->maxCurrentValue()->text(), high_before) << "the Get labels follow what the laser took";
    EXPECT_NE(range->minCurrentValue()->text(), low_before);

    const std::size_t before_start = sim.trace_lines().size();
    QTest::mouseClick(tab->start_button(), Qt::LeftButton);
    EXPECT_TRUE(tab->abort_button()->isEnabled());
    // Real timers need a running event loop, which this wait provides until the first report or 10
    // s. The count is still 0, so the sweep runs on until Abort.
    QTRY_VERIFY_WITH_TIMEOUT(capture->contains(Level::info, "1 sweeps completed"), 10000);
    QTest::mouseClick(tab->abort_button(), Qt::LeftButton);
    EXPECT_TRUE(capture->contains(Level::info, "Sweep aborted"));
    EXPECT_TRUE(tab->start_button()->isEnabled());

    // Start sends the first three lines; Abort asks RUN? and sends ABRT because the cycler still
    // runs.
    EXPECT_THAT(from(sim.trace_lines(), before_start),
                testing::ElementsAre("DRV:CYC:RUN 0", "DRV:CYC:INT?", "DRV:CYC:SPAN?", "DRV:CYC:RUN?", "DRV:CYC:ABRT"));

    // Disconnecting leaves the tab (stopping nothing more: the handle is empty by then).
    connection->connect_button()->click();
    EXPECT_FALSE(backend::has_laser());
}

}  // namespace
