// End to end over a real pseudo-terminal: connect to vorlane-board-sim, switch on, load the
// demo table, open the Tune tab and move the wavelength with the real slider.
#include <algorithm>
#include <string>
#include <vector>

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app_rig.h"
#include "support/backend.h"
#include "side_bar/calibration_widget.h"
#include "side_bar/io_widget.h"
#include "side_bar/side_bar_widget.h"
#include "side_bar/system_state_widget.h"
#include "tabs/tune/tune_widget.h"
#include "widget_kit/vl_slider.h"
#include "vorlane_board/board_process.h"
#include "vorlanelasers/calibration/structs.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/laser.h"

namespace apptest {
namespace {

// The lines a tune move to this row puts on the wire.
std::vector<std::string> move_lines(const vorlanelasers::CalibrationEntry& row) {
    using vorlanelasers::format_fixed;
    // Each line must match the board's trace character for character, so the values carry exactly
    // four decimals. Channels 0 to 3 take phase section, large ring, small ring and coupler in
    // that order, and DRV:U closes the move after all four preloads.
    return {"DRV:DP 0 " + format_fixed(row.phase_section, 4), "DRV:DP 1 " + format_fixed(row.large_ring, 4),
            "DRV:DP 2 " + format_fixed(row.small_ring, 4), "DRV:DP 3 " + format_fixed(row.coupler, 4), "DRV:U"};
}

// The lines must stand next to each other and in order; a foreign command inside the run makes the
// search fail.
bool contains_run(const std::vector<std::string>& trace, const std::vector<std::string>& run) {
    return std::search(trace.begin(), trace.end(), run.begin(), run.end()) != trace.end();
}

TEST_F(AppTest, TuneTheDemoTableWithTheSliderOverPty) {
    // Declared before the main widget and so destroyed after it: the simulator still holds its end
    // of the port while the window is torn down.
    vorlane_board::BoardProcess sim;
    const QString port = QString::fromStdString(sim.port());
    ExtraPortEnvironment env(port);
    MainWidget main;
    SideBarWidget* bar = main.side_bar();
    ConnectionWidget* connection = bar->connection_widget();
    ASSERT_NO_FATAL_FAILURE(connect_over_port(main, port));

    bar->system_widget()->toggle_button()->click();
    load_calibration(main, std::filesystem::path(VL_SOURCE_DIR) / "examples/calibration/talven_demo.csv");
    // The demo table leaves Sweep as the current tab, so selecting the Tune page below is a real
    // tab change and triggers its activation.
    ASSERT_EQ(tab_state(main.tabs()).current, "Mode: Sweep");
    main.tabs()->setCurrentWidget(main.tune_page());

    auto* tab = static_cast<TuneWidget*>(main.tune_page());
    ASSERT_NE(tab->absolute_control(), nullptr);
    const auto calibration = backend::laser()->calibration();
    const double min = calibration->min_wl();
    // Activation must already have tuned to the table's minimum, and the trace must hold the full
    // move for that row.
    EXPECT_EQ(tab->current_wavelength(), min);
    EXPECT_TRUE(contains_run(sim.trace_lines(), move_lines(calibration->lookup(min))));

    // Ten positions up and a page: each step that leaves the applied row is sent.
    VL_Slider* slider = tab->absolute_control()->slider();
    slider->setFocus();
    for (int i = 0; i < 10; ++i) QTest::keyClick(slider, Qt::Key_Right);
    QTest::keyClick(slider, Qt::Key_PageUp);
    const double wavelength = tab->current_wavelength();
    EXPECT_GT(wavelength, min);
    // The slider position need not be a table wavelength. The lookup gives the row it resolves to,
    // and that row's wavelength, not the position, is what the tab reports and the label shows.
    const auto& row = calibration->lookup(tab->absolute_control()->slider2realValue());
    EXPECT_EQ(wavelength, row.wavelength);
    const std::vector<std::string> trace = sim.trace_lines();
    EXPECT_TRUE(contains_run(trace, move_lines(row))) << "row " << row.wavelength;
    EXPECT_EQ(tab->absolute_control()->currentValue()->text(),
              tab->absolute_control()->formatRealValue(wavelength) + " nm");
    EXPECT_EQ(backend::laser()->mode(), vorlanelasers::LaserMode::TUNE);

    // The same button that connects also disconnects, after which the backend no longer holds a
    // laser.
    connection->connect_button()->click();
    EXPECT_FALSE(backend::has_laser());
}

}  // namespace
}  // namespace apptest
