#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "vorlane_board/virtual_board.h"

namespace boardtest {

// A clock the test moves by hand, so cycler and TEC timing is exact.
struct ManualClock {
    std::shared_ptr<std::chrono::steady_clock::time_point> now =
        std::make_shared<std::chrono::steady_clock::time_point>(std::chrono::steady_clock::time_point{} +
                                                                std::chrono::hours(1));
    vorlane_board::BoardClock source() const {
        return [now = now] { return *now; };
    }
    void advance(std::chrono::microseconds d) { *now += d; }
};

// The six rows of a sweep-capable laser's table, longest wavelength first.
inline std::vector<vorlane_board::CyclerRow> example_table() {
    return {{1.20, 3.40, 2.20, 0.50, 1565.000}, {1.10, 3.50, 2.30, 0.60, 1564.995},
            {0.90, 3.10, 2.00, 0.40, 1564.990}, {0.80, 3.00, 2.05, 0.45, 1564.990},
            {1.00, 3.20, 2.10, 0.50, 1564.990}, {1.30, 3.30, 2.15, 0.55, 1564.985}};
}

// Sends one command line at the given rate and returns the raw reply bytes.
inline std::string send(vorlane_board::VirtualBoard& board, const std::string& line, int rate = 57600) {
    return board.receive(line + "\r\n", rate);
}

// The reply line without its CR LF, for readable comparisons.
inline std::string ask(vorlane_board::VirtualBoard& board, const std::string& line, int rate = 57600) {
    std::string reply = send(board, line, rate);
    if (reply.size() >= 2 && reply.compare(reply.size() - 2, 2, "\r\n") == 0) reply.resize(reply.size() - 2);
    return reply;
}

inline bool has_non_ascii(const std::string& bytes) {
    for (char c : bytes) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

}  // namespace boardtest
