/*
 * Reads and writes one heater channel of the board, with the channel number placed in each
 * command. The constructor fetches limits and unit once, so set_value can refuse a bad value
 * without asking the board again.
 */
#include "vorlanelasers/laser_components/heaters/heaters.h"

#include <string>

#include "vorlanelasers/comm.h"
#include "vorlanelasers/format.h"

namespace vorlanelasers {

namespace {

std::string trimmed(const std::string& text) {
    const auto* blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    // A blank-only reply has no first character to cut from, so it gives an empty unit. A reply
    // such as " V\r\n" gives "V".
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

}  // namespace

Heater::Heater(LaserContext& laser, HeaterChannel channel) : LaserComponent(laser), channel_(channel) {
    const auto ch = std::to_string(channel_number(channel_));
    min_ = parse_double(comm_.query("DRV:LIM:MIN? " + ch));
    max_ = parse_double(comm_.query("DRV:LIM:MAX? " + ch));
    unit_ = trimmed(comm_.query("DRV:UNIT? " + ch));
}

double Heater::value() {
    return parse_double(comm_.query("DRV:D? " + std::to_string(channel_number(channel_))));
}

void Heater::set_value(double value) {
    check_range(value, "Heater value");
    comm_.query("DRV:D " + std::to_string(channel_number(channel_)) + " " + format_fixed(value, 3));
}

}  // namespace vorlanelasers
