#pragma once

#include <optional>

#include <QString>

// Number texts of the value controls: no locale, no digit grouping, always a point.
namespace vl_value_text {

// The value with exactly `decimals` digits after the point, rounded half to even at the last
// digit; a value that rounds to zero has no sign (-0.00004 at 4 decimals is "0.0000").
// With 0 decimals a whole number without a point.
QString formatRealValue(double value, int decimals);

// Characters of the integer part: its digits (1 below 10), plus one for a minus sign.
int maxStringLengthIntegerPart(double value);

// The widest text a value of the range can take with the decimals: as many 8s as the longer
// integer part (a minus sign counted as a digit), then the point and `decimals` 8s ("888.88"
// for 0 to 300 with 2 decimals). Sizes fields and labels so any value of the range fits.
QString widestText(double minValue, double maxValue, int decimals);

// Shortest text that reads back to the same double, whole values with ".0", exponent form
// below 1e-4 and from 1e16 on (1550.0, 12.5, 1e-05, 1e+16).
QString shortestText(double value);

// A number typed or shown in a field: optional blanks around, optional sign, digits with an
// optional point, optional exponent; the words inf/infinity/nan. Nothing for any other text.
std::optional<double> parseNumber(const QString& text);

}  // namespace vl_value_text
