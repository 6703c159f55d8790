#pragma once

#include <optional>
#include <string>

#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/modes/laser_mode.h"

namespace vorlanelasers {

class Mode;

// An operation that the current mode does not allow. message() carries the suffix
// " (current mode: X, mode this operation is possible in: Y)" or " (current mode: X)";
// what() is "ModeError: {message}".
class ModeError : public VorlaneError {
public:
    ModeError(const std::string& message, LaserMode current_mode,
              std::optional<LaserMode> desired_mode = std::nullopt);
    ModeError(const std::string& message, const Mode& current_mode,
              std::optional<LaserMode> desired_mode = std::nullopt);
    ModeError(const std::string& message, const Mode& current_mode, const Mode& desired_mode);

    const std::string& message() const noexcept { return message_; }
    LaserMode current_mode() const noexcept { return current_mode_; }
    std::optional<LaserMode> desired_mode() const noexcept { return desired_mode_; }

private:
    std::string message_;
    LaserMode current_mode_;
    std::optional<LaserMode> desired_mode_;
};

}  // namespace vorlanelasers
