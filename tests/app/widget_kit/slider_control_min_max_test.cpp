/*
 * Drives the two-handle range control against a TALVEN laser in sweep mode and checks what the
 * operator sees, what is logged and which commands the board records. The fixture connects the
 * laser first, then builds the control on top of it with to_laser as its outlet, so a handle move
 * travels from slider or field through the control to the sweep mode and on to the board's trace.
 * The trace and the log pile up over a test, so the tests empty them after the setup steps and
 * then compare only what the step under test produced. The control sends nothing until its first
 * newRange, which is why most tests start from a control that has already had one. The tests for
 * refused decimals stand apart: they need no laser and build the control directly.
 */
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app_rig.h"
#include "capture_handler.h"
#include "support/backend.h"
#include "sweep_rig.h"
#include "widget_kit/slider_control_min_max.h"
#include "widget_kit/vl_line_edit.h"
#include "widget_kit/vl_slider.h"
#include "vorlanelasers/calibration/calibration_parsing.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/modes/sweep_mode.h"

using testing::ElementsAre;
using testing::IsEmpty;
using vorlanelasers::LaserMode;
using vorlanelasers::log::Level;
using Control = VL_SliderControlMinMaxWithFlexibleRange;

namespace {

// The span goes to the sweep mode of the laser in the laser handle, as the sweep tab hands it.
std::optional<std::pair<double, double>> to_laser(double high, double low) {
    // The laser is looked up on each call, so the control holds no reference to it. Without a
    // laser the result is an empty optional, the same type in which set_range reports its outcome.
    const auto laser = backend::laser();
    if (!laser) return std::nullopt;
    return laser->sweep().set_range(high, low);
}

// Compared as a whole string with the logged warning, so a change of wording in the program has to
// be made here too.
constexpr const char* EQUAL_WARNING =
    "Cannot update sweep range, because the minimum wavelength is equal to the maximum wavelength";

std::shared_ptr<const vorlanelasers::Calibration> example_calibration(const char* name) {
    return std::make_shared<const vorlanelasers::Calibration>(
        vorlanelasers::load_calibration(sweeptest::example_file(name)));
}

// A range control over a TALVEN laser in sweep mode; the control's own two-value signal is
// watched for the whole test and must never come.
class RangeControlTest : public apptest::AppTest {
protected:
    // Order matters: set_range needs sweep mode, and clearing the trace after the mode switch
    // keeps the connection and mode commands out of what the tests compare. The spy is attached
    // before any range arrives, so it covers the first one as well.
    void build(const char* calibration_file, double min, double max, int decimals) {
        rig = sweeptest::connect_talven(example_calibration(calibration_file), time);
        rig.laser->set_mode(LaserMode::SWEEP);
        rig.board->clear_trace();
        control = std::make_unique<Control>(to_laser, "Sweep range", 1010, 300, min, max, decimals, "nm");
        spy = std::make_unique<QSignalSpy>(control.get(), &Control::valueChanged);
        control->show();
    }
    // The example table: 1565.0, 1564.995, three rows at 1564.99 (two of them a mode hop),
    // 1564.985; at 3 decimals the sliders have positions 0 to 15. Armed by its first range.
    void build_armed_example() {
        build("talven_example.csv", 1564.985, 1565.0, 3);
        control->newRange(1564.985, 1565.0, 3);
        // Called for its side effect: it drops the commands of the arming range, so the next
        // sent() starts empty.
        sent();
        capture->clear();
    }
    void TearDown() override {
        // The spy is null when a test ended before build() could create it. The count is read
        // while the control still exists.
        if (spy) {
            EXPECT_EQ(spy->count(), 0) << "valueChanged(double, double) was emitted";
        }
        control.reset();
        apptest::AppTest::TearDown();
    }

    // Reading also empties the trace, so two calls in a row give the commands once and then
    // nothing. Call it without using the result to discard the commands of a setup step.
    std::vector<std::string> sent() {
        auto lines = rig.board->trace();
        rig.board->clear_trace();
        return lines;
    }
    std::vector<std::string> warnings() { return capture->messages(Level::warning); }
    int updates() {
        int n = 0;
        // The comparison yields a bool, which adds 1 for each matching info line and 0 for the
        // others.
        for (const auto& m : capture->messages(Level::info)) n += m == "Sweep range updated";
        return n;
    }
    // Selecting everything first makes the keys replace the old text instead of adding to it.
    // Return then commits the entry, as it does for an operator.
    void type(QLineEdit* field, const QString& text) {
        field->setFocus();
        field->selectAll();
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Return);
    }
    // One wheel notch at `pos` (control coordinates) as it reaches the control: over the
    // title, gauge, captions and Get labels Qt hands it up to the control with this position.
    void wheel(QWidget* target, QPoint pos, int delta) {
        // The event carries the position relative to its target, so the control coordinates are
        // converted first. sendEvent delivers synchronously and takes no ownership, which is why
        // the event can live on the stack.
        const QPointF local = target->mapFrom(control.get(), QPointF(pos));
        QWheelEvent event(local, target->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    }
    void wheel(QPoint pos, int delta) { wheel(control.get(), pos, delta); }

    // Members are destroyed in reverse order, so the spy goes before the control, and the clock
    // outlives the laser that was connected with it.
    sweeptest::ManualTime time;
    sweeptest::BoardedLaser rig;
    vltest::ScopedCapture capture;
    std::unique_ptr<Control> control;
    std::unique_ptr<QSignalSpy> spy;
};

TEST_F(RangeControlTest, ConstructionShowsTheWholeRangeAndSendsNothingUntilTheFirstRange) {
    build("talven_demo.csv", 1527.6, 1567.2, 1);
    EXPECT_EQ(control->title(), "Sweep range");
    // The given width while the texts fit in it; at most the given height.
    EXPECT_EQ(control->sizeHint().width(), 1010);
    EXPECT_LE(control->sizeHint().height(), 300);
    EXPECT_EQ(control->minLineEdit()->text(), "1527.6");
    EXPECT_EQ(control->maxLineEdit()->text(), "1567.2");
    EXPECT_EQ(control->minSlider()->value(), 0);
    // 1567.2 - 1527.6 = 39.6 nm, which at one decimal makes 396 steps of 0.1 nm.
    EXPECT_EQ(control->maxSlider()->value(), 396);
    EXPECT_EQ(control->minCurrentValue()->text(), "");
    EXPECT_EQ(control->maxCurrentValue()->text(), "");
    EXPECT_EQ(control->hasValidSettings(), Control::Settings::CanReceiveNewRange);
    EXPECT_THAT(sent(), IsEmpty());

    control->newRange(1527.6, 1567.2, 1);
    EXPECT_EQ(control->hasValidSettings(), Control::Settings::Valid);
    const std::vector<std::string> lines = sent();
    ASSERT_FALSE(lines.empty());
    // rfind with start position 0 can match only at the beginning, so this is a prefix test. The
    // end row is left open because it depends on the length of the table.
    EXPECT_EQ(lines.front().rfind("DRV:CYC:SPAN 0 ", 0), 0u) << "the longest wavelength, row 0, is the start";
    EXPECT_EQ(control->minCurrentValue()->text(), "1527.6 nm");
    EXPECT_EQ(control->maxCurrentValue()->text(), "1567.2 nm");
}

TEST_F(RangeControlTest, FirstRangeSendsTheWholeSpanForEachHandle) {
    build("talven_example.csv", 1564.985, 1565.0, 3);
    control->newRange(1564.985, 1565.0, 3);
    // Each handle reports the span once, so the same pair comes twice: the command, then the
    // query. Row 0 is 1565.0 and row 5 is 1564.985, because the table runs from the longest
    // wavelength down.
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:SPAN 0 5", "DRV:CYC:SPAN?", "DRV:CYC:SPAN 0 5", "DRV:CYC:SPAN?"));
    EXPECT_EQ(control->minCurrentValue()->text(), "1564.985 nm");
    EXPECT_EQ(control->maxCurrentValue()->text(), "1565.000 nm");
}

TEST_F(RangeControlTest, GetLabelsShowTheRowsTheLaserChose) {
    build_armed_example();
    // 1564.992 is 0.002 away from 1564.99 but 0.003 from 1564.995, so the start is row 2, the
    // first of the three equal rows. The Set field keeps the typed number while the Get label
    // shows the row's wavelength.
    type(control->maxLineEdit(), "1564.992");  // resolves to the 1564.99 rows
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:SPAN 2 5", "DRV:CYC:SPAN?"));
    EXPECT_EQ(control->maxLineEdit()->text(), "1564.992");
    EXPECT_EQ(control->maxCurrentValue()->text(), "1564.990 nm");
    EXPECT_EQ(updates(), 1);
}

TEST_F(RangeControlTest, SecondRangeMovesNarrowedHandlesBackToTheEnds) {
    build_armed_example();
    QTest::keyClick(control->minSlider(), Qt::Key_Right);
    QTest::keyClick(control->maxSlider(), Qt::Key_Left);
    EXPECT_EQ(control->minSlider()->value(), 1);
    EXPECT_EQ(control->maxSlider()->value(), 14);
    // Drops the commands of the two key steps, so the lines checked below come from the second
    // range.
    sent();

    control->newRange(1564.985, 1565.0, 3);
    EXPECT_EQ(control->minSlider()->value(), 0);
    EXPECT_EQ(control->maxSlider()->value(), 15);
    EXPECT_EQ(control->minLineEdit()->text(), "1564.985");
    EXPECT_EQ(control->maxLineEdit()->text(), "1565.000");
    EXPECT_EQ(sent().back(), "DRV:CYC:SPAN?");
    // The board's final span is what counts here; the number of commands on the way back to the
    // ends is left open.
    EXPECT_EQ(rig.board->cycler_span(), std::make_pair(0, 5));
}

TEST_F(RangeControlTest, LowHandleDraggedPastTheHighOnePullsItAlongAndSendsNothingWhileEqual) {
    build_armed_example();
    control->maxSlider()->setValue(10);  // 1564.995
    // Positions 9 and 10 differ, so this is sent although both values resolve to row 1 and the
    // span becomes 1 1. Equality is judged on the handles, not on the rows.
    control->minSlider()->setValue(9);   // 1564.994: the closest row is 1564.995's
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:SPAN 1 5", "DRV:CYC:SPAN?", "DRV:CYC:SPAN 1 1", "DRV:CYC:SPAN?"));
    capture->clear();

    // The first step brings the low handle onto the high one at 10; the next two push both to 12,
    // which is 1564.985 + 0.012 = 1564.997. Each step logs one warning, not one per handle.
    for (int i = 0; i < 3; ++i) QTest::keyClick(control->minSlider(), Qt::Key_Right);  // 10, 11, 12
    EXPECT_EQ(control->minSlider()->value(), 12);
    EXPECT_EQ(control->maxSlider()->value(), 12);
    EXPECT_EQ(control->maxLineEdit()->text(), "1564.997");
    EXPECT_THAT(warnings(), ElementsAre(EQUAL_WARNING, EQUAL_WARNING, EQUAL_WARNING));
    EXPECT_EQ(updates(), 0);
    EXPECT_THAT(sent(), IsEmpty());

    QTest::keyClick(control->minSlider(), Qt::Key_Left);  // the handles part again
    EXPECT_EQ(control->maxSlider()->value(), 12);
    // Now 1564.996 and 1564.997, both still closest to 1564.995, so again row 1 twice.
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:SPAN 1 1", "DRV:CYC:SPAN?"));
    EXPECT_EQ(updates(), 1);
}

TEST_F(RangeControlTest, HighEntryBelowTheLowValuePullsTheLowHandleDown) {
    build_armed_example();
    type(control->minLineEdit(), "1564.990");
    sent();
    capture->clear();

    type(control->maxLineEdit(), "1564.987");
    EXPECT_EQ(control->minLineEdit()->text(), "1564.987");
    // 1564.987 lies 0.002 above the minimum, so both handles stand at position 2. Being equal,
    // they produce the warning and no command.
    EXPECT_EQ(control->minSlider()->value(), 2);
    EXPECT_EQ(control->maxSlider()->value(), 2);
    EXPECT_THAT(warnings(), ElementsAre(EQUAL_WARNING));
    EXPECT_THAT(sent(), IsEmpty());
}

// One text typed into one of the two fields, and where both handles must stand afterwards. A
// refused text leaves them at the starting positions 5 and 10.
struct EntryCase {
    const char* name;
    bool high_field;
    const char* text;
    bool accepted;
    int low_position;   // where the handles stand afterwards
    int high_position;
};

// The fixture is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class RangeEntry : public RangeControlTest, public testing::WithParamInterface<EntryCase> {};

// Both fields are checked against the whole range, not against the other handle.
TEST_P(RangeEntry, FieldAcceptsOnlyPlainNumbersInsideTheWholeRange) {
    const EntryCase& c = GetParam();
    build_armed_example();
    control->minSlider()->setValue(5);   // 1564.990
    control->maxSlider()->setValue(10);  // 1564.995
    sent();
    VL_LineEdit* field = c.high_field ? control->maxLineEdit() : control->minLineEdit();
    type(field, c.text);
    const bool valid = c.high_field ? control->maxLineEditIsValidFlag() : control->minLineEditIsValidFlag();
    EXPECT_EQ(valid, c.accepted);
    EXPECT_EQ(field->styleSheet().contains("red"), !c.accepted);
    EXPECT_EQ(control->minSlider()->value(), c.low_position);
    EXPECT_EQ(control->maxSlider()->value(), c.high_position);
    // Accepted entries are not checked for commands, since they differ: 1565 moves the high handle
    // alone, while 1564.986 makes the handles equal, which sends nothing.
    if (!c.accepted) {
        EXPECT_THAT(sent(), IsEmpty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, RangeEntry,
    testing::Values(EntryCase{"HighAboveRange", true, "1565.001", false, 5, 10},
                    EntryCase{"LowBelowRange", false, "1564.984", false, 5, 10},
                    EntryCase{"TooManyDecimals", true, "1564.9901", false, 5, 10},
                    EntryCase{"Exponent", false, "1.565e3", false, 5, 10},
                    EntryCase{"NotANumber", false, "abc", false, 5, 10},
                    // Accepted, and the other handle is pulled along.
                    EntryCase{"HighBetweenMinimumAndLow", true, "1564.986", true, 1, 1},
                    EntryCase{"LowAboveHigh", false, "1564.999", true, 14, 14},
                    EntryCase{"HighAtMaximum", true, "1565", true, 5, 15}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RangeControlTest, RedFieldTurnsNormalAgainWhenItsSliderMoves) {
    build_armed_example();
    type(control->minLineEdit(), "1600");
    EXPECT_FALSE(control->minLineEditIsValidFlag());
    // The refused entry left the slider at 0, so this key really moves it and the field is
    // rewritten with a valid value.
    QTest::keyClick(control->minSlider(), Qt::Key_Right);
    EXPECT_TRUE(control->minLineEditIsValidFlag());
    EXPECT_EQ(control->minLineEdit()->styleSheet(), "");
}

TEST_F(RangeControlTest, WheelOverTheTitleMovesTheLowHandleAndOverTheGaugeTheHighOne) {
    build("talven_demo.csv", 1527.6, 1567.2, 1);  // 396 positions, 100 per notch
    wheel(QPoint(20, 3), 120);  // the title
    EXPECT_EQ(control->minSlider()->value(), 100);
    EXPECT_EQ(control->maxSlider()->value(), 396);

    const QPoint gauge = control->gauge()->geometry().center();
    wheel(gauge, -120);
    EXPECT_EQ(control->minSlider()->value(), 100);
    EXPECT_EQ(control->maxSlider()->value(), 296);
    // 296 steps of 0.1 nm above 1527.6 give 1557.2.
    EXPECT_EQ(control->maxLineEdit()->text(), "1557.2");

    // The Get label hands the wheel on as well: below the middle, so to the high handle.
    wheel(control->maxCurrentValue()->geometry().center(), -120);
    EXPECT_EQ(control->maxSlider()->value(), 196);
}

TEST_F(RangeControlTest, WheelOverASetFieldStepsItsDigitAndAppliesItLikeTyping) {
    build_armed_example();
    VL_LineEdit* field = control->minLineEdit();
    field->setCursorPosition(8);  // after the last digit: steps 0.001
    wheel(field, field->geometry().center(), 120);
    EXPECT_EQ(field->text(), "1564.986");
    EXPECT_EQ(control->minSlider()->value(), 1);
    // 1564.986 is still closest to row 5, so the span is unchanged, yet the accepted entry is sent
    // all the same.
    EXPECT_THAT(sent(), ElementsAre("DRV:CYC:SPAN 0 5", "DRV:CYC:SPAN?"));
}

TEST_F(RangeControlTest, RefusedRangeKeepsTheGetLabelsAndLogsNoUpdate) {
    build_armed_example();
    rig.laser->set_mode(LaserMode::MANUAL);  // set_range needs sweep mode
    capture->clear();
    // The handle itself moves to 14; what must stay is the Get label, because no new rows came
    // back from the laser.
    QTest::keyClick(control->maxSlider(), Qt::Key_Left);
    EXPECT_EQ(control->maxCurrentValue()->text(), "1565.000 nm");
    EXPECT_EQ(updates(), 0);
    EXPECT_FALSE(capture->messages(Level::error).empty());
}

TEST_F(RangeControlTest, ProgrammaticSettingSendsNothing) {
    build_armed_example();
    control->setMinValue(1564.99);
    // The second argument moves the handle along with the Get label, so position 10 is checked
    // below as well. It also shows that the 1570.0 on the next line changed nothing.
    control->setMaxCurrentValue(1564.995, true);
    control->setMaxValue(1570.0);  // outside the range: ignored
    EXPECT_EQ(control->minSlider()->value(), 5);
    EXPECT_EQ(control->minLineEdit()->text(), "1564.990");
    EXPECT_EQ(control->maxSlider()->value(), 10);
    EXPECT_EQ(control->maxCurrentValue()->text(), "1564.995 nm");
    EXPECT_THAT(sent(), IsEmpty());
}

struct DecimalsCase {
    const char* name;
    // A double, so that a fractional count such as 1.5 can reach the constructor and be refused
    // there.
    double decimals;
    const char* error;
};

class RangeDecimals : public testing::TestWithParam<DecimalsCase> {};

TEST_P(RangeDecimals, RefusedDecimalsLeaveAnEmptyBoxThatNeverSends) {
    const DecimalsCase& c = GetParam();
    vltest::ScopedCapture capture;
    // The empty callback is enough because a blocked control has nothing to send.
    Control control(nullptr, "Sweep range", 1010, 300, 1527.6, 1567.2, c.decimals, "nm");
    EXPECT_FALSE(control.isComplete());
    EXPECT_EQ(control.title(), "Sweep range");
    EXPECT_EQ(control.hasValidSettings(), Control::Settings::Blocked);
    EXPECT_THAT(capture->messages(Level::error), ElementsAre(c.error));
}

INSTANTIATE_TEST_SUITE_P(Refused, RangeDecimals,
                         testing::Values(DecimalsCase{"Negative", -1.0, "decimals should be ZERO OR GREATER"},
                                         DecimalsCase{"Fractional", 1.5, "decimals should be an INTEGER"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
