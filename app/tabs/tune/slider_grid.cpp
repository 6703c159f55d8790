/*
 * Converts between real values and integer slider positions, one position per step of
 * 10^-decimals, with both ends pinned to the exact limits. The free functions vet a decimals value
 * and set up a slider's steps.
 */
#include "tabs/tune/slider_grid.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "tabs/tune/vl_slider.h"
#include "vorlanelasers/log.h"

// Floor and ceil widen the range to whole steps, so a limit off the grid still gets a position:
// 1550 to 1560.005 with 2 decimals scales to 155000 and 156001, and the last position is 1001.
SliderGrid::SliderGrid(double minValue, double maxValue, int decimals)
    : minValue(minValue),
      maxValue(maxValue),
      stepValue(std::pow(10.0, -decimals)),
      scale(static_cast<long long>(std::llround(std::pow(10.0, decimals)))),
      scaledMinValue(static_cast<long long>(std::floor(minValue * static_cast<double>(scale)))),
      scaledMaxValue(static_cast<long long>(std::ceil(maxValue * static_cast<double>(scale)))),
      // A QSlider counts in int; a grid finer than that cannot be shown anyway.
      sliderMaxValue(static_cast<int>(std::clamp<long long>(scaledMaxValue - scaledMinValue, 0, INT_MAX))) {}

int SliderGrid::toSlider(double value) const {
    if (value <= minValue) return 0;
    if (value >= maxValue) return sliderMaxValue;
    const double position = std::nearbyint((value - minValue) / stepValue);
    return static_cast<int>(std::clamp(position, 0.0, static_cast<double>(sliderMaxValue)));
}

double SliderGrid::toReal(int position) const {
    // The last position returns maxValue itself; in the example above the sum would give 1560.01,
    // past the limit.
    return position == sliderMaxValue ? maxValue : minValue + position * stepValue;
}

std::optional<int> slider_decimals(int decimals, spdlog::logger& logger) {
    if (decimals < 0) {
        VL_ERROR(&logger, "decimals should be ZERO OR GREATER");
        return std::nullopt;
    }
    return decimals;
}

std::optional<int> slider_decimals(double decimals, spdlog::logger& logger) {
    if (decimals < 0) {
        VL_ERROR(&logger, "decimals should be ZERO OR GREATER");
        return std::nullopt;
    }
    // NaN passes the test above but differs from its own truncation, and infinity exceeds 15, so
    // both end here, before the cast.
    if (decimals != std::trunc(decimals) || decimals > 15) {
        VL_ERROR(&logger, "decimals should be an INTEGER");
        return std::nullopt;
    }
    return static_cast<int>(decimals);
}

void setup_slider_steps(VL_Slider& slider, double pageStep) {
    slider.setRange(0, 100);
    slider.setSingleStep(1);
    // A fractional step such as 2.5, or one of 1 or less, leaves the page step as it was.
    if (pageStep > 1 && pageStep == std::trunc(pageStep) && pageStep <= INT_MAX)
        slider.setPageStep(static_cast<int>(pageStep));
}
