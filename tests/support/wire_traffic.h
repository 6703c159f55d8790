#pragma once

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace vltest {

// What every orderly close of the link puts on the wire: prefix mode on, cycler stopped,
// system off, board back at its start-up rate.
inline const std::vector<std::string> CLOSE_SEQUENCE = {"SYST:COMM:PFX 1", "DRV:CYC:ABRT", "SYST:STAT 0",
                                                        "SYST:SER:BAUD 57600"};

// The last n lines (all of them when there are fewer).
inline std::vector<std::string> last_lines(const std::vector<std::string>& lines, std::size_t n) {
    return {lines.end() - static_cast<std::ptrdiff_t>(std::min(n, lines.size())), lines.end()};
}

}  // namespace vltest
