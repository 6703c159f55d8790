// The tune kit's GUI-side work: the gauge working out its labels for a 1010-pixel ruler, and
// one slider position change on the 400 001-position wavelength control through to the
// owner's current_wavelength (a counting stub instead of the laser).
#include <cstdlib>
#include <utility>
#include <vector>

#include <QApplication>
#include <QFont>
#include <QWidget>
#include <benchmark/benchmark.h>

#include "widget_kit/gauge_widget.h"
#include "widget_kit/slider_control_flexible_range.h"
#include "widget_kit/tune_component.h"
#include "widget_kit/vl_slider.h"

namespace {

class NullGaugeOwner : public VL_GaugeOwner {
public:
    void setMinAndMaxValues(double, double) override {}
};

class CountingOwner : public TuneOwner {
public:
    double current_wavelength() const override { return last; }
    void set_current_wavelength(double wavelength) override {
        last = wavelength;
        ++count;
    }
    double last = 0.0;
    long long count = 0;
};

const std::vector<std::pair<double, double>> RANGES = {
    {1530.0, 1570.0}, {1533.555, 1584.890}, {1549.2, 1550.9}, {0.0, 100.0}, {1527.6, 1567.2}};

QFont ruler_font() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPointSize(8);
    return font;
}

// Step search, label texts, text measurement and box layout, as at the first paint after a
// range change.
void BM_GaugeRecalculateLabels(benchmark::State& state) {
    const auto [min, max] = RANGES[static_cast<std::size_t>(state.range(0))];
    QWidget left, right;
    NullGaugeOwner owner;
    VL_GaugeWidget gauge(&left, &right, &owner);
    gauge.updateFont(ruler_font());
    gauge.resize(1010, gauge.gaugeWindowHeight());
    for (auto _ : state) {
        gauge.newRange(min, max);
        gauge.recalculateLabels();
        benchmark::DoNotOptimize(gauge.labelsBoundingBoxes().data());
    }
    state.SetLabel(std::to_string(gauge.labelsValues().size()) + " labels");
}
BENCHMARK(BM_GaugeRecalculateLabels)->DenseRange(0, static_cast<int>(RANGES.size()) - 1)->Unit(benchmark::kMicrosecond);

// A whole paint of the gauge after a range change (labels worked out, drawn into an image,
// spacers aligned, owner told).
void BM_GaugePaintAfterRangeChange(benchmark::State& state) {
    QWidget left, right;
    NullGaugeOwner owner;
    VL_GaugeWidget gauge(&left, &right, &owner);
    gauge.updateFont(ruler_font());
    gauge.resize(1010, gauge.gaugeWindowHeight());
    bool flip = false;
    for (auto _ : state) {
        gauge.newRange(1530.0, flip ? 1570.0 : 1584.890);
        flip = !flip;
        benchmark::DoNotOptimize(gauge.grab());
    }
}
BENCHMARK(BM_GaugePaintAfterRangeChange)->Unit(benchmark::kMicrosecond);

// One slider step of a drag: the slider's value changes, the control writes the Set field
// and hands the value to the owner.
void BM_SliderMoveToOwner(benchmark::State& state) {
    CountingOwner owner;
    VL_SliderControlWithFlexibleRange control(owner, QStringLiteral("Absolute Wavelength setting"), 1010, 300, 1530.0,
                                              1570.0, 4, QStringLiteral("nm"));
    control.show();
    QApplication::processEvents();
    int position = 0;
    for (auto _ : state) {
        position = position >= 400000 ? 0 : position + 1;
        control.slider()->setValue(position);
    }
    if (owner.count != static_cast<long long>(state.iterations())) state.SkipWithError("owner not called once per move");
    state.counters["owner_calls"] = static_cast<double>(owner.count);
}
BENCHMARK(BM_SliderMoveToOwner)->Unit(benchmark::kMicrosecond);

// The same move followed by an immediate repaint of the whole control (slider, ruler with its
// stored labels, Set field, Get label): an upper bound for what one step of a drag costs the
// GUI thread, since Qt coalesces the repaints of several moves into one.
void BM_SliderMoveWithRepaint(benchmark::State& state) {
    CountingOwner owner;
    VL_SliderControlWithFlexibleRange control(owner, QStringLiteral("Absolute Wavelength setting"), 1010, 300, 1530.0,
                                              1570.0, 4, QStringLiteral("nm"));
    control.gauge()->updateFont(ruler_font());
    control.show();
    QApplication::processEvents();
    control.repaint();
    QApplication::processEvents();
    const int recalculations = control.gauge()->recalculationCount();
    int position = 0;
    for (auto _ : state) {
        position = position >= 400000 ? 0 : position + 1;
        control.slider()->setValue(position);
        control.repaint();
    }
    if (control.gauge()->recalculationCount() != recalculations) state.SkipWithError("labels worked out again");
    state.counters["owner_calls"] = static_cast<double>(owner.count);
}
BENCHMARK(BM_SliderMoveWithRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace
