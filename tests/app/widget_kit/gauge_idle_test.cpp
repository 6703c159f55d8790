// The kit's two ruler controls at rest, laid out in a page as on their tabs: once shown and
// settled, a second without input neither repaints the gauge or the page more than a handful
// of times nor works the labels out again. Painting the gauge used to resize the slider's
// spacers and the owner's fields, whose layout pass repainted the gauge: a loop for ever.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QTest>
#include <QVBoxLayout>
#include <QWidget>
#include <gtest/gtest.h>

#include "event_loop_wakeups.h"
#include "kit_fixtures.h"
#include "paint_counter.h"
#include "widget_kit/slider_control_flexible_range.h"
#include "widget_kit/slider_control_min_max.h"

using namespace std::chrono_literals;

namespace tunetest {
namespace {

// Repaints allowed in a second at rest: what a cursor blink or a late expose may cost.
constexpr int HANDFUL = 3;

struct IdleCase {
    const char* name;
    // Builds the control as a child of the page; gives the control and its gauge.
    std::function<std::pair<QWidget*, VL_GaugeWidget*>(QWidget* page)> build;
};

void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }

class GaugeAtRest : public ::testing::TestWithParam<IdleCase> {};

TEST_P(GaugeAtRest, ASecondWithoutInputCostsAHandfulOfPaintsAtMost) {
    QWidget page;
    auto* layout = new QVBoxLayout(&page);
    const auto [control, gauge] = GetParam().build(&page);
    layout->addWidget(control);
    layout->addStretch();
    gauge->updateFont(fixed_font());
    page.resize(1100, 400);
    page.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&page));
    // The first layout passes size the spacers and the fields; they settle within a few.
    (void)vltest::wakeups_while_idle(300ms);
    ASSERT_FALSE(gauge->labelsValues().empty()) << "the gauge shows its ruler";
    const int recalculations = gauge->recalculationCount();

    apptest::PaintCounter paints;
    const int wakeups = vltest::wakeups_while_idle(1s);
    EXPECT_LE(paints.of(gauge), HANDFUL) << "painted: " << paints.summary();
    EXPECT_LE(paints.of(&page), HANDFUL) << "painted: " << paints.summary();
    EXPECT_EQ(gauge->recalculationCount(), recalculations);
    EXPECT_LE(wakeups, 10);
}

INSTANTIATE_TEST_SUITE_P(
    Kit, GaugeAtRest,
    ::testing::Values(IdleCase{"TuneWavelength",
                               [](QWidget* page) {
                                   static CountingOwner owner;  // outlives the page
                                   auto* control = new VL_SliderControlWithFlexibleRange(
                                       owner, "Absolute Wavelength setting", 1010, 300, 1527.6, 1567.2, 4, "nm",
                                       0, 100, 10, page);
                                   return std::pair<QWidget*, VL_GaugeWidget*>(control, control->gauge());
                               }},
                      IdleCase{"SweepRange",
                               [](QWidget* page) {
                                   const auto no_laser = [](double, double) {
                                       return std::optional<std::pair<double, double>>();
                                   };
                                   auto* control = new VL_SliderControlMinMaxWithFlexibleRange(
                                       no_laser, "Sweep range", 1010, 300, 1527.6, 1567.2, 3, "nm", 0, 100, 10, page);
                                   return std::pair<QWidget*, VL_GaugeWidget*>(control, control->gauge());
                               }}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tunetest
