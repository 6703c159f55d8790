/*
 * Keeps the wavelength limits and step size copied from a calibration, together with the
 * auto-trigger flag.
 */
#include "vorlanelasers/modes/calibrated.h"

#include "vorlanelasers/calibration/structs.h"

namespace vorlanelasers {

CalibratedMode::CalibratedMode(LaserContext& laser, const Calibration& calibration)
    : Mode(laser),
      min_wavelength_(calibration.min_wl()),
      max_wavelength_(calibration.max_wl()),
      step_size_(calibration.step_size()) {}

// An explicit state is set as given; without one the flag flips.
void CalibratedMode::toggle_autoTrig(std::optional<bool> state) {
    auto_trig_ = state ? *state : !auto_trig_;
}

}  // namespace vorlanelasers
