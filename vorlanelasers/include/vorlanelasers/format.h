#pragma once

#include <string>

namespace vorlanelasers {

// Shortest decimal text that reads back to the same double, whole values with ".0"
// (1550.0, 12.5, 1e-05, 1e+16, 0.30000000000000004). Used for every number in a message.
std::string format_number(double value);
// Integers in messages are written without decimals.
std::string format_number(int value);
std::string format_number(long long value);
// Booleans in messages: "True" / "False".
std::string format_bool(bool value);
// Fixed-point text with a point as decimal separator whatever the locale, correctly rounded
// (format_fixed(12.5, 4) == "12.5000"). Used for every number in a device command.
std::string format_fixed(double value, int decimals);
// Number of digits after the point in format_number(value) (1565.0 -> 1, 1564.985 -> 3).
int decimal_places(double value);

// Parse a reply or a file cell as a double: optional blanks around, optional sign, digits,
// decimal point, exponent; "inf"/"nan" words as well. Throws InvalidArgumentError
// "could not convert string to float: '<text>'" otherwise.
double parse_double(const std::string& text);
// Parse a whole number (optional blanks and sign). Throws InvalidArgumentError
// "invalid literal for int() with base 10: '<text>'" otherwise.
long long parse_int(const std::string& text);

// Round to the nearest whole number, exact halves to the even neighbour (7.5 -> 8, 6.5 -> 6).
long long round_half_even(double value);

}  // namespace vorlanelasers
