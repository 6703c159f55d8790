#pragma once

#include "vorlanelasers/laser_components/laser_component.h"

namespace vorlanelasers {

// Drive current of the semiconductor optical amplifier, 0 mA up to the board's maximum.
class Diode : public LaserComponent {
public:
    // Reads the maximum current ("LSR:IMAX?").
    explicit Diode(LaserContext& laser);

    bool state();
    void set_state(bool on);
    void turn_on();
    void turn_off();

    // Throws InvalidArgumentError outside [0, max] before anything is sent.
    double current();
    void set_current(double current);
    double get_current() { return current(); }

    double value() override { return current(); }
    double get_value() { return current(); }
    void set_value(double value) { set_current(value); }
};

}  // namespace vorlanelasers
