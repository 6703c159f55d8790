#pragma once

// The board's own statement of its protocol: the rates it can be moved to and how it reads and
// writes numbers. Written out here rather than taken from the driver library, so that a wrong
// table or number format in the library shows up as a disagreement with the board instead of
// being mirrored by it.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace vorlane_board {

// The line rates "SYST:SER:BAUD" accepts. The fastest is 912600 (not the common 921600).
inline constexpr std::array<int, 10> BOARD_RATES = {9600,  14400,  19200,  28800,  38400,
                                                    57600, 115200, 230400, 460800, 912600};
bool is_board_rate(long long rate);

// A number argument: optional sign, digits with an optional point, optional exponent; no
// blanks, no words. Any locale. nullopt for anything else and for values beyond a double
// (a value too small for one reads as 0).
std::optional<double> read_decimal(std::string_view text);
// A whole-number argument: optional sign and digits. nullopt otherwise or when out of range.
std::optional<long long> read_integer(std::string_view text);
// A number in a reply: fixed point with the given decimals and a point, whatever the locale.
std::string fixed(double value, int decimals);

}  // namespace vorlane_board
