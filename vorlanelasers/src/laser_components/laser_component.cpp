/*
 * Gives the components their shared link to the board and one common range check, which works on
 * the limits and unit that each derived constructor fills in.
 */
#include "vorlanelasers/laser_components/laser_component.h"

#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/laser_context.h"
#include "vorlanelasers/log.h"

namespace vorlanelasers {

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::get_logger("vorlanelasers.laser_components.laser_component");
    return instance;
}

}  // namespace

LaserComponent::LaserComponent(LaserContext& laser) : comm_(laser.comm()) {}

LaserComponent::~LaserComponent() = default;

void LaserComponent::check_range(double value, std::string_view what) const {
    // Both limits are allowed values. NaN fails both comparisons and is therefore rejected like
    // any value out of range, with an error logged before the throw.
    if (value >= min_ && value <= max_) return;
    const auto message = std::string(what) + " " + format_number(value) + " not valid: must be between " +
                         format_number(min_) + " and " + format_number(max_) + " " + unit_ + ".";
    VL_ERROR(logger(), "{}", message);
    throw InvalidArgumentError(message);
}

}  // namespace vorlanelasers
