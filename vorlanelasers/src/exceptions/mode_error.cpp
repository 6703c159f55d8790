/*
 * Builds the text of a mode error, with both modes appended, and stores it without the "ModeError:
 * " prefix that the base class receives.
 */
#include "vorlanelasers/exceptions/mode_error.h"

namespace vorlanelasers {

namespace {

// Without a desired mode the text closes right after the current one: "... (current mode: X)".
std::string with_suffix(const std::string& message, LaserMode current,
                        std::optional<LaserMode> desired) {
    std::string text = message + " (current mode: " + std::string(name(current));
    if (desired) text += ", mode this operation is possible in: " + std::string(name(*desired));
    return text + ")";
}

}  // namespace

ModeError::ModeError(const std::string& message, LaserMode current_mode,
                     std::optional<LaserMode> desired_mode)
    : VorlaneError("ModeError: " + with_suffix(message, current_mode, desired_mode)),
      message_(with_suffix(message, current_mode, desired_mode)),
      current_mode_(current_mode),
      desired_mode_(desired_mode) {}

}  // namespace vorlanelasers
