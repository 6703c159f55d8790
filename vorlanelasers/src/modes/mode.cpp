/*
 * Stores the laser and its link for the derived modes.
 */
#include "vorlanelasers/modes/mode.h"

#include "vorlanelasers/laser_context.h"

namespace vorlanelasers {

Mode::Mode(LaserContext& laser) : laser_(laser), comm_(laser.comm()) {}

Mode::~Mode() = default;

}  // namespace vorlanelasers
