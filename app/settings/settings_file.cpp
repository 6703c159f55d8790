#include "settings/settings_file.h"

#include <sstream>

#include <fmt/format.h>

#include <vorlanelasers/exceptions/errors.h>

namespace settings {

namespace {

bool same_kind(const toml::node& loaded, const toml::node& fallback) {
    if (loaded.type() == fallback.type()) return true;
    return fallback.is_integer() && loaded.is_boolean();
}

// A value as written in the file, cut short so one odd value cannot flood the log. Tables
// and arrays are named rather than written out.
std::string shown(const toml::node& value) {
    if (value.is_table()) return "a table";
    if (value.is_array()) return "an array";
    std::ostringstream text;
    text << toml::toml_formatter{value, toml::format_flags::none};
    std::string out = text.str();
    constexpr std::size_t LIMIT = 80;
    if (out.size() > LIMIT) out = out.substr(0, LIMIT - 3) + "...";
    return out;
}

std::string joined(const std::vector<std::string>& path) {
    std::string text;
    for (const auto& key : path) text += (text.empty() ? "" : " / ") + key;
    return text;
}

// The range or rule of the setting at the key path, if it has one.
template <typename Rule>
const Rule* rule_of(const std::string& key_path, const std::vector<Rule>& rules) {
    for (const auto& rule : rules) {
        if (joined(rule.path) == key_path) return &rule;
    }
    return nullptr;
}

struct Rules {
    const std::vector<IntegerRange>& ranges;
    const std::vector<TextRule>& texts;
};

// Why a value of the right kind is refused by its range or rule; nothing when it is accepted.
std::optional<std::string> refusal(const std::string& key_path, const toml::node& value, const Rules& rules) {
    if (const IntegerRange* range = rule_of(key_path, rules.ranges); range != nullptr && value.is_integer()) {
        const std::int64_t number = value.as_integer()->get();
        if (number < range->min || number > range->max) {
            return fmt::format("is outside {} to {}", range->min, range->max);
        }
    }
    if (const TextRule* rule = rule_of(key_path, rules.texts); rule != nullptr && value.is_string()) {
        return rule->refusal(value.as_string()->get());
    }
    return std::nullopt;
}

void complete(toml::table& loaded, const toml::table& defaults, std::string& path, std::vector<std::string>& warnings,
              const Rules& rules) {
    for (const auto& [key, fallback] : defaults) {
        const std::string key_path = path.empty() ? std::string(key.str()) : path + " / " + std::string(key.str());
        toml::node* value = loaded.get(key.str());
        if (value == nullptr) {
            loaded.insert_or_assign(key, fallback);
        } else if (fallback.is_table() && value->is_table()) {
            std::string inner = key_path;
            complete(*value->as_table(), *fallback.as_table(), inner, warnings, rules);
        } else if (!same_kind(*value, fallback)) {
            warnings.push_back(fmt::format("Setting '{}' has the value {}, which is of the wrong kind; using the default {}",
                                           key_path, shown(*value), fallback.is_table() ? "table" : shown(fallback)));
            loaded.insert_or_assign(key, fallback);
        } else if (const auto why = refusal(key_path, *value, rules)) {
            warnings.push_back(fmt::format("Setting '{}' has the value {}, which {}; using the default {}", key_path,
                                           shown(*value), *why, shown(fallback)));
            loaded.insert_or_assign(key, fallback);
        }
    }
}

// Characters refused before the text reaches the TOML reader, with the place of the first one:
//  - control characters other than tab, LF and the CR of CR LF, which TOML allows nowhere;
//  - non-ASCII characters outside strings and comments, where TOML allows none either. The
//    TOML reader's whitespace test runs into an unreachable branch for many of them (é, the
//    presentation forms), which is undefined behaviour rather than a parse error.
// Strings and comments are tracked as TOML delimits them; where this differs from the reader on
// a malformed text, the reader stops at that error before it gets further.
void refuse_unsafe_characters(std::string_view text, const std::string& source) {
    enum class In { code, comment, basic, literal, multi_basic, multi_literal };
    In in = In::code;
    std::size_t line = 1;
    std::size_t column = 1;
    const auto refuse = [&](const std::string& what) {
        throw vorlanelasers::FileError(fmt::format("'{}' is not a valid settings file: {} (line {}, column {})", source,
                                                   what, line, column));
    };
    const auto starts = [&](std::size_t i, std::string_view token) { return text.substr(i, token.size()) == token; };
    for (std::size_t i = 0; i < text.size(); ++i, ++column) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\n') {
            ++line;
            column = 0;
            if (in == In::comment || in == In::basic || in == In::literal) in = In::code;
            continue;
        }
        const bool crlf = byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if ((byte < 0x20 && byte != '\t' && !crlf) || byte == 0x7f) {
            refuse(fmt::format("control character 0x{:02x} is not allowed", byte));
        }
        switch (in) {
            case In::code:
                if (byte >= 0x80) refuse("a non-ASCII character is allowed only in a string or a comment");
                if (byte == '#') {
                    in = In::comment;
                } else if (starts(i, "\"\"\"")) {
                    in = In::multi_basic;
                    i += 2;
                    column += 2;
                } else if (starts(i, "'''")) {
                    in = In::multi_literal;
                    i += 2;
                    column += 2;
                } else if (byte == '"') {
                    in = In::basic;
                } else if (byte == '\'') {
                    in = In::literal;
                }
                break;
            case In::comment:
                break;
            case In::basic:
            case In::multi_basic:
                if (byte == '\\') {
                    // The escaped character belongs to the string; an escaped line end continues it.
                    if (i + 1 < text.size() && text[i + 1] != '\n' && text[i + 1] != '\r') {
                        ++i;
                        ++column;
                    }
                } else if (in == In::basic && byte == '"') {
                    in = In::code;
                } else if (in == In::multi_basic && starts(i, "\"\"\"")) {
                    // Up to two quotes right before the closing delimiter belong to the string.
                    std::size_t quotes = 3;
                    while (quotes < 5 && i + quotes < text.size() && text[i + quotes] == '"') ++quotes;
                    i += quotes - 1;
                    column += quotes - 1;
                    in = In::code;
                }
                break;
            case In::literal:
                if (byte == '\'') in = In::code;
                break;
            case In::multi_literal:
                if (starts(i, "'''")) {
                    std::size_t quotes = 3;
                    while (quotes < 5 && i + quotes < text.size() && text[i + quotes] == '\'') ++quotes;
                    i += quotes - 1;
                    column += quotes - 1;
                    in = In::code;
                }
                break;
        }
    }
}

}  // namespace

ParsedSettings parse_settings_text(std::string_view text, const toml::table& defaults, const std::string& source,
                                   const std::vector<IntegerRange>& ranges, const std::vector<TextRule>& texts) {
    ParsedSettings parsed;
    refuse_unsafe_characters(text, source);
    try {
        parsed.tree = toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        throw vorlanelasers::FileError(fmt::format("'{}' is not a valid settings file: {} (line {}, column {})", source,
                                                   e.description(), e.source().begin.line, e.source().begin.column));
    }
    std::string root;
    complete(parsed.tree, defaults, root, parsed.warnings, Rules{ranges, texts});
    return parsed;
}

}  // namespace settings
