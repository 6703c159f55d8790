/*
 * Turns doubles into display text and typed text back into doubles by working on plain strings of
 * digits. The two formatters first get a bare run of digits, one from rounding to a fixed number
 * of places and one from std::to_chars, and then place the point and sign themselves. parseNumber
 * goes the other way, checking the form by hand before std::from_chars converts it. Nothing is
 * kept between calls, so they can come in any order.
 */
#include "widget_kit/value_text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cctype>
#include <cstdlib>
#include <limits>
#include <string>

namespace vl_value_text {

// Counts the value in units of its last decimal and puts the point in as text: 0.125 at 2 decimals
// scales to 12.5, rounds to 12, is padded to "012" and becomes "0.12".
QString formatRealValue(double value, int decimals) {
    // nearbyint rounds exact halves to the even neighbour.
    const double scaled = std::nearbyint(value * std::pow(10.0, decimals));
    QString digits = QString::number(std::fabs(scaled), 'f', 0);
    // The sign comes from the rounded number: a small negative value rounds to -0.0, which is not
    // below zero.
    const QString sign = scaled < 0 ? QStringLiteral("-") : QString();
    if (decimals <= 0) return sign + digits;
    // Leaves at least one digit before the point: "5" at 2 decimals becomes "005", then "0.05".
    if (digits.size() <= decimals) digits = QString(decimals - digits.size() + 1, QLatin1Char('0')) + digits;
    digits.insert(digits.size() - decimals, QLatin1Char('.'));
    return sign + digits;
}

int maxStringLengthIntegerPart(double value) {
    double whole = std::trunc(std::fabs(value));
    int digits = 1;
    // Each pass drops one digit: -120.5 goes 120, 12, 1 for 3 digits, and the minus sign makes it
    // 4.
    while (whole >= 10.0) {
        whole = std::trunc(whole / 10.0);
        ++digits;
    }
    return digits + (value < 0 ? 1 : 0);
}

QString widestText(double minValue, double maxValue, int decimals) {
    // Both ends are measured because the lower one can be longer: -10 to 5 needs three characters.
    const int digits = std::max(maxStringLengthIntegerPart(minValue), maxStringLengthIntegerPart(maxValue));
    QString text(digits, QLatin1Char('8'));
    if (decimals > 0) text += QLatin1Char('.') + QString(decimals, QLatin1Char('8'));
    return text;
}

QString shortestText(double value) {
    if (std::isnan(value)) return QStringLiteral("nan");
    // Both special cases must leave before the layout below, which relies on finding an 'e' in the
    // text.
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    // Shortest digits in exponent form, then laid out positionally where the exponent is small.
    std::array<char, 64> buffer{};
    // Without a precision to_chars writes the fewest digits that read back exactly, so 1550.0
    // gives "1.55e+03".
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::scientific);
    const std::string text(buffer.data(), result.ptr);
    const auto e = text.find('e');
    const int exponent = std::atoi(text.c_str() + e + 1);
    std::string mantissa = text.substr(0, e);
    const bool negative = mantissa.front() == '-';
    if (negative) mantissa.erase(0, 1);
    std::string digits;
    for (char c : mantissa)
        if (c != '.') digits += c;
    std::string out;
    if (exponent < -4 || exponent >= 16) {
        out = digits.substr(0, 1);
        if (digits.size() > 1) out += '.' + digits.substr(1);
        const int magnitude = std::abs(exponent);
        out += exponent < 0 ? "e-" : "e+";
        if (magnitude < 10) out += '0';
        out += std::to_string(magnitude);
    } else if (exponent < 0) {
        // 0.00125 has exponent -3 and digits "125", so two zeros go in after the point.
        out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        // Digits before the point: 1550.0 has exponent 3 and digits "155", so one zero is added;
        // 12.5 has exponent 1 and "125" is split after two.
        const auto whole = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= whole) {
            out = digits + std::string(whole - digits.size(), '0') + ".0";
        } else {
            out = digits.substr(0, whole) + '.' + digits.substr(whole);
        }
    }
    return QString::fromStdString((negative ? "-" : "") + out);
}

std::optional<double> parseNumber(const QString& text) {
    const std::string s = text.trimmed().toStdString();
    if (s.empty()) return std::nullopt;
    std::size_t i = 0;
    const bool negative = s[0] == '-';
    if (s[0] == '+' || s[0] == '-') ++i;
    std::string word;
    for (std::size_t k = i; k < s.size(); ++k) word += static_cast<char>(std::tolower(static_cast<unsigned char>(s[k])));
    if (word == "inf" || word == "infinity") return negative ? -std::numeric_limits<double>::infinity()
                                                             : std::numeric_limits<double>::infinity();
    // A sign before nan is accepted and dropped.
    if (word == "nan") return std::numeric_limits<double>::quiet_NaN();
    // Only decimal notation: from_chars alone would also take forms a person does not type.
    const std::size_t start = i;
    bool digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, digits = true;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, digits = true;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." does not.
    if (!digits) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        bool exponentDigits = false;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, exponentDigits = true;
        if (!exponentDigits) return std::nullopt;
    }
    if (i != s.size()) return std::nullopt;
    double value = 0.0;
    // Starts after the sign because from_chars does not take a leading '+'; the sign is applied at
    // the return.
    const auto [end, error] = std::from_chars(s.data() + start, s.data() + s.size(), value);
    if (end != s.data() + s.size()) return std::nullopt;
    if (error == std::errc::result_out_of_range) {
        // Overflow reads as infinity and underflow as zero; the exponent's sign tells which.
        const auto e = s.find_first_of("eE");
        value = e != std::string::npos && s.find('-', e) != std::string::npos ? 0.0
                                                                             : std::numeric_limits<double>::infinity();
    } else if (error != std::errc()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

}  // namespace vl_value_text
