#pragma once

#include <string>

#include "vorlanelasers/laser_mode.h"

namespace vorlanelasers {

class Communication;
class Diode;
class PhaseSection;
class TEC;

// What the components and the modes need of the laser they belong to. `Laser` implements it;
// components and modes keep a reference to it (never to `Laser` itself), so they build on
// this header and the link alone.
class LaserContext {
public:
    virtual ~LaserContext() = default;

    // The laser's link; the laser owns it and outlives every component and mode.
    virtual Communication& comm() = 0;
    virtual TEC& tec() = 0;
    virtual Diode& diode() = 0;

    // System on and off ("SYST:STAT 1" / "SYST:STAT 0").
    virtual void turn_on() = 0;
    virtual void turn_off() = 0;
    // One pulse on the trigger output.
    virtual void trigger_pulse() = 0;

    // Model word of the loaded calibration ("Unknown" before one is loaded).
    virtual const std::string& model() const = 0;
    virtual LaserMode mode() const = 0;

    // The manual mode's phase section; nullptr while the manual mode is still being built.
    virtual PhaseSection* phase_section() = 0;

protected:
    LaserContext() = default;
    LaserContext(const LaserContext&) = default;
    LaserContext& operator=(const LaserContext&) = default;
};

}  // namespace vorlanelasers
