/*
 * Controls the laser diode through text exchanges with the board: a switch, a current reading and
 * a current setpoint. The upper limit is read once at construction and the lower one is fixed at
 * zero, and set_current checks both before it sends anything.
 */
#include "vorlanelasers/laser_components/diode.h"

#include "vorlanelasers/comm.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/log.h"

namespace vorlanelasers {

namespace {
const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::get_logger("vorlanelasers.laser_components.diode");
    return instance;
}
}  // namespace

Diode::Diode(LaserContext& laser) : LaserComponent(laser) {
    max_ = parse_double(comm_.query("LSR:IMAX?"));
    min_ = 0.0;
    unit_ = "mA";
}

bool Diode::state() { return parse_int(comm_.query("LSR:STAT?")) != 0; }

void Diode::set_state(bool on) { comm_.query(on ? "LSR:STAT 1" : "LSR:STAT 0"); }

void Diode::turn_on() { set_state(true); }

void Diode::turn_off() { set_state(false); }

double Diode::current() { return parse_double(comm_.query("LSR:ILEV?")); }

// A value outside 0 to max_ throws before the board is contacted. The command carries three
// decimals, so 120.5 goes out as "LSR:ILEV 120.500".
void Diode::set_current(double current) {
    check_range(current, "Current value");
    VL_DEBUG(logger(), "Setting diode current to {} mA", format_number(current));
    comm_.query("LSR:ILEV " + format_fixed(current, 3));
}

}  // namespace vorlanelasers
