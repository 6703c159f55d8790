// The gauge: 1-2-5 steps, label lists and texts, placement, step search, slider alignment,
// recalculation on change only and the font probe.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include "kit_fixtures.h"
#include "widget_kit/gauge_widget.h"

namespace tunetest {
namespace {

using Step = VL_GaugeWidget::Step;

// A Step {a, n} stands for a times ten to the power n, with a being 1, 2 or 5. The smallest such
// number not below the value wins: 51.335 is above 50, so it gives {1, 2}, which is 100.
TEST(GaugeSteps, SmallestOneTwoFiveStepAtLeastTheValue) {
    struct Case {
        double f;
        Step step;
    };
    // Values that are steps themselves must come back unchanged, while the slightest excess moves
    // one rung up: 5.0 stays {5, 0}, but 5.01 rolls over into the next decade as {1, 1}. The pair
    // 0.001 and 0.0011 checks the same edge where the decimal has no exact binary form.
    const std::vector<Case> cases = {
        {51.335, {1, 2}}, {40.0, {5, 1}}, {1.7, {2, 0}}, {100.0, {1, 2}}, {0.3, {5, -1}},
        {2.0, {2, 0}},    {5.0, {5, 0}},  {5.01, {1, 1}}, {0.001, {1, -3}}, {0.0011, {2, -3}},
    };
    for (const Case& c : cases) {
        const Step step = VL_GaugeWidget::createStepFromFloat(c.f);
        EXPECT_EQ(step, c.step) << c.f << " gave (" << step.a << ", " << step.n << ")";
    }
}

TEST(GaugeSteps, SmallerAndBiggerWalkTheOneTwoFiveLadder) {
    const std::vector<double> ladder = {0.05, 0.1, 0.2, 0.5, 1, 2, 5, 10, 20, 50, 100};
    // {5, -2} is 0.05, the first rung of the ladder, so the step and the index i must start and
    // advance together.
    Step step{5, -2};
    for (std::size_t i = 0; i < ladder.size(); ++i) {
        EXPECT_DOUBLE_EQ(VL_GaugeWidget::step2Float(step), ladder[i]);
        if (i + 1 < ladder.size()) {
            const Step bigger = VL_GaugeWidget::biggerStep(step);
            // Going up and then down must return the same pair, also across a decade: from {5, -2}
            // up to {1, -1} and back.
            EXPECT_EQ(VL_GaugeWidget::smallerStep(bigger), step);
            step = bigger;
        }
    }
    // EXPECT_DOUBLE_EQ in the loop tolerates a few units in the last place, whereas this
    // comparison accepts only the very double that the literal 0.2 gives.
    EXPECT_EQ(VL_GaugeWidget::step2Float({2, -1}), 0.2);  // exactly the double 0.2, not 2 x 0.1
}

// A gauge with the fixed test font, a range and a width, shown: its first resize event works
// the labels out.
struct GaugeRig {
    // Font and range are set before show(), so that the resize event delivered by showing finds
    // both. The font also has to precede resize(), because the height asked for there is derived
    // from it.
    GaugeRig(double min, double max, int width) {
        // Both spacers start 1 pixel wide. Tests read a width that is still 1 as proof that the
        // gauge has not aligned them.
        left.setFixedSize(1, 10);
        right.setFixedSize(1, 10);
        gauge.updateFont(fixed_font());
        gauge.newRange(min, max);
        gauge.resize(width, gauge.gaugeWindowHeight());
        gauge.show();
        // A constructor cannot use the ASSERT macros, which return from the function, so a failed
        // exposure is only recorded here.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&gauge));
    }
    // Paints at once, as Qt does when the gauge is exposed or updated.
    void paint() { gauge.repaint(); }
    // Fewer than two labels give 0.0 instead of reading past the end, which also ends loops that
    // wait for the step to leave a given value.
    double step() const {
        const auto& v = gauge.labelsValues();
        return v.size() < 2 ? 0.0 : v[1] - v[0];
    }

    // The gauge receives the addresses of the three members above it, so it must stay declared
    // last: it is then constructed after them and destroyed before them.
    QWidget left;
    QWidget right;
    RecordingGaugeOwner owner;
    VL_GaugeWidget gauge{&left, &right, &owner};
};

struct LabelCase {
    const char* name;
    double min, max;
    std::size_t count;
    double first, last, step;
    const char* first_text;
    const char* last_text;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case name in failures
// instead of the raw bytes of the struct.
void PrintTo(const LabelCase& c, std::ostream* os) { *os << c.name; }

class GaugeLabels : public ::testing::TestWithParam<LabelCase> {};

// The ruler has to enclose the range, so both ends are rounded outwards to multiples of the step.
// For 1533.555 to 1584.890 with step 5 that is 1530 to 1585, and 55 / 5 + 1 gives 12 labels.
TEST_P(GaugeLabels, WideGaugeShowsTheExpectedRuler) {
    const LabelCase& c = GetParam();
    GaugeRig rig(c.min, c.max, 1010);
    rig.paint();
    const auto& values = rig.gauge.labelsValues();
    ASSERT_EQ(values.size(), c.count);
    EXPECT_DOUBLE_EQ(values.front(), c.first);
    EXPECT_DOUBLE_EQ(values.back(), c.last);
    // The step is the difference of two labels and carries binary noise, for example 1549.4 -
    // 1549.2, hence a tolerance instead of equality.
    EXPECT_NEAR(rig.step(), c.step, 1e-9);
    EXPECT_LE(values.front(), c.min);
    EXPECT_GE(values.back(), c.max);
    EXPECT_EQ(rig.gauge.labelsTexts().front().toStdString(), c.first_text);
    EXPECT_EQ(rig.gauge.labelsTexts().back().toStdString(), c.last_text);
    ASSERT_FALSE(rig.owner.reports.empty());
    // The owner is told the first and last label, not the minimum and maximum that were passed in,
    // and the pair must match exactly.
    EXPECT_EQ(rig.owner.reports.back(), std::make_pair(c.first, c.last));
}

INSTANTIATE_TEST_SUITE_P(
    Gauge, GaugeLabels,
    ::testing::Values(LabelCase{"OddEnds", 1533.555, 1584.890, 12, 1530, 1585, 5, "1530", "1585"},
                      LabelCase{"ZeroToHundred", 0, 100, 11, 0, 100, 10, "0", "100"},
                      LabelCase{"Fractional", 1549.2, 1550.9, 10, 1549.2, 1551.0, 0.2, "1549.2", "1551.0"},
                      LabelCase{"WholeBand", 1530, 1570, 21, 1530, 1570, 2, "1530", "1570"},
                      LabelCase{"Negative", -7.5, 12.25, 12, -8, 14, 2, "-8", "14"},
                      LabelCase{"BelowOne", 0.5, 1.3, 17, 0.5, 1.3, 0.05, "0.5", "1.3"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(GaugeLabelList, RoundingRemovesTheNoiseOfRepeatedAddition) {
    GaugeRig rig(1528.0, 1529.0, 1010);
    // The list is requested for a given step of 0.1, so the step search plays no part: 1528 to
    // 1529 holds 11 labels. The exact comparisons below fail if the error of adding 0.1 again and
    // again survives in a label.
    const std::vector<double> labels = rig.gauge.createLabelList({1, -1});
    ASSERT_EQ(labels.size(), 11u);
    EXPECT_EQ(labels[1], 1528.1);
    EXPECT_EQ(labels[7], 1528.7);
    EXPECT_EQ(VL_GaugeWidget::labelText(labels[1], {1, -1}), "1528.1");
}

TEST(GaugePlacement, EvenCentresBetweenTheOffsetEdgesAndTheGapRule) {
    GaugeRig rig(0, 100, 500);
    const QFontMetrics metrics(fixed_font());
    const std::vector<QString> labels = {"0", "50", "100"};
    const auto boxes = rig.gauge.getBoundingBoxesOfLabels(labels, 500, 15);
    ASSERT_EQ(boxes.size(), 3u);
    // The expected widths must be measured with boundingRect, as the boxes are. horizontalAdvance
    // can return a different number for the same text.
    const int w0 = metrics.boundingRect("0").width();
    const int w2 = metrics.boundingRect("100").width();
    // The outer boxes keep 5 pixels from the edges, so it is their centres, not the edges, that
    // fix where the labels between them go.
    EXPECT_EQ(boxes[0].first, 5);
    EXPECT_EQ(boxes[0].second, 5 + w0);
    EXPECT_EQ(boxes[2].second, 500 - 5);
    EXPECT_EQ(boxes[2].second - boxes[2].first, w2);
    // The middle centre lies halfway between the outer centres (within the rounding of a box edge).
    const double mid = (boxes[1].first + boxes[1].second) / 2.0;
    EXPECT_NEAR(mid, (5 + w0 / 2.0 + 495 - w2 / 2.0) / 2.0, 1.0);

    // Too narrow for three labels 15 pixels apart: no fit. Two labels are placed even overlapping.
    EXPECT_TRUE(rig.gauge.getBoundingBoxesOfLabels(labels, 40, 15).empty());
    EXPECT_EQ(rig.gauge.getBoundingBoxesOfLabels({"1530", "1585"}, 20, 15).size(), 2u);
}

// The left spacer ends 2 pixels before the ruler position of the minimum; the right spacer
// spans from the ruler position of the maximum to the gauge's right edge.
TEST(GaugeAlignment, SpacersPutTheSliderOverTheRangeEnds) {
    GaugeRig rig(1533.555, 1584.890, 1010);
    rig.paint();
    const auto& boxes = rig.gauge.labelsBoundingBoxes();
    ASSERT_GE(boxes.size(), 2u);
    const auto& values = rig.gauge.labelsValues();
    // A label's value belongs to the centre of its box. Pixels per unit therefore come from the
    // distance between the outer centres, and a value's position is the first centre plus its
    // distance from the first label times that scale.
    const double x0 = (boxes.front().first + boxes.front().second) / 2.0;
    const double xn = (boxes.back().first + boxes.back().second) / 2.0;
    const double per_unit = (xn - x0) / (values.back() - values.front());
    const double x_min = x0 + (1533.555 - 1530) * per_unit;
    const double x_max = x0 + (1584.890 - 1530) * per_unit;
    // The conversion to int cuts the fraction off, so the expectation has to subtract first and
    // cut afterwards, in the order written here.
    EXPECT_EQ(rig.left.width(), static_cast<int>(x_min - 2));
    EXPECT_EQ(rig.right.width(), static_cast<int>(1010 - x_max));
    // 3.555 of 55 units: well inside the first step, not at a label.
    EXPECT_GT(rig.left.width(), boxes[0].second - 2);
    EXPECT_LT(rig.left.width(), boxes[1].first);
}

TEST(GaugeAlignment, RangeEndsOnLabelsLineUpWithTheLabelCentres) {
    GaugeRig rig(0, 100, 1010);
    rig.paint();
    const auto& boxes = rig.gauge.labelsBoundingBoxes();
    ASSERT_GE(boxes.size(), 2u);
    // With 0 and 100 both being labels, the offset within the first and last step is zero and the
    // spacer widths follow from the outer centres alone.
    EXPECT_EQ(rig.left.width(), static_cast<int>((boxes.front().first + boxes.front().second) / 2.0 - 2));
    EXPECT_EQ(rig.right.width(), static_cast<int>(1010 - (boxes.back().first + boxes.back().second) / 2.0));
}

TEST(GaugeStepSearch, NarrowingSwitchesToTheNextBiggerStepAndBack) {
    GaugeRig rig(1533.555, 1584.890, 1010);
    rig.paint();
    ASSERT_DOUBLE_EQ(rig.step(), 5);
    int width = 1010;
    // The loop stops at the first width where the step is no longer 5. The limit of 100 keeps a
    // gauge that never switches from looping on, and the check after the loop then fails.
    while (rig.step() == 5 && width > 100) {
        width -= 5;
        rig.gauge.resize(width, rig.gauge.height());
        rig.paint();
    }
    EXPECT_DOUBLE_EQ(rig.step(), 10) << "at " << width << " pixels";
    // At this width the step-5 labels would come closer than 15 pixels.
    std::vector<QString> fives;
    for (int v = 1530; v <= 1585; v += 5) fives.push_back(QString::number(v));
    EXPECT_TRUE(rig.gauge.getBoundingBoxesOfLabels(fives, width, 15).empty());
    // One iteration earlier, 5 pixels wider, the step was still 5, so the same labels must fit
    // there. Together the two checks pin the switch to the spacing rule.
    EXPECT_FALSE(rig.gauge.getBoundingBoxesOfLabels(fives, width + 5, 15).empty());

    rig.gauge.resize(1010, rig.gauge.height());
    rig.paint();
    // The step depends on the present width only: coming back from 10 to the old width gives 5
    // again, without lag.
    EXPECT_DOUBLE_EQ(rig.step(), 5);
}

TEST(GaugeDrawing, NothingBelowTheMinimumSizeOrWithoutFontOrRange) {
    {
        GaugeRig rig(0, 100, 99);
        rig.paint();
        // The flag has to stay set while the gauge is too narrow, because it marks work still to
        // be done. At 99 pixels nothing happens; at 100, the first width that counts, the labels
        // are made up and the flag clears.
        EXPECT_TRUE(rig.gauge.recalculateLabelsFlag());
        EXPECT_TRUE(rig.owner.reports.empty());
        EXPECT_EQ(rig.left.width(), 1);
        rig.gauge.resize(100, rig.gauge.height());
        rig.paint();
        EXPECT_FALSE(rig.gauge.recalculateLabelsFlag());
        EXPECT_EQ(rig.owner.reports.size(), 1u);
    }
    {
        QWidget left, right;
        RecordingGaugeOwner owner;
        VL_GaugeWidget noFont(&left, &right, &owner);
        noFont.newRange(0, 100);
        // The gauge is never shown, so grab() is what delivers the pending resize and paints once.
        // No event loop runs before it, so the font probe has not supplied a font either.
        noFont.resize(500, 30);
        (void)noFont.grab();
        EXPECT_TRUE(owner.reports.empty());
        EXPECT_TRUE(noFont.labelsValues().empty());

        VL_GaugeWidget noRange(&left, &right, &owner);
        noRange.updateFont(fixed_font());
        noRange.resize(500, 30);
        (void)noRange.grab();
        EXPECT_TRUE(owner.reports.empty());
        EXPECT_TRUE(noRange.labelsValues().empty());
    }
    {
        // Maximum not above minimum: no labels, the spacers keep their widths, no report.
        GaugeRig rig(1550, 1550, 1010);
        rig.paint();
        EXPECT_TRUE(rig.gauge.labelsValues().empty());
        EXPECT_TRUE(rig.owner.reports.empty());
        EXPECT_EQ(rig.left.width(), 1);
    }
}

// Painting only draws: the labels, the spacers and the owner's report follow a change of the
// range, the size or the font, once each, and wait for the gauge's first real size.
TEST(GaugeDrawing, LabelsSpacersAndReportFollowRangeSizeAndFontChangesOnly) {
    QWidget left, right;
    RecordingGaugeOwner owner;
    VL_GaugeWidget gauge(&left, &right, &owner);
    gauge.updateFont(fixed_font());
    gauge.newRange(1530, 1570);
    gauge.resize(1010, gauge.gaugeWindowHeight());
    // Font, range and size set on a hidden gauge cost no calculation. Showing it delivers one
    // resize event, and the three changes are settled in a single pass.
    EXPECT_EQ(gauge.recalculationCount(), 0) << "worked out before the gauge had its size";
    EXPECT_TRUE(owner.reports.empty());
    gauge.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&gauge));
    EXPECT_EQ(gauge.recalculationCount(), 1);
    ASSERT_EQ(owner.reports.size(), 1u);
    EXPECT_EQ(owner.reports.back(), std::make_pair(1530.0, 1570.0));

    // Someone else sized the spacers: painting leaves them and the owner alone.
    left.setFixedWidth(7);
    right.setFixedWidth(9);
    for (int i = 0; i < 3; ++i) gauge.repaint();
    EXPECT_EQ(gauge.recalculationCount(), 1);
    EXPECT_EQ(owner.reports.size(), 1u);
    EXPECT_EQ(left.width(), 7);
    EXPECT_EQ(right.width(), 9);

    struct Change {
        const char* what;
        std::function<void()> apply;
        std::pair<double, double> reported;
    };
    // Each change must count even if its outcome is the same: the font entry passes the font
    // already in use, and the size and font entries report the same ends again.
    const std::vector<Change> changes = {
        {"range", [&] { gauge.newRange(1540, 1560); }, {1540, 1560}},
        {"size", [&] { gauge.resize(800, gauge.height()); }, {1540, 1560}},
        {"font", [&] { gauge.updateFont(fixed_font()); }, {1540, 1560}},
    };
    int count = 1;
    for (const Change& c : changes) {
        // The marker is set anew before each change, since the previous realignment has replaced
        // it. The checks follow apply() directly, so the gauge must react at once and not on a
        // later event.
        left.setFixedWidth(7);
        c.apply();
        ++count;
        EXPECT_EQ(gauge.recalculationCount(), count) << c.what;
        ASSERT_EQ(owner.reports.size(), static_cast<std::size_t>(count)) << c.what;
        EXPECT_EQ(owner.reports.back(), c.reported) << c.what;
        EXPECT_NE(left.width(), 7) << c.what << ": spacers realigned";
        gauge.repaint();
        EXPECT_EQ(gauge.recalculationCount(), count) << c.what;
    }
}

TEST(GaugeFont, HeightIsLineHeightPlusHalfOfItRoundedHalfToEven) {
    // Find pixel sizes of the test font with an odd (13) and an even line height.
    for (int pixels = 6; pixels <= 20; ++pixels) {
        QFont font = fixed_font();
        font.setPixelSize(pixels);
        const int h = QFontMetrics(font).height();
        GaugeRig rig(0, 1, 500);
        rig.gauge.updateFont(font);
        // The division drops the half, so for an odd height h / 2 is the lower neighbour, taken if
        // it is even and raised by one if not. 13 gives 6 and a total of 19; 15 gives 8 and a
        // total of 23.
        const int tick = (h % 2 == 0) ? h / 2 : ((h / 2) % 2 == 0 ? h / 2 : h / 2 + 1);
        EXPECT_EQ(rig.gauge.tickHeight(), tick) << h;
        EXPECT_EQ(rig.gauge.minimumHeight(), h + tick);
        EXPECT_EQ(rig.gauge.maximumHeight(), h + tick);
        if (h == 13) {
            EXPECT_EQ(rig.gauge.gaugeWindowHeight(), 19);
        }
    }
}

TEST(GaugeFont, TheStyleSheetReachesTheGaugeThroughTheProbe) {
    // The style sheet belongs to the whole application and would leak into later tests, so it is
    // put back at the end, after the inner block has destroyed the widgets.
    const QString previous = qApp->styleSheet();
    qApp->setStyleSheet("VL_GaugeLabel { font-size: 8pt; }");
    {
        QWidget left, right;
        RecordingGaugeOwner owner;
        VL_GaugeWidget gauge(&left, &right, &owner);
        EXPECT_FALSE(gauge.hasLabelFont());
        // The font is not there after construction. It arrives once events are processed, which
        // QTRY_VERIFY does while it waits.
        QTRY_VERIFY(gauge.hasLabelFont());
        EXPECT_EQ(gauge.labelFont().pointSize(), 8);
        EXPECT_EQ(gauge.maximumHeight(), gauge.gaugeWindowHeight());
    }
    qApp->setStyleSheet(previous);
}

TEST(GetLabel, WidthFitsTheTemplateAndFollowsTheFont) {
    VL_GetLabel label("888");
    EXPECT_TRUE(label.text().isEmpty());
    // The template only sets the width, its advance plus 20 pixels, and is not shown as text.
    // Equal minimum and maximum widths keep a layout from changing it.
    EXPECT_EQ(label.width(), label.fontMetrics().horizontalAdvance("888") + 20);
    EXPECT_EQ(label.minimumWidth(), label.maximumWidth());

    QFont big = label.font();
    big.setPixelSize(30);
    label.setFont(big);
    EXPECT_EQ(label.maximumWidth(), QFontMetrics(big).horizontalAdvance("888") + 20);

    // A new template is measured in the font now in use, here the 30-pixel one, so font and
    // template may change in either order.
    label.setMaxStringValue("8888.8888 nm");
    EXPECT_EQ(label.maximumWidth(), QFontMetrics(big).horizontalAdvance("8888.8888 nm") + 20);
}

}  // namespace
}  // namespace tunetest
