/*
 * Turns a line of SCPI text into program units, matches their headers against command forms and
 * reads their parameters as typed values. parse_message splits the line at semicolons and hands
 * each piece to parse_unit, which checks the characters, reads the header and then splits and
 * classifies the parameters. Numbers stay text at that stage; number_value and the readers built
 * on it convert them when a command asks. Failures are raised as ScpiException through fail:
 * parse_message catches them and stores the error in its result, while the value readers let them
 * reach their caller.
 */
#include "vorlane_remote/scpi_parser.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace vorlane_remote {

namespace {

// These tests compare plain ASCII ranges instead of calling <cctype>, so the locale has no
// influence and a negative char is harmless.
bool is_blank(char c) { return c == ' ' || c == '\t'; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_quote(char c) { return c == '"' || c == '\''; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Being noreturn lets functions such as parse_parameter and boolean_value end in a call to fail
// without a return after it.
[[noreturn]] void fail(int code, std::string detail) { throw ScpiException(code, std::move(detail)); }

// Outside strings only printable ASCII; inside strings anything but control characters.
void check_characters(std::string_view unit) {
    // Holds the quote character that opened the current string, or 0 outside strings. A doubled
    // quote closes and reopens the string, which leaves the state right for the next character.
    char quote = 0;
    for (const char ch : unit) {
        const auto byte = static_cast<unsigned char>(ch);
        // Tab is let through because it counts as a blank. CR and LF are refused even inside
        // strings, so a line must arrive without its terminator.
        const bool control = (byte < 0x20 && ch != '\t') || byte == 0x7F;
        if (control || (quote == 0 && byte >= 0x80)) fail(code::INVALID_CHARACTER, "byte " + std::to_string(byte));
        if (quote != 0 && ch == quote) {
            quote = 0;
        } else if (quote == 0 && is_quote(ch)) {
            quote = ch;
        }
    }
}

// Decimal numeric program data: [sign] (digits [. digits] | . digits) [E [sign] digits].
bool is_decimal_number(std::string_view text) {
    std::size_t i = 0;
    // Advances i past a run of digits and returns its length, so a caller can tell an absent run
    // from a present one.
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < text.size() && is_digit(text[i])) ++i;
        return i - start;
    };
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t mantissa = digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        mantissa += digits();
    }
    // Digits on both sides of the point are counted together, so "5." and ".5" pass while "." and
    // a lone sign do not.
    if (mantissa == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == text.size();
}

// Classifies a trimmed piece by its first character alone and then checks the rest against that
// kind. An empty piece is an error, so "1,,2" and a trailing comma are refused.
Parameter parse_parameter(std::string_view text) {
    if (text.empty()) fail(code::SYNTAX_ERROR, "empty parameter");
    const char first = text.front();
    if (is_quote(first)) {
        Parameter p{Parameter::Kind::string, {}};
        std::size_t i = 1;
        for (;;) {
            if (i >= text.size()) fail(code::INVALID_STRING_DATA, "string without its closing quote");
            if (text[i] == first) {
                // A doubled quote stands for one quote character: 'it''s' yields it's. The other
                // kind of quote needs no doubling and is copied as it is.
                if (i + 1 < text.size() && text[i + 1] == first) {
                    p.text += first;
                    i += 2;
                    continue;
                }
                break;
            }
            p.text += text[i++];
        }
        // The loop stops with i on the closing quote, which must be the last character; "ab"c is
        // refused here.
        if (i + 1 != text.size()) fail(code::INVALID_STRING_DATA, "text after the closing quote");
        return p;
    }
    if (is_letter(first)) {
        for (const char c : text) {
            if (!is_letter(c) && !is_digit(c) && c != '_') fail(code::SYNTAX_ERROR, "invalid word " + std::string(text));
        }
        return {Parameter::Kind::word, std::string(text)};
    }
    if (is_digit(first) || first == '+' || first == '-' || first == '.') {
        if (!is_decimal_number(text)) fail(code::INVALID_CHARACTER_IN_NUMBER, std::string(text));
        return {Parameter::Kind::number, std::string(text)};
    }
    if (first == '#') fail(code::DATA_TYPE_ERROR, "block and non-decimal data are not accepted");
    fail(code::SYNTAX_ERROR, "unexpected '" + std::string(1, first) + "'");
}

// The pieces of `text` between separators outside quoted strings, each trimmed (an
// unterminated string runs to the end).
std::vector<std::string_view> split_outside_strings(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    char quote = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote) quote = 0;  // a doubled quote closes and reopens
        } else if (is_quote(c)) {
            quote = c;
        } else if (c == separator) {
            pieces.push_back(trimmed(text.substr(start, i - start)));
            start = i + 1;
        }
    }
    // The last piece has no separator behind it and is added even when empty, so empty text yields
    // one empty piece, not none.
    pieces.push_back(trimmed(text.substr(start)));
    return pieces;
}

std::vector<Parameter> parse_parameters(std::string_view text) {
    std::vector<Parameter> out;
    for (const std::string_view piece : split_outside_strings(text, ',')) out.push_back(parse_parameter(piece));
    return out;
}

// Reads one mnemonic starting at index at, appends it to nodes and returns the index just behind
// it. The index may equal the text's size, as after the colon of "SYST:", and that is reported as
// a missing header.
std::size_t read_mnemonic(std::string_view text, std::size_t at, std::vector<std::string>& nodes) {
    if (at >= text.size() || !is_letter(text[at])) fail(code::SYNTAX_ERROR, "command header expected");
    std::size_t end = at;
    while (end < text.size() && (is_letter(text[end]) || is_digit(text[end]) || text[end] == '_')) ++end;
    if (end - at > MAX_MNEMONIC) fail(code::PROGRAM_MNEMONIC_TOO_LONG, std::string(text.substr(at, end - at)));
    nodes.emplace_back(text.substr(at, end - at));
    return end;
}

// Needs non-empty text, since the first character is read unchecked; parse_message skips empty
// pieces before calling.
ProgramUnit parse_unit(std::string_view text) {
    check_characters(text);
    ProgramUnit unit;
    std::size_t i = 0;
    if (text[i] == '*') {
        unit.common = true;
        // The star is kept only as the flag, not in the node. Just one mnemonic is read, so a
        // colon after it fails the check for a blank below.
        i = read_mnemonic(text, i + 1, unit.nodes);
    } else {
        if (text[i] == ':') {
            // The leading colon is only recorded; no header is completed here from the unit before
            // it.
            unit.absolute = true;
            ++i;
        }
        i = read_mnemonic(text, i, unit.nodes);
        while (i < text.size() && text[i] == ':') i = read_mnemonic(text, i + 1, unit.nodes);
    }
    if (i < text.size() && text[i] == '?') {
        unit.query = true;
        ++i;
    }
    // The header must end at a blank or at the end of the text. "FREQ?1" stops here, while in
    // "FREQ ?" the question mark is taken as a parameter and refused there.
    if (i < text.size() && !is_blank(text[i])) fail(code::SYNTAX_ERROR, "unexpected '" + std::string(1, text[i]) + "' in the header");
    const std::string_view rest = trimmed(text.substr(i));
    // Without this test a command with no parameters would be split into one empty piece and
    // rejected as a syntax error.
    if (!rest.empty()) unit.parameters = parse_parameters(rest);
    return unit;
}

}  // namespace

// The views refer to string literals and stay valid for the whole run. Codes not listed get the
// plain "Error".
std::string_view standard_text(int code) {
    switch (code) {
        case 0: return "No error";
        case code::COMMAND_ERROR: return "Command error";
        case code::INVALID_CHARACTER: return "Invalid character";
        case code::SYNTAX_ERROR: return "Syntax error";
        case code::DATA_TYPE_ERROR: return "Data type error";
        case code::PARAMETER_NOT_ALLOWED: return "Parameter not allowed";
        case code::MISSING_PARAMETER: return "Missing parameter";
        case code::PROGRAM_MNEMONIC_TOO_LONG: return "Program mnemonic too long";
        case code::UNDEFINED_HEADER: return "Undefined header";
        case code::INVALID_CHARACTER_IN_NUMBER: return "Invalid character in number";
        case code::NUMERIC_DATA_NOT_ALLOWED: return "Numeric data not allowed";
        case code::CHARACTER_DATA_NOT_ALLOWED: return "Character data not allowed";
        case code::INVALID_STRING_DATA: return "Invalid string data";
        case code::STRING_DATA_NOT_ALLOWED: return "String data not allowed";
        case code::EXECUTION_ERROR: return "Execution error";
        case code::SETTINGS_CONFLICT: return "Settings conflict";
        case code::DATA_OUT_OF_RANGE: return "Data out of range";
        case code::ILLEGAL_PARAMETER_VALUE: return "Illegal parameter value";
        case code::HARDWARE_ERROR: return "Hardware error";
        case code::HARDWARE_MISSING: return "Hardware missing";
        case code::FILE_NAME_NOT_FOUND: return "File name not found";
        case code::DEVICE_SPECIFIC_ERROR: return "Device-specific error";
        case code::QUEUE_OVERFLOW: return "Queue overflow";
        default: return "Error";
    }
}

// Units before the first faulty one are kept and those after it are dropped, so a result can carry
// both units and an error. In "A;B$;C" only A is stored. Names and parameters are copied into the
// units, which therefore do not depend on line afterwards.
ProgramMessage parse_message(std::string_view line) {
    ProgramMessage message;
    for (const std::string_view text : split_outside_strings(line, ';')) {
        // Empty units are skipped, so a trailing or doubled semicolon is no error.
        if (text.empty()) continue;
        try {
            message.units.push_back(parse_unit(text));
        } catch (const ScpiException& e) {
            message.error = e.error();
            break;
        }
    }
    return message;
}

// The short form is what precedes the first lowercase letter of form. "FREQuency" accepts FREQ and
// FREQUENCY in any letter case, but nothing between them such as FREQU. A form without lowercase
// letters, like "ON", has a single spelling.
bool mnemonic_matches(std::string_view form, std::string_view written) {
    std::size_t short_length = 0;
    while (short_length < form.size() && !(form[short_length] >= 'a' && form[short_length] <= 'z')) ++short_length;
    const auto same = [&](std::size_t length) {
        if (written.size() != length) return false;
        for (std::size_t i = 0; i < length; ++i) {
            if (upper(written[i]) != upper(form[i])) return false;
        }
        return true;
    };
    return same(short_length) || same(form.size());
}

// Splits a form such as "[SOURce]:POWer[:LEVel]" into the nodes SOURce (optional), POWer and LEVel
// (optional). The form must be given without a question mark, which would become part of the last
// node.
HeaderPattern::HeaderPattern(std::string_view form) {
    // parse_unit drops the star as well, so the nodes compare equal; matches therefore cannot tell
    // a common command from a plain header of the same name.
    if (!form.empty() && form.front() == '*') form.remove_prefix(1);
    while (!form.empty()) {
        Node node;
        if (form.front() == '[') {
            node.optional = true;
            form.remove_prefix(1);
        }
        if (!form.empty() && form.front() == ':') form.remove_prefix(1);
        std::size_t end = 0;
        while (end < form.size() && form[end] != ':' && form[end] != '[' && form[end] != ']') ++end;
        node.form = std::string(form.substr(0, end));
        form.remove_prefix(end);
        if (!form.empty() && form.front() == ']') form.remove_prefix(1);
        nodes_.push_back(std::move(node));
    }
}

bool HeaderPattern::matches(const std::vector<std::string>& nodes) const { return matches_from(0, nodes, 0); }

// Tries to pair this node with the written mnemonic first and skips it, if optional, only when
// that leads nowhere. For "[SOURce]:POWer" and the written POW, SOURce does not fit and is
// skipped, then POWer takes it. Both lists must be used up for a match.
bool HeaderPattern::matches_from(std::size_t node, const std::vector<std::string>& written, std::size_t at) const {
    if (node == nodes_.size()) return at == written.size();
    if (at < written.size() && mnemonic_matches(nodes_[node].form, written[at]) &&
        matches_from(node + 1, written, at + 1)) {
        return true;
    }
    return nodes_[node].optional && matches_from(node + 1, written, at);
}

double number_value(const Parameter& p) {
    if (p.kind == Parameter::Kind::word) fail(code::CHARACTER_DATA_NOT_ALLOWED, p.text);
    if (p.kind == Parameter::Kind::string) fail(code::STRING_DATA_NOT_ALLOWED, quoted_string(p.text));
    std::string_view text = p.text;
    // The parser accepts a leading plus, but from_chars does not.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    double value = 0.0;
    // from_chars reads with a point whatever the locale.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) fail(code::DATA_OUT_OF_RANGE, p.text);
    if (error != std::errc() || end != text.data() + text.size()) fail(code::INVALID_CHARACTER_IN_NUMBER, p.text);
    return value;
}

int integer_value(const Parameter& p) {
    const double value = number_value(p);
    // The value decides, not the spelling: "1e3" and "5.0" are whole numbers, "2.5" is not.
    if (value != std::floor(value)) fail(code::ILLEGAL_PARAMETER_VALUE, p.text + " is not a whole number");
    // The range is tested before the cast because converting a double that does not fit an int is
    // undefined behaviour.
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        fail(code::DATA_OUT_OF_RANGE, p.text);
    }
    return static_cast<int>(value);
}

bool boolean_value(const Parameter& p) {
    if (p.kind == Parameter::Kind::word) {
        if (mnemonic_matches("ON", p.text)) return true;
        if (mnemonic_matches("OFF", p.text)) return false;
        fail(code::ILLEGAL_PARAMETER_VALUE, p.text + " (use ON, OFF, 1 or 0)");
    }
    // Quoted strings come this way too and are refused by number_value. Numbers are compared by
    // value, so "1.0" and "+1" mean true, but 2 is an error.
    const double value = number_value(p);
    if (value == 1.0) return true;
    if (value == 0.0) return false;
    fail(code::ILLEGAL_PARAMETER_VALUE, p.text + " (use ON, OFF, 1 or 0)");
}

std::string string_value(const Parameter& p) {
    if (p.kind == Parameter::Kind::number) fail(code::NUMERIC_DATA_NOT_ALLOWED, p.text);
    if (p.kind == Parameter::Kind::word) fail(code::CHARACTER_DATA_NOT_ALLOWED, p.text + " (a quoted string is needed)");
    return p.text;
}

// Reverses what parse_parameter does to a string: a"b becomes "a""b". Single quotes need no
// doubling, as the result is enclosed in double quotes.
std::string quoted_string(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        out += c;
        if (c == '"') out += '"';
    }
    return out + '"';
}

}  // namespace vorlane_remote
