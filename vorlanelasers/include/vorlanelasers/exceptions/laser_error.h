/*
 * Carries the board's code and message separately beside the combined what() text, so handlers
 * need not parse it.
 */
#pragma once

#include <string>

#include "vorlanelasers/exceptions/errors.h"

namespace vorlanelasers {

// The driver board answered with a nonzero return code.
class LaserError : public VorlaneError {
public:
    // The base is initialised first, so its text is built before either argument is moved.
    LaserError(std::string code, std::string message)
        : VorlaneError("LaserError " + code + ": " + message),
          code_(std::move(code)),
          message_(std::move(message)) {}

    const std::string& code() const noexcept { return code_; }
    const std::string& message() const noexcept { return message_; }

private:
    std::string code_;
    std::string message_;
};

}  // namespace vorlanelasers
