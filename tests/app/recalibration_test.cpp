// Two calibrations loaded one after the other in one run: the Tune and Sweep tabs follow the
// second table (range, decimals, buttons, Get labels) and the laser is only ever sent, and the
// labels only ever show, wavelengths of the table in force.
#include <filesystem>
#include <string>

#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app_rig.h"
#include "capture_handler.h"
#include "support/backend.h"
#include "tabs/sweep/sweep_widget.h"
#include "tabs/tune/tune_widget.h"
#include "vorlane_board/cycler_table.h"
#include "vorlanelasers/calibration/calibration_parsing.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/modes/tune_mode.h"
#include "widget_kit/slider_control_min_max.h"
#include "widget_kit/vl_line_edit.h"

using vorlanelasers::log::Level;

namespace apptest {
namespace {

std::filesystem::path example(const char* name) { return std::filesystem::path(VL_EXAMPLES) / name; }

const char* const KORRIN = "korrin_example.csv";  // 1550.0 .. 1551.0 nm, 3 decimals
const char* const TALVEN_WIDE = "talven_demo.csv";  // 1527.6 .. 1567.2 nm

class Recalibration : public AppTest {
protected:
    // The board's cycler holds the TALVEN table, as a laser calibrated with it would.
    void SetUp() override {
        vorlane_board::BoardConfig config;
        config.cycler_table = vorlane_board::cycler_table_from(vorlanelasers::load_calibration(example(TALVEN_WIDE)));
        board = connect_in_process(main, config);
        run_steps(main, {Step::TurnOn}, board);
    }
    TuneWidget* tune() { return static_cast<TuneWidget*>(main.tune_page()); }
    SweepWidget* sweep() { return static_cast<SweepWidget*>(main.sweep_page()); }
    void show_tune() { main.tabs()->setCurrentWidget(main.tune_page()); }
    void type(const QString& text) {
        VL_LineEdit* field = tune()->absolute_control()->lineEdit();
        field->clear();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // ERROR records other than the example tables' serial-number notice.
    int errors() {
        int n = 0;
        for (const auto& record : capture->records()) {
            if (record.level >= Level::error && record.message.find("different laser") == std::string::npos) {
                ++n;
                ADD_FAILURE() << record.logger << ": " << record.message;
            }
        }
        return n;
    }

    MainWidget main;
    std::shared_ptr<vorlane_board::VirtualBoard> board;
    vltest::ScopedCapture capture;
};

TEST_F(Recalibration, NarrowTablesThenWideTableRerangesTuneAndSweep) {
    load_calibration(main, data_file("talven_small.csv"));  // 1564.985 .. 1565.0 nm
    ASSERT_NE(sweep()->range_control(), nullptr);
    ASSERT_EQ(sweep()->range_control()->bounds(), std::make_pair(1564.985, 1565.0));
    load_calibration(main, example(KORRIN));
    ASSERT_EQ(tune()->bounds(), std::make_pair(1550.0, 1551.0));
    load_calibration(main, example(TALVEN_WIDE));
    ASSERT_EQ(main.tabs()->currentWidget(), main.sweep_page());

    EXPECT_EQ(tune()->bounds(), std::make_pair(1527.6, 1567.2));
    EXPECT_EQ(tune()->absolute_control()->bounds(), std::make_pair(1527.6, 1567.2));
    EXPECT_EQ(tune()->absolute_control()->decimals(), backend::laser()->calibration()->precision());
    EXPECT_DOUBLE_EQ(tune()->step_size(), backend::laser()->calibration()->step_size());
    ASSERT_NE(sweep()->range_control(), nullptr);
    EXPECT_EQ(sweep()->range_control()->bounds(), std::make_pair(1527.6, 1567.2));
    EXPECT_TRUE(sweep()->range_control()->minCurrentValue()->text().startsWith("1527.6"));
    EXPECT_TRUE(sweep()->range_control()->maxCurrentValue()->text().startsWith("1567.2"));

    show_tune();
    // The stored 1550.0 lies in the new range and stays; its Get label is read under the new table.
    EXPECT_TRUE(tune()->absolute_control()->currentValue()->text().startsWith("1550.0"))
        << tune()->absolute_control()->currentValue()->text().toStdString();
    type("1540");
    EXPECT_NEAR(backend::laser()->tune().wavelength(), 1540.0, 0.05);
    EXPECT_NEAR(tune()->current_wavelength(), 1540.0, 0.05);
    EXPECT_EQ(errors(), 0);
}

TEST_F(Recalibration, WideTableThenNarrowTableReplacesTheStoredWavelengthByTheNewMinimum) {
    load_calibration(main, example(TALVEN_WIDE));
    show_tune();
    ASSERT_EQ(tune()->current_wavelength(), 1527.6);

    load_calibration(main, example(KORRIN));
    ASSERT_EQ(main.tabs()->currentWidget(), main.tune_page());
    EXPECT_EQ(tune()->bounds(), std::make_pair(1550.0, 1551.0));
    EXPECT_EQ(tune()->current_wavelength(), 1550.0);
    EXPECT_EQ(backend::laser()->tune().wavelength(), 1550.0);
    EXPECT_TRUE(tune()->absolute_control()->currentValue()->text().startsWith("1550.0"))
        << tune()->absolute_control()->currentValue()->text().toStdString();
    EXPECT_EQ(errors(), 0) << "nothing outside the new table is sent";

    type("1551");
    EXPECT_EQ(tune()->current_wavelength(), 1551.0);
    EXPECT_FALSE(tune()->relative_stepping()->increase_button()->isEnabled()) << "at the new maximum";
    EXPECT_TRUE(tune()->relative_stepping()->decrease_button()->isEnabled());
}

TEST_F(Recalibration, ReloadingTheSameTableTwiceKeepsTheTuneStateAsItWas) {
    load_calibration(main, example(KORRIN));
    show_tune();
    type("1550.5");
    const double applied = tune()->current_wavelength();
    const QString shown = tune()->absolute_control()->currentValue()->text();
    // Switching off and on hands the tab the same calibration again.
    run_steps(main, {Step::TurnOff, Step::TurnOn}, board);
    show_tune();
    EXPECT_EQ(tune()->current_wavelength(), applied);
    EXPECT_EQ(tune()->absolute_control()->currentValue()->text(), shown);
}

}  // namespace
}  // namespace apptest
