#pragma once

#include "vorlanelasers/modes/laser_mode.h"

namespace vorlanelasers {
class Laser;
}

namespace vl {

// Makes the operator's saved TEC target and diode current the values that the laser's
// calibrated mode applies when it is entered, so that entering the mode sends them in place
// of the table's defaults rather than after them: the laser is never driven at the table's
// current for a moment when the operator chose a lower one. Sends nothing; a table loaded later
// brings its own defaults again.
void use_as_mode_defaults(vorlanelasers::Laser& laser, vorlanelasers::LaserMode mode, double tec_target,
                          double current);

// Switches the laser to the mode and records at INFO the TEC target and current it applied,
// for example "Tune mode: TEC target 25.0 °C, SOA current 250.0 mA". Manual mode applies
// nothing and records nothing beyond the laser's own mode message.
void switch_mode(vorlanelasers::Laser& laser, vorlanelasers::LaserMode mode);

}  // namespace vl
