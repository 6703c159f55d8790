#pragma once

#include "vorlanelasers/laser_mode.h"

namespace vorlanelasers {

class Communication;
class LaserContext;

// An operating state of the laser. The laser owns its modes and calls apply_defaults() on
// every switch, also when it already was in that mode.
class Mode {
public:
    explicit Mode(LaserContext& laser);
    virtual ~Mode();

    Mode(const Mode&) = delete;
    Mode& operator=(const Mode&) = delete;

    // Brings the laser into the settings this mode needs.
    virtual void apply_defaults() = 0;
    virtual LaserMode mode() const = 0;

protected:
    LaserContext& laser_;
    Communication& comm_;
};

}  // namespace vorlanelasers
