#include "vorlanelasers/modes/mode.h"

#include "vorlanelasers/laser.h"

namespace vorlanelasers {

Mode::Mode(Laser& laser) : laser_(laser), comm_(laser.comm()) {}

Mode::~Mode() = default;

}  // namespace vorlanelasers
