#pragma once

#include <optional>

#include "vorlanelasers/modes/mode.h"

namespace vorlanelasers {

class Calibration;

// Base of the modes that work from a calibration. Range and step size are copied when the
// mode is built, so a mode object always reflects the calibration it came from.
class CalibratedMode : public Mode {
public:
    CalibratedMode(LaserContext& laser, const Calibration& calibration);

    // Current wavelength, nm.
    virtual double get_wl() = 0;

    // Whether a trigger pulse follows each wavelength change (read by the tune mode only).
    // Changing it sends nothing.
    bool autoTrig() const { return auto_trig_; }
    void set_autoTrig(bool state) { auto_trig_ = state; }
    // Sets the flag to the given state, or inverts it without one.
    void toggle_autoTrig(std::optional<bool> state = std::nullopt);

    double min_wavelength() const { return min_wavelength_; }
    double max_wavelength() const { return max_wavelength_; }
    double step_size() const { return step_size_; }

private:
    bool auto_trig_ = false;
    double min_wavelength_;
    double max_wavelength_;
    double step_size_;
};

}  // namespace vorlanelasers
