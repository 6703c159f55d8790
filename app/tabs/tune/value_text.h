#pragma once

#include <QString>

// Number texts of the value controls: no locale, no digit grouping, always a point.
namespace vl_value_text {

// The value with exactly `decimals` digits after the point, rounded half to even at the last
// digit; a value that rounds to zero has no sign (-0.00004 at 4 decimals is "0.0000").
// With 0 decimals a whole number without a point.
QString formatRealValue(double value, int decimals);

// Characters of the integer part: its digits (1 below 10), plus one for a minus sign.
int maxStringLengthIntegerPart(double value);

}  // namespace vl_value_text
