#pragma once

// Reading settings.toml: the text is parsed as TOML and completed against the defaults. Kept
// free of Qt and of the store's state, so the settings fuzzer can run it on any bytes.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <toml++/toml.h>

namespace settings {

// Largest settings file read: the real file is a few hundred bytes, so anything near this size
// is not a settings file, and reading stops here whatever the file claims.
inline constexpr std::size_t SETTINGS_FILE_LIMIT = 1024 * 1024;

struct ParsedSettings {
    toml::table tree;
    // One text per value replaced by its default because it was of the wrong kind, naming the
    // key path, the value found and the default used.
    std::vector<std::string> warnings;
};

// A whole-number setting that must lie within limits (both included), e.g. a port number.
struct IntegerRange {
    std::vector<std::string> path;
    std::int64_t min;
    std::int64_t max;
};

// A text setting that must pass a test, e.g. a level name. `refusal` says why a value is
// refused ("is not a level name ..."), or nothing when the value is accepted.
struct TextRule {
    std::vector<std::string> path;
    std::function<std::optional<std::string>(const std::string& value)> refusal;
};

// Parses the text and completes it: a key missing from the text is added from the defaults;
// where both are tables the completion descends; a value whose kind differs from the
// default's (a boolean passes for an integer, a float does not) is replaced by the default, and
// so is a whole number outside its range in `ranges` and a text that a rule in `texts` refuses.
// `source` names the file in messages. Throws vorlanelasers::FileError when the text is not TOML.
ParsedSettings parse_settings_text(std::string_view text, const toml::table& defaults, const std::string& source,
                                   const std::vector<IntegerRange>& ranges = {},
                                   const std::vector<TextRule>& texts = {});

}  // namespace settings
