#pragma once

#include <exception>
#include <string>

namespace vorlanelasers {

// Base of every error the driver library raises. what() is the error's text form.
class VorlaneError : public std::exception {
public:
    explicit VorlaneError(std::string text) : text_(std::move(text)) {}
    const char* what() const noexcept override { return text_.c_str(); }

private:
    std::string text_;
};

// A value out of range, an unknown mode name, an unsupported baud rate, a number that does not parse.
class InvalidArgumentError : public VorlaneError {
public:
    using VorlaneError::VorlaneError;
};

// A key that is not there: a wavelength outside the calibrated range, a settings path that does not exist.
class NotFoundError : public VorlaneError {
public:
    using VorlaneError::VorlaneError;
};

// A failure with no better kind, e.g. no baud rate gives an answer.
class RuntimeError : public VorlaneError {
public:
    using VorlaneError::VorlaneError;
};

// Port problems and replies that are empty or cannot be decoded.
class SerialLinkError : public VorlaneError {
public:
    using VorlaneError::VorlaneError;
};

// An operation ended early because the operator asked for it (a connection attempt cancelled).
class CancelledError : public VorlaneError {
public:
    using VorlaneError::VorlaneError;
};

// A wait for the board's reply that SIGINT or SIGTERM ended early. The link is not taken for
// lost: the board may still answer, and that late reply is dropped before the next line goes out.
class InterruptedError : public CancelledError {
public:
    using CancelledError::CancelledError;
};

// The device on the port does not identify as a Vorlane laser.
class ForeignDeviceError : public VorlaneError {
public:
    using VorlaneError::VorlaneError;
};

// A command text that cannot be encoded as ASCII; raised before anything is written.
class EncodingError : public VorlaneError {
public:
    using VorlaneError::VorlaneError;
};

}  // namespace vorlanelasers

namespace vorlanelasers {

// A file that cannot be opened or read.
class FileError : public VorlaneError {
public:
    using VorlaneError::VorlaneError;
};

}  // namespace vorlanelasers
