#pragma once

#include "vorlanelasers/laser_components/laser_component.h"

namespace vorlanelasers {

// Temperature control of the laser chip. The limits bound the target temperature.
class TEC : public LaserComponent {
public:
    // Reads the target limits ("TEC:CFG:TMIN?", "TEC:CFG:TMAX?").
    explicit TEC(LaserContext& laser);

    // Target temperature, °C. Throws InvalidArgumentError outside the limits before sending.
    double target();
    void set_target(double target);
    double get_target_temp() { return target(); }

    // Measured temperature, °C.
    double temp();
    double get_temp() { return temp(); }

    // The value of a TEC reads the measured temperature but writes the target.
    double value() override { return temp(); }
    double get_value() { return temp(); }
    void set_value(double value) { set_target(value); }

    // Current through the TEC and its limit.
    double current();
    double current_limit();
};

}  // namespace vorlanelasers
