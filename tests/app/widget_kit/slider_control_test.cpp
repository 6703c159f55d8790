// The flexible-range slider control: grid and positions, value text, the Set field (typing,
// writing with cursor keeping, digit-wise wheel), programmatic setting, read-back, the block
// flag, wheel steps and the field widths taken from the gauge.
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <algorithm>

#include <QLabel>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

#include "capture_handler.h"
#include "kit_fixtures.h"
#include "widget_kit/slider_control_flexible_range.h"
#include "widget_kit/value_text.h"
#include "widget_kit/vl_line_edit.h"
#include "widget_kit/vl_slider.h"

using vorlanelasers::log::Level;

namespace tunetest {
namespace {

// A wavelength control like the Tune tab's, owned by a counting stub.
struct ControlRig {
    // The defaults span 40 nm at 4 decimals, which makes 400000 steps of 0.0001 nm. Positions in
    // the tests below are counted on this grid unless a test gives its own range.
    explicit ControlRig(double min = 1530, double max = 1570, int decimals = 4)
        : control(std::make_unique<VL_SliderControlWithFlexibleRange>(owner, "Absolute Wavelength setting", 1010, 300,
                                                                      min, max, decimals, "nm")) {}
    VL_Slider* slider() const { return control->slider(); }
    VL_LineEdit* field() const { return control->lineEdit(); }
    // The field is cleared rather than selected so that an empty text can be tried too: no key is
    // typed, and Return commits the empty field.
    void type(const QString& text) {
        field()->setFocus();
        field()->clear();
        QTest::keyClicks(field(), text);
        QTest::keyClick(field(), Qt::Key_Return);
    }

    // Declared before the control because the constructor passes it on, and members are built in
    // this order. It also outlives the control, which is destroyed first.
    CountingOwner owner;
    std::unique_ptr<VL_SliderControlWithFlexibleRange> control;
};

TEST(SliderControl, StartsAtTheMinimumWithoutCallingTheOwner) {
    ControlRig rig;
    EXPECT_EQ(rig.control->sliderMaxValue(), 400000);
    EXPECT_EQ(rig.slider()->maximum(), 400000);
    EXPECT_EQ(rig.slider()->value(), 0);
    EXPECT_EQ(rig.field()->text(), "1530.0000");
    EXPECT_TRUE(rig.control->lineEditIsValidFlag());
    // The Get label stays empty until a value has been read back, while the Set field shows the
    // minimum from the start.
    EXPECT_TRUE(rig.control->currentValue()->text().isEmpty());
    EXPECT_TRUE(rig.owner.calls.empty());
    EXPECT_EQ(rig.control->title(), "Absolute Wavelength setting");
    // The given width while the texts fit in it; at most the given height.
    EXPECT_EQ(rig.control->sizeHint().width(), 1010);
    EXPECT_LE(rig.control->sizeHint().height(), 300);
}

TEST(SliderControl, PositionsCountFromTheMinimumAndTheTopIsExactlyTheMaximum) {
    ControlRig rig;
    // (1550.1234 - 1530) x 10^4 = 201234. The way back is compared exactly, so the conversion must
    // return the very double the text stands for and not a neighbour.
    EXPECT_EQ(rig.control->real2SliderValue(1550.1234), 201234);
    rig.slider()->setValue(201234);
    EXPECT_EQ(rig.control->slider2realValue(), 1550.1234);
    rig.slider()->setValue(400000);
    EXPECT_EQ(rig.control->slider2realValue(), 1570.0);
    // Values outside the range are clamped to the end positions, 0 and 400000.
    EXPECT_EQ(rig.control->real2SliderValue(1500), 0);
    EXPECT_EQ(rig.control->real2SliderValue(1600), 400000);

    // 1530.0005 x 10^4 is not whole in double arithmetic: the grid gets one position more,
    // and the top one still stands for exactly the maximum.
    ControlRig odd(1530, 1530.0005, 4);
    const int top = odd.control->sliderMaxValue();
    // The range holds 5 steps of 0.0001, so position 6 would be 1530.0006 by counting. It is held
    // at the maximum instead, and the owner gets that exact value.
    EXPECT_EQ(top, 6);
    odd.slider()->setValue(top);
    EXPECT_EQ(odd.control->slider2realValue(), 1530.0005);
    EXPECT_EQ(odd.owner.calls.back(), 1530.0005);

    // Counted from an off-grid minimum, not from a multiple of the step.
    ControlRig offGrid(1533.555, 1584.890, 1);
    // 1533.555 x 10 = 15335.55 loses its fraction here. Values do not start from this number:
    // position 1 is 1533.555 + 0.1 = 1533.655, not 1533.6.
    EXPECT_EQ(offGrid.control->scaledMinValue(), 15335);
    offGrid.slider()->setValue(1);
    EXPECT_DOUBLE_EQ(offGrid.control->slider2realValue(), 1533.655);
}

TEST(SliderControl, ValueTextHasFixedDecimalsNoGroupingAndHalvesToEven) {
    struct Case {
        double value;
        int decimals;
        const char* text;
    };
    // The halves 7.5 and 6.5 go to 8 and 6, their even neighbours, and -7.5 goes to -8. A tiny
    // negative such as -0.00004 rounds to zero and must lose its sign.
    const std::vector<Case> cases = {
        {1550.1, 4, "1550.1000"}, {12, 4, "12.0000"},  {0.05, 4, "0.0500"}, {-0.05, 4, "-0.0500"},
        {-0.00004, 4, "0.0000"},  {7.5, 0, "8"},       {6.5, 0, "6"},       {-7.5, 0, "-8"},
        {0.5, 4, "0.5000"},       {123456.7, 1, "123456.7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(vl_value_text::formatRealValue(c.value, c.decimals).toStdString(), c.text) << c.value;

    ControlRig whole(0, 100, 0);
    // Zero decimals alone choose the integer type; the value text still rounds a half to even.
    EXPECT_EQ(whole.control->sliderType(), VL_SliderControlWithFlexibleRange::SliderType::Integer);
    EXPECT_EQ(whole.control->formatRealValue(6.5), "6");
}

TEST(SliderControl, TypedEntriesAreAcceptedOnlyAsPlainNumbersInsideTheRange) {
    struct Case {
        const char* text;
        bool accepted;
        int position;  // slider position afterwards
    };
    // Blanks around the number are tolerated, and 1540.5 lands on 10.5 x 10^4 = 105000. The
    // refused ones fail for different reasons: a fifth decimal, an exponent, one step above the
    // maximum, a grouping comma, letters, no text. Their position of -1 is not read.
    const std::vector<Case> cases = {
        {"1550.1234", true, 201234}, {"  1540.5 ", true, 105000}, {"1570", true, 400000},
        {"1530", true, 0},           {"1550.12345", false, -1},   {"1.55e3", false, -1},
        {"1570.0001", false, -1},    {"1,550.1", false, -1},      {"abc", false, -1},
        {"", false, -1},
    };
    for (const Case& c : cases) {
        ControlRig rig;
        // Starting away from 0 lets an entry at the minimum, 1530, count as a real move. The call
        // this causes is cleared, so the list holds what the entry alone produced.
        rig.slider()->setValue(50000);  // 1535
        rig.owner.calls.clear();
        rig.type(c.text);
        if (c.accepted) {
            EXPECT_TRUE(rig.control->lineEditIsValidFlag()) << c.text;
            EXPECT_EQ(rig.slider()->value(), c.position) << c.text;
            // An accepted text is rewritten with the fixed decimals, so 1570 becomes 1570.0000.
            // The owner hears of it once for the whole entry, not once per key.
            EXPECT_EQ(rig.field()->text(), rig.control->formatRealValue(rig.control->slider2realValue())) << c.text;
            ASSERT_EQ(rig.owner.calls.size(), 1u) << c.text;
            EXPECT_EQ(rig.field()->styleSheet(), "");
        } else {
            EXPECT_FALSE(rig.control->lineEditIsValidFlag()) << c.text;
            EXPECT_EQ(rig.field()->styleSheet(), "background-color: red") << c.text;
            EXPECT_EQ(rig.slider()->value(), 50000) << c.text;
            EXPECT_TRUE(rig.owner.calls.empty()) << c.text;
        }
    }
}

TEST(SliderControl, RetypingTheSameValueDoesNotCallTheOwnerAndAValidEntryClearsTheRedLook) {
    ControlRig rig;
    rig.type("1550.1234");
    ASSERT_EQ(rig.owner.calls, std::vector<double>{1550.1234});
    // The slider already stands at this position, so nothing changes and the owner is not called a
    // second time.
    rig.type("1550.1234");
    EXPECT_EQ(rig.owner.calls.size(), 1u);

    rig.type("1599");
    EXPECT_FALSE(rig.control->lineEditIsValidFlag());
    // The red look from 1599 goes away with the next accepted entry, without any step in between
    // to reset it.
    rig.type("1560");
    EXPECT_TRUE(rig.control->lineEditIsValidFlag());
    EXPECT_EQ(rig.field()->styleSheet(), "");
    EXPECT_EQ(rig.owner.calls.back(), 1560.0);
}

TEST(SliderControl, SetValueMovesWithoutInformingTheOwnerAndIgnoresValuesOutsideTheRange) {
    ControlRig rig;
    rig.control->setValue(1571);
    EXPECT_EQ(rig.slider()->value(), 0);
    EXPECT_EQ(rig.field()->text(), "1530.0000");
    rig.control->setValue(1550);
    EXPECT_EQ(rig.slider()->value(), 200000);
    EXPECT_EQ(rig.field()->text(), "1550.0000");
    EXPECT_TRUE(rig.owner.calls.empty());
    // The flag must be clear again after setValue; left set, it would mute the operator's next
    // slider moves.
    EXPECT_FALSE(rig.control->sliderValueChangedBlockFlag());

    // The Set field shows the value itself, not its grid position.
    ControlRig coarse(1530, 1570, 1);
    coarse.control->setValue(1550.0);
    EXPECT_EQ(coarse.field()->text(), "1550.0");

    // Without a second argument only the Get label changes and the slider stays at 200000. With
    // true, as further down, the slider follows: (1540 - 1530) x 10^4 = 100000. Neither form
    // informs the owner.
    rig.control->setCurrentValue(1550.1);
    EXPECT_EQ(rig.control->currentValue()->text(), "1550.1000 nm");
    EXPECT_EQ(rig.slider()->value(), 200000);
    rig.control->set_wavelength(1600);  // any value is shown
    EXPECT_EQ(rig.control->currentValue()->text(), "1600.0000 nm");
    rig.control->setCurrentValue(1540, true);
    EXPECT_EQ(rig.slider()->value(), 100000);
    EXPECT_TRUE(rig.owner.calls.empty());
}

TEST(SliderControl, KeysMoveTheSliderAndTheBlockFlagMutesOnlyTheHandler) {
    ControlRig rig;
    rig.slider()->setFocus();
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    QTest::keyClick(rig.slider(), Qt::Key_Right);
    EXPECT_EQ(rig.owner.calls, (std::vector<double>{1530.0001, 1530.0002}));
    EXPECT_EQ(rig.field()->text(), "1530.0002");

    rig.control->sliderValueChangedBlock();
    // The spy watches the slider's own signal, to show that the flag leaves Qt's signal running.
    // The slider jumps to the top while the Set field and the owner stay at the second key step.
    QSignalSpy moved(rig.slider(), &QSlider::valueChanged);
    QTest::keyClick(rig.slider(), Qt::Key_End);
    EXPECT_EQ(moved.count(), 1);
    EXPECT_EQ(rig.slider()->value(), 400000);
    EXPECT_EQ(rig.field()->text(), "1530.0002");
    EXPECT_EQ(rig.owner.calls.size(), 2u);
    rig.control->sliderValueChangedUnBlock();
    QTest::keyClick(rig.slider(), Qt::Key_Home);
    EXPECT_EQ(rig.owner.calls.back(), 1530.0);
}

TEST(SliderControl, AnewRangeKeepsThePositionAndReportsTheValueNowUnderIt) {
    ControlRig rig;
    rig.slider()->setValue(100000);  // 1540
    rig.owner.calls.clear();
    rig.control->newRange(1535, 1575, 4);
    EXPECT_EQ(rig.slider()->value(), 100000);
    // The handle keeps position 100000, which is 10 nm above the minimum, so the value under it
    // goes from 1540 to 1535 + 10 = 1545 and the owner has to be told.
    EXPECT_EQ(rig.owner.calls, std::vector<double>{1545.0});
    EXPECT_EQ(rig.field()->text(), "1545.0000");

    rig.control->newRange(1500, 1505, 4);  // position beyond the new top: Qt moves it there
    // The new range has just 5 x 10^4 = 50000 steps, so the old position 100000 no longer exists
    // and the handle ends at the top, 1505.
    EXPECT_EQ(rig.slider()->value(), 50000);
    EXPECT_EQ(rig.owner.calls.back(), 1505.0);

    const std::size_t before = rig.owner.calls.size();
    // Two ways to change the range quietly: the fourth argument, and the block flag held around
    // the call. The bounds are taken over all the same.
    rig.control->newRange(1500, 1510, 4, true);
    rig.control->sliderValueChangedBlock();
    rig.control->newRange(1490, 1510, 4);
    rig.control->sliderValueChangedUnBlock();
    EXPECT_EQ(rig.owner.calls.size(), before);
    EXPECT_EQ(rig.control->bounds(), std::make_pair(1490.0, 1510.0));
}

// The slider tracks: a mouse drag hands every position it passes to the owner at once.
TEST(SliderControl, DraggingTheHandleReportsEveryPositionOnTheWay) {
    ControlRig rig;
    rig.control->show();
    // The window has to be exposed before the handle is looked up, so that the slider has its real
    // size on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(rig.control.get()));
    VL_Slider* slider = rig.slider();
    QStyleOptionSlider option;
    // initFrom copies general widget state only, so the slider's range and position are filled in
    // by hand. The style needs them to tell where the handle is drawn.
    option.initFrom(slider);
    option.orientation = Qt::Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->value();
    option.sliderValue = slider->value();
    const QPoint handle =
        slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, handle);
    for (int dx = 20; dx <= 200; dx += 20) QTest::mouseMove(slider, handle + QPoint(dx, 0));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, handle + QPoint(200, 0));

    // Ten mouse moves are made but only five calls are required, which leaves room for moves that
    // do not give a new position. Dragging to the right, the reported values must not fall.
    ASSERT_GE(rig.owner.calls.size(), 5u);
    EXPECT_TRUE(std::is_sorted(rig.owner.calls.begin(), rig.owner.calls.end()));
    EXPECT_GT(rig.owner.calls.front(), 1530.0);
    EXPECT_EQ(rig.owner.calls.back(), rig.control->slider2realValue());
    EXPECT_EQ(rig.field()->text(), rig.control->formatRealValue(rig.owner.calls.back()));
}

// An owner that fails to apply a value ends only that slider step: the error is reported,
// the Set field keeps the new value and the Get label the last read-back.
TEST(SliderControl, AFailingOwnerEndsOnlyThatStep) {
    // Stands in for a laser whose board refuses the move. The exception is thrown while the
    // slider's key event is being handled, so the control has to catch it there.
    struct FailingOwner : TuneOwner {
        double current_wavelength() const override { return 0.0; }
        void set_current_wavelength(double) override { throw std::runtime_error("board refused the move"); }
    } owner;
    VL_SliderControlWithFlexibleRange control(owner, "Absolute Wavelength setting", 1010, 300, 1530, 1570, 4, "nm");
    // Gives the Get label a value before the failure, so the test can tell a kept read-back from
    // an empty label.
    control.setCurrentValue(1530.0);
    vltest::ScopedCapture capture;
    QTest::keyClick(control.slider(), Qt::Key_Right);
    EXPECT_EQ(control.slider()->value(), 1);
    EXPECT_EQ(control.lineEdit()->text(), "1530.0001");
    EXPECT_EQ(control.currentValue()->text(), "1530.0000 nm");
    const auto errors = capture->messages(Level::error);
    // Searches for the text inside each message, because the control may log more around the
    // exception's own words.
    EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                            [](const std::string& e) { return e.find("board refused the move") != std::string::npos; }));
    QTest::keyClick(control.slider(), Qt::Key_Right);  // the next step runs again
    EXPECT_EQ(control.lineEdit()->text(), "1530.0002");
}

TEST(SliderControl, WheelMovesFixedStepsMoreWithCtrlAndStopsAtTheEnds) {
    ControlRig rig;
    wheel(rig.slider(), 120);
    EXPECT_EQ(rig.slider()->value(), 100);
    wheel(rig.slider(), 15);  // the size of the delta does not matter
    EXPECT_EQ(rig.slider()->value(), 200);
    // A delta of 0 has no direction and leaves the slider where it is.
    wheel(rig.slider(), 0);
    EXPECT_EQ(rig.slider()->value(), 200);
    {
        // Ctrl counts as held until the end of this block. A notch is then worth 1000 positions
        // instead of 100, so 200 becomes 1200.
        CtrlHeld ctrl(rig.slider());
        wheel(rig.slider(), 120);
        EXPECT_EQ(rig.slider()->value(), 1200);
    }
    wheel(rig.slider(), -120);
    EXPECT_EQ(rig.slider()->value(), 1100);
    // 1100 steps of 0.0001 nm above 1530 give 1530.11.
    EXPECT_DOUBLE_EQ(rig.owner.calls.back(), 1530.11);

    // Over the rest of the control the wheel is handed to the slider.
    wheel(rig.control.get(), 120);
    EXPECT_EQ(rig.slider()->value(), 1200);

    // 50 positions from the end are less than one notch, so the slider stops at 400000 instead of
    // overshooting. The same holds at 0 below.
    rig.slider()->setValue(399950);
    wheel(rig.slider(), 120);
    EXPECT_EQ(rig.slider()->value(), 400000);
    rig.slider()->setValue(50);
    wheel(rig.slider(), -120);
    EXPECT_EQ(rig.slider()->value(), 0);
}

TEST(SetField, WheelStepsTheDigitLeftOfTheCursor) {
    struct Case {
        int cursor;
        int delta;
        bool ctrl;
        const char* text;
    };
    // The cursor counts characters in 1550.1234. At 6 it stands after the first decimal, so a
    // notch is 0.1, or 0.5 with Ctrl; at 5 and 4, on either side of the point, it is 1; at 3 it is
    // 10. At 0 the step is the place above the first digit, 10000, which leaves the range, so the
    // text stays. A delta of 0 steps up here, unlike on the slider.
    const std::vector<Case> cases = {
        {6, 120, false, "1550.2234"}, {6, 120, true, "1550.6234"}, {5, 120, false, "1551.1234"},
        {4, 120, false, "1551.1234"}, {3, 120, false, "1560.1234"}, {6, -120, false, "1550.0234"},
        {6, 0, false, "1550.2234"},   {9, 120, false, "1550.1235"}, {0, -120, false, "1550.1234"},
    };
    for (const Case& c : cases) {
        ControlRig rig;
        rig.control->setValue(1550.1234);
        rig.field()->setCursorPosition(c.cursor);
        if (c.ctrl) {
            CtrlHeld ctrl(rig.field());
            wheel(rig.field(), c.delta);
        } else {
            wheel(rig.field(), c.delta);
        }
        EXPECT_EQ(rig.field()->text().toStdString(), c.text) << "cursor " << c.cursor << " delta " << c.delta;
        // The owner gets the number now in the field, also when the step left the range.
        ASSERT_EQ(rig.owner.calls.size(), 1u);
        EXPECT_EQ(rig.owner.calls[0], rig.field()->text().toDouble());
    }
}

TEST(SetField, CursorStaysOnItsDigitWhenTheNumberGainsADigit) {
    ControlRig rig(990, 1010, 4);
    rig.control->setValue(999.5);
    ASSERT_EQ(rig.field()->text(), "999.5000");
    rig.field()->setCursorPosition(3);  // right before the point
    // 999.5 + 1 gains a digit in front, so the cursor has to move from 3 to 4 to remain right
    // before the point. Otherwise the next notch would step tens.
    wheel(rig.field(), 120);
    EXPECT_EQ(rig.field()->text(), "1000.5000");
    EXPECT_EQ(rig.field()->cursorPosition(), 4);
    EXPECT_EQ(rig.slider()->value(), rig.control->real2SliderValue(1000.5));
}

TEST(SetField, WheelOverTextThatIsNotANumberDoesNothing) {
    ControlRig rig;
    rig.field()->setText("15x0");
    // The step starts from the number in the field; without one there is nothing to step, so the
    // text is kept and the owner is not called.
    wheel(rig.field(), 120);
    EXPECT_EQ(rig.field()->text(), "15x0");
    EXPECT_TRUE(rig.owner.calls.empty());
}

TEST(SetField, RangeFormRewritesItselfAndReportsEditingFinished) {
    // This form has no owner: it takes a width template and the number of decimals, and tells
    // others of a step through editingFinished, once per notch.
    VL_LineEdit field("888", 2);
    QSignalSpy finished(&field, &QLineEdit::editingFinished);
    field.setText("12.34");
    field.setCursorPosition(4);  // after the first decimal digit: steps 0.1
    wheel(&field, -120);
    EXPECT_EQ(field.text(), "12.24");
    EXPECT_EQ(field.cursorPosition(), 4);
    EXPECT_EQ(finished.count(), 1);
    // No range check of its own: the owning control validates what it reports.
    field.setCursorPosition(0);
    wheel(&field, -120);
    // Cursor 0 before a two-digit integer part steps hundreds: 12.24 - 100 = -87.76.
    EXPECT_EQ(field.text(), "-87.76");
    EXPECT_EQ(finished.count(), 2);

    VL_LineEdit whole("888", 0);
    whole.setText("1550");
    whole.setCursorPosition(4);
    wheel(&whole, 120);
    EXPECT_EQ(whole.text(), "1551");
    // Without a decimal point the places count from the end of the text: two digits follow the
    // cursor in 1551, so the step is 100.
    whole.setCursorPosition(2);
    wheel(&whole, 120);
    EXPECT_EQ(whole.text(), "1651");
}

TEST(SetField, WidthFitsTheTemplateTakenFromTheGaugeLabels) {
    struct Case {
        double value;
        int length;
    };
    // The length covers the digits before the point and a minus sign: -5 needs 2, -1000 needs 5. A
    // value below 1 still needs one place for its leading 0.
    for (const Case& c : std::vector<Case>{{9.99, 1}, {0.5, 1}, {-5, 2}, {1000, 4}, {1530, 4}, {-1000, 5}, {0, 1}})
        EXPECT_EQ(VL_SliderControlWithFlexibleRange::maxStringLengthIntegerPart(c.value), c.length) << c.value;

    ControlRig rig(1533.555, 1584.890, 4);
    // A fixed font makes the measured widths independent of the machine's default font. Showing
    // and grabbing the control then gets it laid out and painted before the templates are read.
    rig.control->gauge()->updateFont(fixed_font());
    rig.control->show();
    (void)rig.control->grab();
    EXPECT_EQ(rig.field()->maxString(), "8888.8888");
    EXPECT_EQ(rig.control->currentValue()->maxString(), "8888.8888 nm");
    // The width is that of the template text plus 20 pixels, measured with the field's own font.
    EXPECT_EQ(rig.field()->maximumWidth(), rig.field()->fontMetrics().horizontalAdvance("8888.8888") + 20);

    ControlRig whole(-5, 5, 0);
    whole.control->setMinAndMaxValues(-6, 6);
    // The longest integer part is -6, and its minus sign is given a full digit's width, hence two
    // eights.
    EXPECT_EQ(whole.field()->maxString(), "88");
    EXPECT_EQ(whole.control->currentValue()->maxString(), "88 nm");
}

TEST(SliderControl, InvalidDecimalsLeaveAnEmptyTitledBox) {
    struct Case {
        double decimals;
        const char* message;
    };
    for (const Case& c : std::vector<Case>{{-1, "decimals should be ZERO OR GREATER"},
                                           {2.5, "decimals should be an INTEGER"}}) {
        // A new capture for each case, so a message from the first cannot satisfy the check for
        // the second.
        vltest::ScopedCapture capture;
        CountingOwner owner;
        VL_SliderControlWithFlexibleRange box(owner, "Broken", 300, 200, 0, 10, c.decimals, "nm");
        EXPECT_TRUE(capture->contains(Level::error, c.message)) << c.message;
        EXPECT_FALSE(box.isComplete());
        EXPECT_EQ(box.title(), "Broken");
        EXPECT_EQ(box.sizeHint().width(), 300);
        EXPECT_LE(box.sizeHint().height(), 200);
        // Refused decimals stop the construction before any child widget exists, so slider, fields
        // and gauge must not be used on such a box. Title and size remain, which keeps its place
        // in the layout.
        EXPECT_TRUE(box.findChildren<QWidget*>().isEmpty());
    }
    CountingOwner owner;
    // An int argument is refused just like the double values above.
    VL_SliderControlWithFlexibleRange fromInt(owner, "Int", 300, 200, 0, 10, -1, "nm");
    EXPECT_FALSE(fromInt.isComplete());
}

TEST(SliderControl, EveryControlHasAnAccessibleTextOrName) {
    ControlRig rig;
    // The slider and both value fields show no caption of their own to assistive tools, so each
    // needs a name set on it.
    EXPECT_FALSE(rig.slider()->accessibleName().isEmpty());
    EXPECT_FALSE(rig.field()->accessibleName().isEmpty());
    EXPECT_FALSE(rig.control->currentValue()->accessibleName().isEmpty());
}

}  // namespace
}  // namespace tunetest
