#pragma once

#include <concepts>
#include <optional>
#include <string>

#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/laser_mode.h"

namespace vorlanelasers {

// A mode object: reports its LaserMode through mode().
template <typename T>
concept ModeObject = requires(const T& mode) {
    { mode.mode() } -> std::same_as<LaserMode>;
};

// An operation that the current mode does not allow. message() carries the suffix
// " (current mode: X, mode this operation is possible in: Y)" or " (current mode: X)";
// what() is "ModeError: {message}".
class ModeError : public VorlaneError {
public:
    ModeError(const std::string& message, LaserMode current_mode,
              std::optional<LaserMode> desired_mode = std::nullopt);
    // Either mode may be given as a mode object (anything whose mode() is a LaserMode); its
    // LaserMode is stored. Written as templates so that the error needs no mode header.
    template <typename CurrentMode>
        requires ModeObject<CurrentMode>
    ModeError(const std::string& message, const CurrentMode& current_mode,
              std::optional<LaserMode> desired_mode = std::nullopt)
        : ModeError(message, current_mode.mode(), desired_mode) {}
    template <typename CurrentMode, typename DesiredMode>
        requires ModeObject<CurrentMode> && ModeObject<DesiredMode>
    ModeError(const std::string& message, const CurrentMode& current_mode, const DesiredMode& desired_mode)
        : ModeError(message, current_mode.mode(), std::optional<LaserMode>(desired_mode.mode())) {}

    const std::string& message() const noexcept { return message_; }
    LaserMode current_mode() const noexcept { return current_mode_; }
    std::optional<LaserMode> desired_mode() const noexcept { return desired_mode_; }

private:
    std::string message_;
    LaserMode current_mode_;
    std::optional<LaserMode> desired_mode_;
};

}  // namespace vorlanelasers
