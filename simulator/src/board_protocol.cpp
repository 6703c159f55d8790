#include "board_protocol.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <system_error>

namespace vorlane_board {

namespace {

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Skips a run of digits from i; returns whether there was at least one.
bool skip_digits(std::string_view text, std::size_t& i) {
    const std::size_t start = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i > start;
}

}  // namespace

bool is_board_rate(long long rate) {
    return std::find(BOARD_RATES.begin(), BOARD_RATES.end(), rate) != BOARD_RATES.end();
}

std::optional<double> read_decimal(std::string_view text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) ++i;
    const std::size_t body = i;
    bool digits = skip_digits(text, i);
    if (i < text.size() && text[i] == '.') {
        ++i;
        digits = skip_digits(text, i) || digits;
    }
    if (!digits) return std::nullopt;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (!skip_digits(text, i)) return std::nullopt;
    }
    if (i != text.size()) return std::nullopt;
    double value = 0.0;
    const auto [end, error] = std::from_chars(text.data() + body, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large is refused; too small to tell from zero reads as zero.
        const auto e = text.find_first_of("eE");
        if (e == std::string_view::npos || text.find('-', e) == std::string_view::npos) return std::nullopt;
        value = 0.0;
    } else if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return negative ? -value : value;
}

std::optional<long long> read_integer(std::string_view text) {
    std::size_t i = 0;
    const bool negative = !text.empty() && text[0] == '-';
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) ++i;
    const std::size_t body = i;
    if (!skip_digits(text, i) || i != text.size()) return std::nullopt;
    // Read with the sign so that the most negative value still fits.
    std::string digits = negative ? "-" : "";
    digits.append(text.substr(body));
    long long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

std::string fixed(double value, int decimals) {
    char buffer[400];  // the longest double in fixed notation with a few decimals fits
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
    if (error != std::errc()) return {};
    return std::string(buffer, end);
}

}  // namespace vorlane_board
