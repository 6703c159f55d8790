// A second laser connected in the same run: the Manual tab's controls take that laser's
// limits, decimals, ruler steps and units, and an operator change reaches it.
#include <memory>

#include <QTabWidget>
#include <QTest>
#include <gtest/gtest.h>

#include "app_rig.h"
#include "capture_handler.h"
#include "manual_fixture.h"
#include "support/backend.h"
#include "tabs/manual/manual_widget.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/laser_components/tec.h"
#include "vorlanelasers/modes/manual_mode.h"
#include "widget_kit/manual_slider.h"

using apptest::Step;
using vorlanelasers::log::Level;

namespace manualtest {
namespace {

class SecondLaser : public apptest::AppTest {
protected:
    ManualWidget* page() { return static_cast<ManualWidget*>(main.manual_page()); }
    void type(ManualSlider* control, const QString& text) {
        SliderLineEdit* field = control->setValueEdit();
        field->clear();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }

    MainWidget main;
    std::shared_ptr<vorlane_board::VirtualBoard> board;
    vltest::ScopedCapture capture;
};

TEST_F(SecondLaser, ControlsFollowTheNewlyConnectedLasersLimitsAndUnits) {
    apptest::run_steps(main, {Step::Connect, Step::TurnOn}, board);  // TEC 15-35, small ring 0-40 mW, coupler mW
    ASSERT_TRUE(page()->built());
    ASSERT_EQ(page()->sliderTEC()->maxValue(), 35.0);
    apptest::run_steps(main, {Step::TurnOff, Step::Disconnect}, board);

    vorlane_board::BoardConfig second;
    second.tec_min = 10.0;
    second.tec_max = 45.0;
    second.diode_max = 100.0;
    second.heaters[1] = {0.0, 20.0, "mW"};
    second.heaters[3] = {0.0, 5.0, "V"};
    board = apptest::connect_in_process(main, second);
    apptest::run_steps(main, {Step::TurnOn}, board);
    ASSERT_EQ(main.tabs()->currentWidget(), page());

    EXPECT_EQ(page()->findChildren<ManualSlider*>().size(), 6u) << "the first laser's controls are gone";
    EXPECT_EQ(page()->sliderTEC()->minValue(), 13.0);
    EXPECT_EQ(page()->sliderTEC()->maxValue(), 37.0);
    EXPECT_EQ(page()->sliderCurrent()->maxValue(), 100.0);
    EXPECT_EQ(page()->sliderSmallRing()->maxValue(), 20.0);
    EXPECT_EQ(page()->sliderTunableCoupler()->maxValue(), 5.0);
    EXPECT_EQ(page()->sliderTunableCoupler()->unitText(), "V");
    EXPECT_EQ(page()->sliderTunableCoupler()->decimals(), 4);
    EXPECT_EQ(page()->sliderCurrent()->tickSlider()->tickInterval(), 5 * 100) << "ruler every 10 mA up to 100 mA";

    // 36 °C was beyond the first laser's limits; the second one takes it.
    type(page()->sliderTEC(), "36");
    EXPECT_EQ(backend::laser()->tec().target(), 36.0);
    // The small ring slider stops at the new 20 mW.
    page()->sliderSmallRing()->tickSlider()->setFocus();
    QTest::keyClick(page()->sliderSmallRing()->tickSlider(), Qt::Key_End);
    EXPECT_DOUBLE_EQ(page()->sliderSmallRing()->tickSlider()->value(), 20.0);

    int errors = 0;
    for (const auto& record : capture->records()) errors += record.level >= Level::error ? 1 : 0;
    EXPECT_EQ(errors, 0);
}

}  // namespace
}  // namespace manualtest
