// The operator can tell which laser is connected and which table is loaded, and assistive
// technology reads the values that the "Get:" labels show.
#include <string>

#include <QAccessible>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <gtest/gtest.h>

#include "app_rig.h"
#include "side_bar/calibration_widget.h"
#include "side_bar/io_widget.h"
#include "side_bar/side_bar_widget.h"
#include "tabs/manual/manual_widget.h"
#include "tabs/tune/tune_widget.h"
#include "widget_kit/manual_slider.h"
#include "widget_kit/slider_control_flexible_range.h"
#include "widget_kit/value_text.h"

namespace apptest {
namespace {

// Qt returns a null interface for a widget it cannot describe; that becomes an empty name, so a
// comparison fails instead of crashing the test run.
QString accessible_name(QWidget* widget) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face != nullptr ? face->text(QAccessible::Name) : QString();
}

class OperatorView : public AppTest {
protected:
    // GoogleTest builds a new fixture for each test, so both tests start with a fresh window and a
    // null board.
    MainWidget main;
    std::shared_ptr<vorlane_board::VirtualBoard> board;
};

TEST_F(OperatorView, SideBarNamesTheLaserAndPortThenTheTable) {
    QLabel* identity = main.side_bar()->connection_widget()->identity_label();
    QLabel* table = main.side_bar()->calibration_widget()->table_label();
    EXPECT_TRUE(identity->text().isEmpty());

    run_steps(main, {Step::Connect, Step::TurnOn}, board);
    EXPECT_EQ(identity->text(), "Vorlane Lasers,VL-DRV-4,VB000001,1.0.0 on virtual");
    EXPECT_TRUE(table->text().isEmpty());

    load_calibration(main, std::filesystem::path(VL_EXAMPLES) / "talven_demo.csv");
    EXPECT_EQ(table->text(), "TALVEN, serial VL-T-0042");
    // A second load replaces the first table's text without reconnecting, and a table that carries
    // no serial is shown as "serial not given".
    load_calibration(main, data_file("korrin_small.csv"));
    EXPECT_EQ(table->text(), "KORRIN, serial not given");

    // The same button connects and disconnects, so this click must clear both labels.
    main.side_bar()->connection_widget()->connect_button()->click();  // Disconnect
    EXPECT_TRUE(identity->text().isEmpty());
    EXPECT_TRUE(table->text().isEmpty());
}

TEST_F(OperatorView, GetLabelsExposeTheirValues) {
    run_steps(main, {Step::Connect, Step::TurnOn, Step::LoadKorrin}, board);
    auto* tune = static_cast<TuneWidget*>(main.tune_page());
    QLabel* get = tune->absolute_control()->currentValue();
    // With an empty value the next check would pass on the bare prefix "Get: ", so the test stops
    // here.
    ASSERT_FALSE(get->text().isEmpty());
    EXPECT_EQ(accessible_name(get), "Absolute Wavelength setting Get: " + get->text());

    main.tabs()->setCurrentWidget(main.manual_page());
    auto* manual = static_cast<ManualWidget*>(main.manual_page());
    ManualSlider* current = manual->sliderCurrent();
    // The lines below dereference the slider, so a null pointer has to end the test.
    ASSERT_NE(current, nullptr);
    EXPECT_EQ(accessible_name(current->currentValueLabel()),
              "SOA Current Get: " + current->currentValueLabel()->text());
    // The unit is part of the label's text, so the accessible name compared above carries it too.
    EXPECT_TRUE(current->currentValueLabel()->text().endsWith(" mA"));
}

}  // namespace
}  // namespace apptest
