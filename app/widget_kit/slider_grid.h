#pragma once

#include <optional>

class VL_Slider;

// The positions of a wavelength slider: whole steps of 10^-d counted from the range minimum,
// with the top position standing for the maximum exactly (so a maximum such as 1530.0005 at
// three decimals is still reached). The single and the two-handle slider controls share it, so
// a value maps to the same position on both.
struct SliderGrid {
    double minValue = 0.0;
    double maxValue = 0.0;
    double stepValue = 1.0;
    long long scale = 1;
    long long scaledMinValue = 0;
    long long scaledMaxValue = 0;
    int sliderMinValue = 0;
    int sliderMaxValue = 0;

    SliderGrid() = default;
    SliderGrid(double minValue, double maxValue, int decimals);

    // The nearest position; the ends for values at or beyond them.
    int toSlider(double value) const;
    // The real value of a position; the top position is the maximum exactly.
    double toReal(int position) const;
};

// The decimals a slider control was built with, when it can count in them. Otherwise logs the
// refusal at ERROR on the control's logger (named) and returns nothing: "decimals should be ZERO OR
// GREATER" for a negative count; for a count given as a real number that is not whole (or too
// many decimals for a double to tell apart) "decimals should be an INTEGER".
std::optional<int> slider_decimals(int decimals, const char* logger);
std::optional<int> slider_decimals(double decimals, const char* logger);

// The positions every slider of the kit starts with: 0..100 in single steps, and a page step
// of pageStep positions when it is a whole number above 1 (otherwise Qt's own).
void setup_slider_steps(VL_Slider& slider, double pageStep);
