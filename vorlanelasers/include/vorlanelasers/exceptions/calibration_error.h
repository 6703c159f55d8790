#pragma once

#include <string>

#include "vorlanelasers/exceptions/errors.h"

namespace vorlanelasers {

// Malformed or incomplete calibration data. The text form is the message itself.
class CalibrationError : public VorlaneError {
public:
    explicit CalibrationError(std::string message) : VorlaneError(message), message_(std::move(message)) {}
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

}  // namespace vorlanelasers
