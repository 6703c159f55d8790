/*
 * Turns a laser mode into text, in capitals from name() and in mixed case from value().
 */
#include "vorlanelasers/laser_mode.h"

namespace vorlanelasers {

std::string_view name(LaserMode mode) {
    switch (mode) {
    case LaserMode::MANUAL:
        return "MANUAL";
    case LaserMode::SWEEP:
        return "SWEEP";
    case LaserMode::TUNE:
        return "TUNE";
    }
    // Reached only by a number cast to LaserMode that matches no enumerator.
    return "UNKNOWN";
}

std::string_view value(LaserMode mode) {
    switch (mode) {
    case LaserMode::MANUAL:
        return "Manual";
    case LaserMode::SWEEP:
        return "Sweep";
    case LaserMode::TUNE:
        return "Tune";
    }
    return "Unknown";
}

}  // namespace vorlanelasers
