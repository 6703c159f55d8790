/*
 * Exchanges temperature and current readings with the board's temperature controller and sets its
 * target. The allowed target range is read once at construction, so set_target can reject a value
 * before anything is sent.
 */
#include "vorlanelasers/laser_components/tec.h"

#include "vorlanelasers/comm.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/log.h"

namespace vorlanelasers {

namespace {
const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::get_logger("vorlanelasers.laser_components.tec");
    return instance;
}
}  // namespace

TEC::TEC(LaserContext& laser) : LaserComponent(laser) {
    min_ = parse_double(comm_.query("TEC:CFG:TMIN?"));
    max_ = parse_double(comm_.query("TEC:CFG:TMAX?"));
    unit_ = "°C";
}

double TEC::target() { return parse_double(comm_.query("TEC:TTGT?")); }

// Limits are inclusive and the target is sent with three decimals, so 25 goes out as "TEC:TTGT
// 25.000". It returns without waiting for temp() to reach the target.
void TEC::set_target(double target) {
    check_range(target, "Target temperature value");
    VL_DEBUG(logger(), "Setting TEC target to {} °C", format_number(target));
    comm_.query("TEC:TTGT " + format_fixed(target, 3));
}

double TEC::temp() { return parse_double(comm_.query("TEC:TEMP?")); }

double TEC::current() { return parse_double(comm_.query("TEC:ITEC?")); }

double TEC::current_limit() { return parse_double(comm_.query("TEC:ILIM?")); }

}  // namespace vorlanelasers
