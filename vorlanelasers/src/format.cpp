#include "vorlanelasers/format.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "vorlanelasers/exceptions/errors.h"

namespace vorlanelasers {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string strip(const std::string& text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && is_blank(text[b])) ++b;
    while (e > b && is_blank(text[e - 1])) --e;
    return text.substr(b, e - b);
}

}  // namespace

std::string format_number(double value) {
    // fmt's shortest round-trip form switches to exponent notation at the same points as the
    // usual repr (below 1e-4 and from 1e16 on); whole values only lack the ".0".
    std::string text = fmt::format("{}", value);
    if (text.find_first_of(".eEn") == std::string::npos) text += ".0";  // 'n': inf, nan
    return text;
}

std::string format_number(int value) { return fmt::format("{}", value); }
std::string format_number(long long value) { return fmt::format("{}", value); }
std::string format_bool(bool value) { return value ? "True" : "False"; }

std::string format_fixed(double value, int decimals) { return fmt::format("{:.{}f}", value, decimals); }

int decimal_places(double value) {
    const std::string text = format_number(value);
    const auto e = text.find_first_of("eE");
    const auto dot = text.find('.');
    if (e == std::string::npos) return dot == std::string::npos ? 0 : static_cast<int>(text.size() - dot - 1);
    // 1e-05 has five decimals in positional form; 1.5e-07 has eight.
    const int exponent = std::atoi(text.c_str() + e + 1);
    const int mantissa_decimals = dot == std::string::npos || dot > e ? 0 : static_cast<int>(e - dot - 1);
    return std::max(0, mantissa_decimals - exponent);
}

double parse_double(const std::string& text) {
    const std::string s = strip(text);
    const auto fail = [&]() { return InvalidArgumentError("could not convert string to float: '" + text + "'"); };
    if (s.empty()) throw fail();
    // Only decimal notation: optional sign, digits with an optional point, optional exponent;
    // or the words inf/infinity/nan. strtod alone would also take hex forms.
    std::size_t i = 0;
    if (s[i] == '+' || s[i] == '-') ++i;
    const std::string rest = s.substr(i);
    std::string lower;
    for (char c : rest) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower == "inf" || lower == "infinity" || lower == "nan") {
        double v = lower == "nan" ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
        return s[0] == '-' ? -v : v;
    }
    bool digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) { ++i; digits = true; }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) { ++i; digits = true; }
    }
    if (!digits) throw fail();
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        bool exp_digits = false;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) { ++i; exp_digits = true; }
        if (!exp_digits) throw fail();
    }
    if (i != s.size()) throw fail();
    // from_chars ignores the process locale (Qt applications set LC_ALL from the user's
    // environment, where the decimal separator may be a comma).
    const std::size_t start = (s[0] == '+' || s[0] == '-') ? 1 : 0;
    double v = 0.0;
    const auto res = std::from_chars(s.data() + start, s.data() + s.size(), v);
    if (res.ec == std::errc::invalid_argument || res.ptr != s.data() + s.size()) throw fail();
    if (res.ec == std::errc::result_out_of_range) {
        // Overflow reads as infinity and underflow as zero, as the usual float conversion does.
        // The exponent tells which one happened: the digits are already known to be valid.
        const auto e = s.find_first_of("eE");
        const bool tiny = e != std::string::npos && s.find('-', e) != std::string::npos;
        v = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    }
    return s[0] == '-' ? -v : v;
}

long long parse_int(const std::string& text) {
    const std::string s = strip(text);
    const auto fail = [&]() { return InvalidArgumentError("invalid literal for int() with base 10: '" + text + "'"); };
    std::size_t i = 0;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) ++i;
    if (i == s.size()) throw fail();
    for (std::size_t k = i; k < s.size(); ++k) {
        if (!std::isdigit(static_cast<unsigned char>(s[k]))) throw fail();
    }
    errno = 0;
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (errno == ERANGE) throw fail();
    return v;
}

long long round_half_even(double value) { return static_cast<long long>(std::nearbyint(value)); }

}  // namespace vorlanelasers
