/*
 * Maps real values in a range to whole slider positions and back, and checks the decimals that set
 * the step. Positions count steps up from the minimum, and the top position stands for the exact
 * maximum.
 */
#include "widget_kit/slider_grid.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "widget_kit/vl_slider.h"
#include "widget_kit/kit_hooks.h"

// Members initialise in declaration order, so scale must be declared before the scaled ends, and
// those before sliderMaxValue. For 0.25 to 1.0 with one decimal the ends become 2 and 10, giving
// top position 8.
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
    // In that range position 7 gives 0.95 and position 8 gives 1.0, not 1.05.
    return position == sliderMaxValue ? maxValue : minValue + position * stepValue;
}

std::optional<int> slider_decimals(int decimals, const char* logger) {
    if (decimals < 0) {
        widget_kit::log(widget_kit::LogLevel::Error, logger, "decimals should be ZERO OR GREATER");
        return std::nullopt;
    }
    return decimals;
}

std::optional<int> slider_decimals(double decimals, const char* logger) {
    if (decimals < 0) {
        widget_kit::log(widget_kit::LogLevel::Error, logger, "decimals should be ZERO OR GREATER");
        return std::nullopt;
    }
    // NaN also ends here, since it differs from its own truncation, as do whole numbers above 15.
    if (decimals != std::trunc(decimals) || decimals > 15) {
        widget_kit::log(widget_kit::LogLevel::Error, logger, "decimals should be an INTEGER");
        return std::nullopt;
    }
    return static_cast<int>(decimals);
}

void setup_slider_steps(VL_Slider& slider, double pageStep) {
    slider.setRange(0, 100);
    slider.setSingleStep(1);
    // Other values, such as the default 0 or 2.5, leave the slider's page step unchanged.
    if (pageStep > 1 && pageStep == std::trunc(pageStep) && pageStep <= INT_MAX)
        slider.setPageStep(static_cast<int>(pageStep));
}
