// The manual control kit on its own, offscreen: slider set-up, ruler, typing, programmatic
// setting, read-back, wheel and digit stepping, sizing, the anti-hysteresis switch.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QImage>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include "support/constants_gui.h"
#include "manual_fixture.h"
#include "widget_kit/manual_slider.h"
#include "widget_kit/phase_slider.h"

namespace manualtest {
namespace {

// QSignalSpy keeps one argument list for each emission. The result holds the first argument of
// each in order, so comparing it checks the number of emissions as well as their values.
std::vector<double> emitted(const QSignalSpy& spy) {
    std::vector<double> values;
    for (const QList<QVariant>& args : spy) values.push_back(args.at(0).toDouble());
    return values;
}

// After the unit come the ticks per gauge interval, the page step, the wheel step in real units
// and the factor for Ctrl. With these values a wheel event moves 0.1 °C, or 0.5 °C with Ctrl held,
// and the page step of 0 leaves the default in force.
std::unique_ptr<ManualSlider> temperature_control() {
    return std::make_unique<ManualSlider>("Temperature", 162, 560, 13.0, 37.0, 2, 2, QStringLiteral("°C"), 1, 0,
                                          0.1, 5);
}

// --- Slider set-up ---

struct SetUpCase {
    const char* name;
    int decimals;
    double min, max;
    int ticks, gauge_step;
    double page_step;
    int expected_min, expected_max, expected_tick_interval, expected_page_step;
};

void PrintTo(const SetUpCase& c, std::ostream* os) { *os << c.name; }

class SliderSetUp : public ::testing::TestWithParam<SetUpCase> {};

// The slider counts in units of the last decimal: with two decimals 13.0 becomes 1300. The tick
// interval is the gauge step in those units divided by the ticks per interval, so 20 mA with two
// ticks gives 20 * 100 / 2 = 1000.
TEST_P(SliderSetUp, CountsWholeStepsWithTicksPerGaugeInterval) {
    const SetUpCase& c = GetParam();
    ManualTickSlider slider(c.decimals, c.min, c.max, c.ticks, c.gauge_step, c.page_step, 1.0, 5.0);
    EXPECT_EQ(slider.orientation(), Qt::Vertical);
    EXPECT_EQ(slider.minimum(), c.expected_min);
    EXPECT_EQ(slider.maximum(), c.expected_max);
    EXPECT_EQ(slider.tickInterval(), c.expected_tick_interval);
    EXPECT_EQ(slider.tickPosition(), QSlider::TicksLeft);
    EXPECT_EQ(slider.pageStep(), c.expected_page_step);
    EXPECT_EQ(slider.singleStep(), 1);
    EXPECT_EQ(slider.integerMode(), c.decimals == 0);
}

// WholeUnits shows the tick interval cut to an integer: 2 / 4 gives 0. A page step replaces the
// default of 10 only in WholePageStep, with 20; the values 0, 1 and 2.5 leave it at 10. In
// HalfStepEnds 12.5 goes to 12 and 37.5 to 38.
INSTANTIATE_TEST_SUITE_P(
    Kit, SliderSetUp,
    ::testing::Values(SetUpCase{"Temperature", 2, 13.0, 37.0, 1, 2, 0, 1300, 3700, 200, 10},
                      SetUpCase{"CurrentTo300", 2, 0.0, 300.0, 2, 20, 0, 0, 30000, 1000, 10},
                      SetUpCase{"CurrentTo100", 2, 0.0, 100.0, 2, 10, 0, 0, 10000, 500, 10},
                      SetUpCase{"Heater", 4, 0.0, 8.0, 1, 1, 0, 0, 80000, 10000, 10},
                      SetUpCase{"WholeUnits", 0, -5.0, 5.0, 4, 2, 0, -5, 5, 0, 10},
                      // Range ends round to the nearest step, exact halves to the even one.
                      SetUpCase{"HalfStepEnds", 2, 0.125, 0.375, 1, 1, 0, 12, 38, 100, 10},
                      SetUpCase{"WholePageStep", 2, 0.0, 10.0, 1, 1, 20, 0, 1000, 100, 20},
                      SetUpCase{"FractionalPageStepIgnored", 2, 0.0, 10.0, 1, 1, 2.5, 0, 1000, 100, 10},
                      SetUpCase{"PageStepOneIgnored", 2, 0.0, 10.0, 1, 1, 1, 0, 1000, 100, 10}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Kit, NegativeDecimalsAreRefused) {
    // The line edit takes a pointer to a slider, so the last check needs a valid one; only the
    // negative decimals may then be the reason for the exception.
    ManualTickSlider slider(2, 0.0, 1.0, 1, 1, 0, 1.0, 5.0);
    // Each constructor runs inside a lambda, so that its exception is caught here. An exception of
    // another type passes through the handler and fails the test too.
    const auto expect_refused = [](auto make) {
        try {
            make();
            ADD_FAILURE() << "no error";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "decimals must be non-negative");
        }
    };
    expect_refused([] { ManualSlider("T", 162, 560, 0.0, 1.0, -1, 1, "V"); });
    expect_refused([] { PhaseSlider("P", 162, 560, 0.0, 1.0, -1, 1, "V"); });
    expect_refused([] { ManualTickSlider(-1, 0.0, 1.0, 1, 1, 0, 1.0, 5.0); });
    expect_refused([&] { SliderLineEdit(-1, &slider); });
}

// --- Construction and layout ---

struct StartCase {
    double min, max;
    const char* set_text;
};

class StartState : public ::testing::TestWithParam<StartCase> {};

// A new slider stands at 0, and setting its range pulls it to the nearest end: 13 to 37 starts at
// 13.00, -9 to -2 at -2.00, and -5 to 5 stays at 0.00.
TEST_P(StartState, SliderAtZeroClampedIntoRange) {
    ManualSlider control("T", 162, 560, GetParam().min, GetParam().max, 2, 1, QStringLiteral("°C"));
    EXPECT_EQ(control.setValueEdit()->text(), GetParam().set_text);
    EXPECT_TRUE(control.setValueEdit()->isValid());
    // The Get label does not follow the slider. It starts at zero even where zero lies outside the
    // range.
    EXPECT_EQ(control.currentValueLabel()->text(), QStringLiteral("0.00 °C"));
}

INSTANTIATE_TEST_SUITE_P(Kit, StartState,
                         ::testing::Values(StartCase{13.0, 37.0, "13.00"}, StartCase{-5.0, 5.0, "0.00"},
                                           StartCase{-9.0, -2.0, "-2.00"}));

TEST(Kit, ControlLayoutTitleRowAndSetGetBlock) {
    ManualSlider control("SOA Current", 162, 560, 0.0, 300.0, 2, 20, "mA", 2);
    // The given width is the preferred one while the content fits in it; the height is filled
    // from the page, so the control asks only for what its content needs.
    ASSERT_LE(control.minimumSizeHint().width(), 162);
    EXPECT_EQ(control.sizeHint().width(), 162);
    EXPECT_LT(control.sizeHint().height(), 560);
    EXPECT_EQ(control.frameShape(), QFrame::Box);
    EXPECT_EQ(control.frameShadow(), QFrame::Plain);

    auto* column = qobject_cast<QVBoxLayout*>(control.layout());
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(column->spacing(), 5);
    // The count is asserted before any itemAt(), which returns null past the end and would crash
    // the test instead of failing it.
    ASSERT_EQ(column->count(), 3);
    EXPECT_EQ(column->itemAt(0)->widget(), control.titleLabel());
    EXPECT_EQ(column->itemAt(0)->alignment(), Qt::AlignHCenter);
    EXPECT_EQ(control.titleLabel()->text(), "SOA Current");
    EXPECT_EQ(column->itemAt(1)->layout(), control.sliderRow());

    QHBoxLayout* row = control.sliderRow();
    ASSERT_EQ(row->count(), 4);
    EXPECT_NE(row->itemAt(0)->spacerItem(), nullptr);
    EXPECT_NE(row->itemAt(1)->layout(), nullptr);
    EXPECT_EQ(row->itemAt(2)->widget(), control.tickSlider());
    EXPECT_NE(row->itemAt(3)->spacerItem(), nullptr);
    // Equal stretches on both sides keep the ruler and the slider together in the middle of the
    // row.
    EXPECT_EQ(row->stretch(0), 1);
    EXPECT_EQ(row->stretch(3), 1);

    // The block holds the form at index 1, and the lookups by role below depend on the order of
    // its rows: Set first, Get second.
    auto* block = qobject_cast<QHBoxLayout*>(column->itemAt(2)->layout());
    ASSERT_NE(block, nullptr);
    auto* form = qobject_cast<QFormLayout*>(block->itemAt(1)->layout());
    ASSERT_NE(form, nullptr);
    // The captions stand above their values: six controls then fit side by side in 14 pt.
    EXPECT_EQ(form->rowWrapPolicy(), QFormLayout::WrapAllRows);
    ASSERT_EQ(form->rowCount(), 2);
    EXPECT_EQ(qobject_cast<QLabel*>(form->itemAt(0, QFormLayout::LabelRole)->widget())->text(), "Set:");
    EXPECT_EQ(form->itemAt(0, QFormLayout::FieldRole)->widget(), control.setValueEdit());
    EXPECT_EQ(qobject_cast<QLabel*>(form->itemAt(1, QFormLayout::LabelRole)->widget())->text(), "Get:");
    EXPECT_EQ(form->itemAt(1, QFormLayout::FieldRole)->widget(), control.currentValueLabel());
    EXPECT_EQ(control.currentValueLabel()->indent(), 7);
    // Every control can be found by a screen reader.
    EXPECT_EQ(control.tickSlider()->accessibleName(), "SOA Current");
    EXPECT_FALSE(control.setValueEdit()->accessibleName().isEmpty());
}

struct RulerCase {
    const char* name;
    double min, max;
    int gauge_step;
    const char* items;  // labels top to bottom, "|" for a stretch
};

void PrintTo(const RulerCase& c, std::ostream* os) { *os << c.name; }

class Ruler : public ::testing::TestWithParam<RulerCase> {};

TEST_P(Ruler, WholeNumbersDownFromTheTopWithStretchesBetween) {
    const RulerCase& c = GetParam();
    ManualSlider control("T", 162, 560, c.min, c.max, 2, c.gauge_step, "°C");
    // The ruler has no accessor of its own and is reached as the second item of the slider row,
    // between the leading stretch and the slider.
    const QLayout* ruler = control.sliderRow()->itemAt(1)->layout();
    ASSERT_NE(ruler, nullptr);
    // ruler_items turns the layout into strings, so one comparison covers the numbers, their order
    // from the top and each stretch.
    EXPECT_EQ(ruler_items(ruler).join(' ').toStdString(), c.items);
    for (auto* label : control.findChildren<manual::VL_GaugeLabel*>()) {
        EXPECT_EQ(label->alignment(), Qt::AlignRight | Qt::AlignVCenter);
    }
}

// The numbers start at the whole part of the maximum and go down by the gauge step. From 14 to 37
// the span of 23 is 11.5 steps of 2, so the ruler runs on to 13; with a maximum of 100.5 it starts
// at 100.
INSTANTIATE_TEST_SUITE_P(
    Kit, Ruler,
    ::testing::Values(
        // The range spans whole gauge steps: no stretch after the minimum's label.
        RulerCase{"WholeSpan", 13.0, 37.0, 2, "37 | 35 | 33 | 31 | 29 | 27 | 25 | 23 | 21 | 19 | 17 | 15 | 13"},
        // Otherwise the last label lies below the minimum and is followed by a stretch.
        RulerCase{"PartialSpan", 14.0, 37.0, 2, "37 | 35 | 33 | 31 | 29 | 27 | 25 | 23 | 21 | 19 | 17 | 15 | 13 |"},
        RulerCase{"FractionalMaximum", 0.0, 100.5, 20, "100 | 80 | 60 | 40 | 20 | 0"},
        RulerCase{"NegativeRange", -2.5, 2.5, 1, "2 | 1 | 0 | -1 | -2 |"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Typing into the Set field ---

struct TypingCase {
    const char* name;
    const char* typed;
    bool red_before;          // the field was red from an earlier rejected entry
    const char* shown;        // Set field text afterwards
    bool valid;               // field not red afterwards
    std::vector<double> emits;
    double slider_value;
};

void PrintTo(const TypingCase& c, std::ostream* os) { *os << c.name; }

class Typing : public ::testing::TestWithParam<TypingCase> {};

TEST_P(Typing, OnlyAcceptableNumbersMoveTheSlider) {
    const TypingCase& c = GetParam();
    ManualSlider control("T", 162, 560, 0.0, 37.0, 2, 2, "°C");
    // 10.0 is where a rejected entry has to leave the slider. It is set before the spy exists, so
    // the spy sees only what typing causes.
    control.setValue(10.0);
    SliderLineEdit* field = control.setValueEdit();
    if (c.red_before) field->setValid(false);
    QSignalSpy spy(&control, &ManualSlider::valueChanged);

    field->clear();
    // Real key events and Return are sent instead of setText(), so the entry takes the path of a
    // user's input.
    QTest::keyClicks(field, c.typed);
    QTest::keyClick(field, Qt::Key_Return);

    // A rejected text stays as it was typed, so that it can be corrected, while an accepted one is
    // rewritten with all its decimals: 5 becomes 5.00.
    EXPECT_EQ(field->text(), c.shown);
    EXPECT_EQ(field->isValid(), c.valid);
    EXPECT_EQ(field->styleSheet().contains("background-color: red"), !c.valid);
    EXPECT_EQ(emitted(spy), c.emits);
    // The slider value is compared exactly. 0.29 * 100 is slightly below 29 in binary, so cutting
    // instead of rounding would leave the slider at 0.28.
    EXPECT_EQ(control.tickSlider()->value(), c.slider_value);
}

// Just two decimals count as acceptable here, so 0.291 is refused instead of rounded. 37.01 is one
// step above the maximum and is refused as well, not clamped, while 0 and 37 themselves are
// accepted.
INSTANTIATE_TEST_SUITE_P(
    Kit, Typing,
    ::testing::Values(TypingCase{"TwoDecimals", "0.29", false, "0.29", true, {0.29}, 0.29},
                      TypingCase{"WholeNumber", "5", false, "5.00", true, {5.0}, 5.0},
                      TypingCase{"SurroundingBlanks", "  7.5 ", false, "7.50", true, {7.5}, 7.5},
                      TypingCase{"Minimum", "0", false, "0.00", true, {0.0}, 0.0},
                      TypingCase{"Maximum", "37", false, "37.00", true, {37.0}, 37.0},
                      // The value already set: reformatted and no longer red, but nothing moves.
                      TypingCase{"ValueAlreadySet", "10", true, "10.00", true, {}, 10.0},
                      TypingCase{"TooManyDecimals", "0.291", false, "0.291", false, {}, 10.0},
                      TypingCase{"Exponent", "1e2", false, "1e2", false, {}, 10.0},
                      TypingCase{"Letters", "abc", false, "abc", false, {}, 10.0},
                      TypingCase{"AboveRange", "37.01", false, "37.01", false, {}, 10.0},
                      TypingCase{"BelowRange", "-1", false, "-1", false, {}, 10.0},
                      TypingCase{"CommaAsPoint", "1,5", false, "1,5", false, {}, 10.0},
                      TypingCase{"Empty", "", false, "", false, {}, 10.0}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Programmatic setting and read-back ---

TEST(Kit, SetValueEmitsNothingAndIgnoresValuesOutsideTheRange) {
    auto control = temperature_control();
    QSignalSpy spy(control.get(), &ManualSlider::valueChanged);
    control->setValue(25.5);
    EXPECT_EQ(control->setValueEdit()->text(), "25.50");
    // The qualified call reads the integer count of the base class. value() on the derived slider
    // hides it and returns real units, so 25.5 is 2550 here and 25.5 in the check further down.
    EXPECT_EQ(control->tickSlider()->QSlider::value(), 2550);

    // Both values are ignored, not clamped: 40.0 is far above the range and 12.99 a single step
    // below its minimum.
    control->setValue(40.0);
    control->setValue(12.99);
    EXPECT_EQ(control->setValueEdit()->text(), "25.50");
    EXPECT_EQ(control->tickSlider()->value(), 25.5);
    EXPECT_TRUE(spy.isEmpty());

    // A programmatic setting rewrites the text but leaves a red field red.
    control->setValueEdit()->setValid(false);
    control->setValue(20.0);
    EXPECT_EQ(control->setValueEdit()->text(), "20.00");
    EXPECT_FALSE(control->setValueEdit()->isValid());
    EXPECT_TRUE(spy.isEmpty());
}

struct ReadBackCase {
    const char* name;
    double value;
    bool update_slider;
    const char* get_text;
    const char* set_text;
};

void PrintTo(const ReadBackCase& c, std::ostream* os) { *os << c.name; }

class ReadBack : public ::testing::TestWithParam<ReadBackCase> {};

// The label shows whatever was read back, in or out of range. The slider and the Set field follow
// only if the flag is set and the value fits the range, and even then no signal is emitted, so a
// reading is never sent out again as a new setting.
TEST_P(ReadBack, GetLabelAlwaysShowsTheValueSetFieldOnlyWithinRange) {
    const ReadBackCase& c = GetParam();
    auto control = temperature_control();
    control->setValue(20.0);
    QSignalSpy spy(control.get(), &ManualSlider::valueChanged);
    control->setCurrentValue(c.value, c.update_slider);
    EXPECT_EQ(control->currentValueLabel()->text(), QString::fromUtf8(c.get_text));
    EXPECT_EQ(control->setValueEdit()->text(), c.set_text);
    EXPECT_TRUE(spy.isEmpty());
}

// LabelOnly and WithSlider differ in the flag alone: 25.034 is rounded to 25.03 in the label both
// times, but the Set field leaves 20.00 only in the second. OutsideRange shows that the flag
// cannot force 40 into a range ending at 37.
INSTANTIATE_TEST_SUITE_P(Kit, ReadBack,
                         ::testing::Values(ReadBackCase{"LabelOnly", 25.034, false, "25.03 °C", "20.00"},
                                           ReadBackCase{"WithSlider", 25.034, true, "25.03 °C", "25.03"},
                                           ReadBackCase{"OutsideRange", 40.0, true, "40.00 °C", "20.00"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Moving the slider ---

TEST(Kit, KeyOnTheSliderMovesOneStepAndClearsARedField) {
    auto control = temperature_control();
    control->setValue(20.0);
    control->setValueEdit()->setValid(false);
    QSignalSpy spy(control.get(), &ManualSlider::valueChanged);
    // An arrow key moves by the slider's single step of one count, here 0.01, and not by the wheel
    // step of 0.1.
    QTest::keyClick(control->tickSlider(), Qt::Key_Up);
    EXPECT_EQ(emitted(spy), std::vector<double>{20.01});
    EXPECT_EQ(control->setValueEdit()->text(), "20.01");
    // Moving the slider by hand clears the red mark, unlike setValue(), which leaves it.
    EXPECT_TRUE(control->setValueEdit()->isValid());
}

// --- Wheel ---

enum class Over { Slider, Frame, Title, GetLabel };

struct WheelCase {
    const char* name;
    Over over;
    double start;
    QPoint angle;
    bool ctrl;
    double expected;
};

void PrintTo(const WheelCase& c, std::ostream* os) { *os << c.name; }

class Wheel : public ::testing::TestWithParam<WheelCase> {};

TEST_P(Wheel, OneStepPerEventInRealUnits) {
    const WheelCase& c = GetParam();
    ManualSlider control("T", 162, 560, 0.0, 10.0, 2, 1, "V", 1, 0, 0.1, 5);
    // The control is shown first, so that the wheel events go to laid-out, visible widgets.
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    control.setValue(c.start);
    QSignalSpy spy(&control, &ManualSlider::valueChanged);
    QWidget* target = nullptr;
    // The frame, the title and the Get label have no value of their own; a wheel event over them
    // must still move the slider of the control they belong to.
    switch (c.over) {
        case Over::Slider: target = control.tickSlider(); break;
        case Over::Frame: target = &control; break;
        case Over::Title: target = control.titleLabel(); break;
        case Over::GetLabel: target = control.currentValueLabel(); break;
    }
    {
        // Ctrl counts as held for as long as this object lives. The inner block ends that before
        // the checks, so the key cannot leak into later cases.
        std::unique_ptr<CtrlHeld> ctrl;
        if (c.ctrl) ctrl = std::make_unique<CtrlHeld>(&control);
        wheel(target, c.angle);
    }
    EXPECT_DOUBLE_EQ(control.tickSlider()->value(), c.expected);
    EXPECT_EQ(control.setValueEdit()->text(), QString::number(c.expected, 'f', 2));
    // A wheel event that changes nothing, at the end of the range or without a vertical turn, must
    // not emit the old value again.
    EXPECT_EQ(spy.size(), c.expected == c.start ? 0 : 1);
}

// Steps are clamped at the ends instead of refused: 9.95 + 0.1 would be 10.05 and gives 10.0, and
// 0.05 less five times 0.1 gives 0.0. Both still count as one change.
INSTANTIATE_TEST_SUITE_P(
    Kit, Wheel,
    ::testing::Values(WheelCase{"Up", Over::Slider, 5.0, {0, 120}, false, 5.1},
                      WheelCase{"Down", Over::Slider, 5.0, {0, -120}, false, 4.9},
                      // The size of the turn does not count, only its direction.
                      WheelCase{"BigTurnOneStep", Over::Slider, 5.0, {0, 480}, false, 5.1},
                      WheelCase{"FineTurnOneStep", Over::Slider, 5.0, {0, 15}, false, 5.1},
                      WheelCase{"CtrlTimesFive", Over::Slider, 5.0, {0, 120}, true, 5.5},
                      WheelCase{"StopsAtTop", Over::Slider, 9.95, {0, 120}, false, 10.0},
                      WheelCase{"AtTop", Over::Slider, 10.0, {0, 120}, false, 10.0},
                      WheelCase{"StopsAtBottom", Over::Slider, 0.05, {0, -120}, true, 0.0},
                      // Alt turns the wheel into a horizontal one: nothing moves.
                      WheelCase{"ZeroVerticalDelta", Over::Slider, 5.0, {120, 0}, false, 5.0},
                      WheelCase{"ZeroVerticalDeltaOverFrame", Over::Frame, 5.0, {120, 0}, false, 5.0},
                      WheelCase{"OverFrame", Over::Frame, 5.0, {0, 120}, false, 5.1},
                      WheelCase{"OverTitle", Over::Title, 5.0, {0, -120}, false, 4.9},
                      WheelCase{"OverGetLabel", Over::GetLabel, 5.0, {0, 120}, true, 5.5}),
    [](const auto& info) { return std::string(info.param.name); });

// Digit stepping: the wheel over the Set field steps the digit left of the text cursor.
struct DigitCase {
    const char* name;
    int cursor;
    int delta;
    bool ctrl;
    double expected;
};

void PrintTo(const DigitCase& c, std::ostream* os) { *os << c.name; }

class DigitStepping : public ::testing::TestWithParam<DigitCase> {};

// The number of characters before the cursor selects the place. In 12.3456 position 7 stands after
// the 6 and steps 0.0001, while position 1 stands after the first digit and steps 10. The wheel
// step of 0.1 does not apply over this field.
TEST_P(DigitStepping, StepsThePlaceLeftOfTheCursor) {
    const DigitCase& c = GetParam();
    ManualSlider control("P", 162, 560, 0.0, 100.0, 4, 1, "V", 1, 0, 0.1, 5);
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    control.setValue(12.3456);
    ASSERT_EQ(control.setValueEdit()->text(), "12.3456");
    control.setValueEdit()->setCursorPosition(c.cursor);
    QSignalSpy spy(&control, &ManualSlider::valueChanged);
    {
        std::unique_ptr<CtrlHeld> ctrl;
        if (c.ctrl) ctrl = std::make_unique<CtrlHeld>(&control);
        wheel(control.setValueEdit(), {0, c.delta});
    }
    EXPECT_DOUBLE_EQ(control.tickSlider()->value(), c.expected);
    EXPECT_EQ(control.setValueEdit()->text(), QString::number(c.expected, 'f', 4));
    EXPECT_EQ(spy.size(), 1);
}

// Positions 2 and 3 lie on either side of the decimal point and both step the ones. Position 5
// stands after the 4, so its step is 0.01 and 12.3456 becomes 12.3356. At position 0 the step is
// 100. Ctrl multiplies the place: five times 0.0001 gives 12.3461.
INSTANTIATE_TEST_SUITE_P(Kit, DigitStepping,
                         ::testing::Values(DigitCase{"AtEnd", 7, 120, false, 12.3457},
                                           DigitCase{"AfterPoint", 3, 120, false, 13.3456},
                                           DigitCase{"BeforePoint", 2, -120, false, 11.3456},
                                           DigitCase{"BetweenTens", 1, 120, false, 22.3456},
                                           // 112.3456 lies above the maximum.
                                           DigitCase{"AtStartClamped", 0, 120, false, 100.0},
                                           DigitCase{"ThousandthsDown", 5, -120, false, 12.3356},
                                           DigitCase{"CtrlAtEnd", 7, 120, true, 12.3461}),
                         [](const auto& info) { return std::string(info.param.name); });

// The cursor stays on its digit place when the number gains or loses a leading digit.
struct CursorCase {
    const char* name;
    double start;
    int cursor;
    int delta;
    const char* text;
    int expected_cursor;
};

void PrintTo(const CursorCase& c, std::ostream* os) { *os << c.name; }

class CursorKept : public ::testing::TestWithParam<CursorCase> {};

// What stays constant is the distance from the right end of the text. In 9.99 a cursor at 1 has
// three characters behind it; after the step to 10.99 it must stand at 2, which again leaves
// three. Otherwise the next wheel event would step another digit.
TEST_P(CursorKept, AcrossALeadingDigit) {
    const CursorCase& c = GetParam();
    ManualSlider control("T", 162, 560, 0.0, 20.0, 2, 1, "V");
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    control.setValue(c.start);
    control.setValueEdit()->setCursorPosition(c.cursor);
    wheel(control.setValueEdit(), {0, c.delta});
    EXPECT_EQ(control.setValueEdit()->text(), c.text);
    EXPECT_EQ(control.setValueEdit()->cursorPosition(), c.expected_cursor);
}

INSTANTIATE_TEST_SUITE_P(Kit, CursorKept,
                         ::testing::Values(CursorCase{"HundredthsUp", 9.99, 4, 120, "10.00", 5},
                                           CursorCase{"OnesUp", 9.99, 1, 120, "10.99", 2},
                                           CursorCase{"HundredthsDown", 10.0, 5, -120, "9.99", 4},
                                           CursorCase{"OnesDown", 10.5, 2, -120, "9.50", 1}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Sizing and style ---

// A ruler number is shorter than a line of its font, but never shorter than its digits.
TEST(Kit, RulerNumberHeightFollowsTheDigitsOfItsFont) {
    ManualSlider control("T", 162, 560, 0.0, 10.0, 2, 5, "V");
    auto* label = control.findChild<manual::VL_GaugeLabel*>();
    ASSERT_NE(label, nullptr);
    int previous = 0;
    // The sizes must ascend, because each height is compared with the one before it and has to be
    // strictly larger.
    for (int point_size : {8, 9, 17}) {
        QFont font = control.font();
        font.setPointSize(point_size);
        label->setFont(font);
        const QFontMetrics metrics(font);
        const int height = label->sizeHint().height();
        // The lower bound is the painted extent of the digits, below which they would be cut off.
        // The upper bound is the full line height, which has room for descenders that digits do
        // not need.
        EXPECT_GE(height, metrics.tightBoundingRect("0123456789").height()) << point_size;
        EXPECT_LT(height, metrics.height()) << point_size;
        EXPECT_GT(height, previous) << point_size;
        previous = height;
    }
}

// The Set field is as wide as the widest value of its range needs in its font: wider for a
// larger font and for a range with more digits, the same for both ends of one range.
TEST(Kit, SetFieldWidthFollowsItsFontAndItsRange) {
    ManualSlider narrow("T", 162, 560, 0.0, 300.0, 2, 20, "mA");
    ManualSlider wide("T", 162, 560, 0.0, 3000.0, 2, 200, "mA");
    ManualSlider negative("T", 162, 560, -300.0, 0.0, 2, 20, "mA");
    EXPECT_LT(narrow.setValueEdit()->sizeHint().width(), wide.setValueEdit()->sizeHint().width());
    // -300.00 and 3000.00 both have seven characters, against six in 300.00, so the lower end of a
    // range can decide the width as well.
    EXPECT_EQ(negative.setValueEdit()->sizeHint().width(), wide.setValueEdit()->sizeHint().width())
        << "a minus sign counts as one more digit";
    SliderLineEdit* field = narrow.setValueEdit();
    const int small = field->sizeHint().width();
    QFont font = field->font();
    font.setPointSize(font.pointSize() * 2);
    field->setFont(font);
    EXPECT_GT(field->sizeHint().width(), small);
    // With the minimum equal to the preferred width, a crowded layout cannot squeeze the field
    // until its number is cut off.
    EXPECT_EQ(field->minimumSizeHint().width(), field->sizeHint().width());
    EXPECT_GT(field->sizeHint().width(), QFontMetrics(font).horizontalAdvance("300.00")) << "room for the frame";
}

// A ruler too short for all its numbers shows every second (fifth, ...) one, the lowest always,
// and only as many as its height takes; one tall enough shows them all.
TEST(Kit, ShortRulerShowsEveryKthNumber) {
    for (const int height : {1200, 420, 250, 150}) {
        ManualSlider control("Small Ring", 162, height, 0.0, 40.0, 4, 1, "mW");
        control.resize(162, height);
        control.show();
        // Showing the control only queues part of the layout work. Events are processed before the
        // stride and the heights are read, so that they belong to the final size.
        QApplication::processEvents();
        SCOPED_TRACE(height);
        const QList<manual::VL_GaugeLabel*> labels = control.findChildren<manual::VL_GaugeLabel*>();
        // From 0 to 40 in steps of 1 there are 41 labels. They all exist at any height, and the
        // ruler only hides some of them.
        ASSERT_EQ(labels.size(), 41);
        const int stride = control.rulerStride();
        const int label_height = labels.front()->sizeHint().height();
        const int room = control.sliderRow()->geometry().height();
        int shown = 0;
        for (const manual::VL_GaugeLabel* label : labels) {
            // The number itself decides, not its place in the list, so with stride 5 the ruler
            // shows 40, 35 and so on down to 0. Zero is divisible by every stride, which keeps the
            // lowest number in view.
            EXPECT_EQ(label->isVisible(), label->number() % stride == 0) << label->number();
            if (label->isVisible()) {
                ++shown;
                // A visible label must have its full preferred height: hiding numbers is meant to
                // replace squeezing them.
                EXPECT_EQ(label->height(), label_height) << label->number();
            }
        }
        EXPECT_TRUE(labels.back()->isVisible()) << "the lowest number";
        EXPECT_LE(shown * label_height, room);
        if (height == 1200) {
            EXPECT_EQ(stride, 1);
        } else if (height <= 420) {
            EXPECT_GT(stride, 1);
        }
        // Two is the first stride after showing everything, so it is justified only if all 41
        // labels together need more height than the row has.
        if (stride == 2) {
            EXPECT_GT(41 * label_height, room) << "all numbers would have fitted";
        }
    }
}

// Both kits' ruler labels share the name VL_GaugeLabel; the application's style sheet must
// reach this one under its namespaced class name.
TEST(Kit, ApplicationStyleSheetGivesRulerLabelsEightPoints) {
    const QString old_sheet = qApp->styleSheet();
    qApp->setStyleSheet(constants_gui::STYLE_SHEET);
    {
        ManualSlider control("T", 162, 560, 0.0, 10.0, 2, 5, "V");
        auto* label = control.findChild<manual::VL_GaugeLabel*>();
        ASSERT_NE(label, nullptr);
        // Qt matches a type selector against the class name from the meta-object, with each ::
        // written as -- in the sheet. If the namespace were missing here, the rule for this label
        // would not apply.
        EXPECT_STREQ(label->metaObject()->className(), "manual::VL_GaugeLabel");
        // The widgets are never shown, and a style sheet takes effect on fonts and sizes only when
        // a widget is polished, so this is forced before they are read.
        control.ensurePolished();
        label->ensurePolished();
        EXPECT_EQ(label->font().pointSize(), 8);
        EXPECT_EQ(control.titleLabel()->font().pointSize(), 14);
        // Its height follows its own small font, with no 32-pixel floor from the sheet.
        EXPECT_EQ(label->minimumHeight(), 0);
        EXPECT_LT(label->sizeHint().height(), QFontMetrics(label->font()).height());
        EXPECT_EQ(control.setValueEdit()->minimumHeight(), 32 + 2) << "fields keep the floor (and their border)";
    }
    qApp->setStyleSheet(old_sheet);
}

// --- Anti-hysteresis switch ---

TEST(Kit, SwitchIsSmallPillThatStartsOff) {
    VerticalSwitch sw;
    EXPECT_FALSE(sw.isChecked());
    EXPECT_FALSE(sw.isTristate());
    // The size, the preferred size and the minimum all agree, so a layout has no reason to stretch
    // or shrink the switch.
    EXPECT_EQ(sw.size(), QSize(20, 35));
    EXPECT_EQ(sw.sizeHint(), QSize(20, 35));
    EXPECT_EQ(sw.minimumSizeHint(), QSize(20, 35));
    EXPECT_EQ(sw.cursor().shape(), Qt::PointingHandCursor);
}

// Knob up and purple when on, knob down and grey when off.
TEST(Kit, SwitchPaintsKnobAndColourForItsState) {
    VerticalSwitch sw;
    for (bool on : {true, false}) {
        sw.setChecked(on);
        QImage image(sw.size(), QImage::Format_ARGB32);
        // The image starts out fully transparent, so the alpha of a corner pixel tells whether
        // anything was painted there.
        image.fill(Qt::transparent);
        // DrawChildren alone leaves out the window background, which would otherwise fill the
        // corners and hide the rounded shape.
        sw.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QColor fill(on ? "#551f7a" : "#b0b0b0");
        // The knob sits 10 pixels from the end it rests at: y is 10 when on and 35 - 10 = 25 when
        // off. The second point lies near the other end, inside the pill but clear of the knob,
        // and so shows the fill colour.
        const QPoint knob_centre(10, on ? 10 : 25);
        const QPoint free_end(10, on ? 27 : 8);
        EXPECT_EQ(image.pixelColor(knob_centre), QColor(Qt::white)) << on;
        EXPECT_EQ(image.pixelColor(free_end), fill) << on;
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0) << "rounded corner stays clear";
    }
}

TEST(Kit, PhaseSliderSwitchClicksAndProgrammaticChanges) {
    PhaseSlider control("Cavity Phase", 162, 560, 0.0, 8.0, 4, 1, "V", 1, 0, 0.1);
    control.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&control));
    VerticalSwitch* sw = control.antiHystSwitch();
    QSignalSpy spy(&control, &PhaseSlider::anti_hyst);

    // Anywhere on the switch, corners included, toggles it once.
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(19, 34));
    ASSERT_EQ(spy.size(), 1);
    EXPECT_TRUE(spy.at(0).at(0).toBool());
    QTest::mouseClick(sw, Qt::LeftButton, {}, QPoint(0, 0));
    ASSERT_EQ(spy.size(), 2);
    EXPECT_FALSE(spy.at(1).at(0).toBool());

    control.set_anti_hyst_enabled(false);
    EXPECT_EQ(spy.size(), 2) << "the state it already has";
    // A real change made by the program is signalled just like a click, in contrast to setValue()
    // of the slider, which stays silent. A caller that connects the signal and also sets the state
    // gets its own change back.
    control.set_anti_hyst_enabled(true);
    ASSERT_EQ(spy.size(), 3);
    EXPECT_TRUE(spy.at(2).at(0).toBool());
    EXPECT_TRUE(sw->isChecked());
}

TEST(Kit, PhaseSliderPutsSwitchColumnAfterTheSlider) {
    PhaseSlider control("Cavity Phase", 162, 560, 0.0, 8.0, 4, 1, "V");
    QHBoxLayout* row = control.sliderRow();
    // The switch column is inserted before the closing stretch, so the ruler and the slider keep
    // the indices 1 and 2 they have in the plain control.
    ASSERT_EQ(row->count(), 5);
    EXPECT_EQ(row->itemAt(2)->widget(), control.tickSlider());
    QWidget* column = row->itemAt(3)->widget();
    ASSERT_NE(column, nullptr);
    EXPECT_EQ(control.antiHystSwitch()->parentWidget(), column);
    // The column keeps its own width and takes the height of the row, so the switch does not take
    // width from the ruler and the slider.
    EXPECT_EQ(column->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(column->sizePolicy().verticalPolicy(), QSizePolicy::Expanding);
    const std::vector<int> stretches{row->stretch(0), row->stretch(1), row->stretch(2), row->stretch(3),
                                     row->stretch(4)};
    // The extra parentheses are needed: without them the preprocessor would split the braced list
    // at its commas into further macro arguments.
    EXPECT_EQ(stretches, (std::vector<int>{2, 10, 10, 0, 1}));

    auto* box = qobject_cast<QVBoxLayout*>(column->layout());
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->itemAt(0)->widget(), control.antiHystSwitch());
    EXPECT_EQ(box->itemAt(1)->widget(), control.antiHystCaption());
    EXPECT_EQ(control.antiHystCaption()->text(), "Anti-Hyst");
    // The control is not shown here, so the caption is polished by hand before its final font size
    // can be read.
    control.antiHystCaption()->ensurePolished();
    EXPECT_EQ(control.antiHystCaption()->font().pixelSize(), 10);
    EXPECT_FALSE(control.antiHystSwitch()->accessibleName().isEmpty());
}

}  // namespace
}  // namespace manualtest
