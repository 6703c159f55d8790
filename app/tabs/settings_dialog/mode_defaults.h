#pragma once

#include "vorlanelasers/modes/laser_mode.h"

namespace vorlanelasers {
class Laser;
}

namespace vl {

// Makes the operator's saved TEC target and diode current the values that the laser's
// calibrated mode applies when it is entered, so that entering the mode sends them in place
// of the table's defaults rather than after them: the laser is never driven at the table's
// current for a moment when the operator chose a lower one. The modes are rebuilt from a copy
// of the loaded table whose settings for that mode carry the saved values; this sends nothing.
// The state the modes keep between switches (tune anti-hysteresis flag, auto-trigger, sweep
// count) is carried over. Does nothing when the table already holds these values.
void use_as_mode_defaults(vorlanelasers::Laser& laser, vorlanelasers::LaserMode mode, double tec_target,
                          double current);

// Switches the laser to the mode and records at INFO what the switch applied from the table,
// for example "Tune mode: TEC target 25.0 °C, SOA current 250.0 mA". Manual mode applies
// nothing and records nothing beyond the laser's own mode message.
void switch_mode(vorlanelasers::Laser& laser, vorlanelasers::LaserMode mode);

}  // namespace vl
