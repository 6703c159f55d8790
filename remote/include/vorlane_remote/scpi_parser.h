#pragma once

// The command-line grammar of the remote interface, in the SCPI convention: program messages
// of ";"-separated units, each a header ("SYST:ERR?", ":TUNE:WAV", "*IDN?") and
// ","-separated parameters (decimal numbers, words, quoted strings). Pure text handling: no
// laser, no sockets, no Qt, so the fuzz target and the unit tests drive it directly.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorlane_remote {

// An error in the instrument's error queue: a standard negative code and its detail text.
struct ScpiError {
    int code = 0;
    std::string detail;
};

// Thrown by the parameter readers and the command handlers; the session queues it.
class ScpiException : public std::exception {
public:
    ScpiException(int code, std::string detail) : error_{code, std::move(detail)} {}
    const char* what() const noexcept override { return error_.detail.c_str(); }
    const ScpiError& error() const noexcept { return error_; }

private:
    ScpiError error_;
};

// Standard codes used by this instrument.
namespace code {
inline constexpr int COMMAND_ERROR = -100;
inline constexpr int INVALID_CHARACTER = -101;
inline constexpr int SYNTAX_ERROR = -102;
inline constexpr int DATA_TYPE_ERROR = -104;
inline constexpr int PARAMETER_NOT_ALLOWED = -108;
inline constexpr int MISSING_PARAMETER = -109;
inline constexpr int PROGRAM_MNEMONIC_TOO_LONG = -112;
inline constexpr int UNDEFINED_HEADER = -113;
inline constexpr int INVALID_CHARACTER_IN_NUMBER = -121;
inline constexpr int NUMERIC_DATA_NOT_ALLOWED = -128;
inline constexpr int CHARACTER_DATA_NOT_ALLOWED = -148;
inline constexpr int INVALID_STRING_DATA = -151;
inline constexpr int STRING_DATA_NOT_ALLOWED = -158;
inline constexpr int EXECUTION_ERROR = -200;
inline constexpr int SETTINGS_CONFLICT = -221;
inline constexpr int DATA_OUT_OF_RANGE = -222;
inline constexpr int ILLEGAL_PARAMETER_VALUE = -224;
inline constexpr int HARDWARE_ERROR = -240;
inline constexpr int HARDWARE_MISSING = -241;
inline constexpr int FILE_NAME_NOT_FOUND = -256;
inline constexpr int DEVICE_SPECIFIC_ERROR = -300;
inline constexpr int QUEUE_OVERFLOW = -350;
}  // namespace code

// The standard text of a code ("Undefined header"); "Error" for a code this table lacks.
std::string_view standard_text(int code);

// One parameter as written.
struct Parameter {
    enum class Kind { number, word, string };
    Kind kind = Kind::word;
    // A number's text as written, a word as written, a string's contents without its quotes
    // (doubled quotes made single).
    std::string text;
};

// One program message unit.
struct ProgramUnit {
    bool common = false;    // "*IDN?": a common command, outside the subsystem tree
    bool absolute = false;  // header began with ":" (resolved from the root)
    bool query = false;     // header ended with "?"
    std::vector<std::string> nodes;  // mnemonics as written, without ":" and "?" ("*IDN?" -> {"IDN"})
    std::vector<Parameter> parameters;
};

// A whole program message: the units up to the first one that does not parse, and that
// unit's error. The units before it run; nothing after it does.
struct ProgramMessage {
    std::vector<ProgramUnit> units;
    std::optional<ScpiError> error;
};

// Longest mnemonic the grammar accepts.
inline constexpr std::size_t MAX_MNEMONIC = 12;

// Parses one line (without its terminator). Bytes outside printable ASCII are refused
// (-101), except inside a quoted string, which may carry UTF-8 (a file path). Empty units
// (a trailing ";", a blank line) are skipped.
ProgramMessage parse_message(std::string_view line);

// Whether a written mnemonic matches a command-set node such as "WAVelength": the
// upper-case (and digit) prefix is the short form, the whole word the long form, and either
// matches without regard to case ("WAV", "wavelength"; not "WAVE").
bool mnemonic_matches(std::string_view form, std::string_view written);

// A header form such as "SYSTem:ERRor[:NEXT]": nodes separated by ":", a node in
// brackets optional.
class HeaderPattern {
public:
    explicit HeaderPattern(std::string_view form);
    bool matches(const std::vector<std::string>& nodes) const;

private:
    struct Node {
        std::string form;
        bool optional = false;
    };
    bool matches_from(std::size_t node, const std::vector<std::string>& written, std::size_t at) const;
    std::vector<Node> nodes_;
};

// Readers of one parameter, throwing ScpiException with the standard code when the kind or
// value does not fit.
double number_value(const Parameter& p);
// A number that is a whole number within int's range.
int integer_value(const Parameter& p);
// ON, OFF, 1 or 0.
bool boolean_value(const Parameter& p);
std::string string_value(const Parameter& p);

// Reply text of a string: in double quotes, inner quotes doubled.
std::string quoted_string(std::string_view text);

}  // namespace vorlane_remote
