// libFuzzer target for the settings loader: any bytes given as settings.toml must end in a
// completed settings tree or in the library's FileError (not TOML). Anything else (a crash, a
// sanitizer report, an escaping exception of another type, a hang) is a finding.
//
// A tree that loads must hold every default key path with a value of the default's kind, so
// the log handlers can always read their folder, levels and rotation limits.

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "settings/settings_file.h"
#include "vorlanelasers/exceptions/errors.h"

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

toml::table defaults() {
    return toml::table{
        {"logging",
         toml::table{
             {"dir", "/tmp/Vorlane Lumetra/logs"},
             {"level", toml::table{{"log_file", "INFO"}, {"status_bar", "INFO"}, {"terminal", "INFO"}}},
             {"rotation", toml::table{{"rotate_logs", true},
                                      {"days", 0},
                                      {"hours", 0},
                                      {"months", 12},
                                      {"years", 0}}},
         }},
    };
}

// Every default leaf is present with the default's kind (a boolean passes for an integer).
void check_complete(const toml::table& loaded, const toml::table& fallback) {
    for (const auto& [key, value] : fallback) {
        const toml::node* found = loaded.get(key.str());
        check(found != nullptr);
        if (value.is_table()) {
            check(found->is_table());
            check_complete(*found->as_table(), *value.as_table());
        } else {
            check(found->type() == value.type() || (value.is_integer() && found->is_boolean()));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const toml::table fallback = defaults();
    if (size > settings::SETTINGS_FILE_LIMIT) return -1;
    try {
        const auto parsed = settings::parse_settings_text(
            std::string_view(reinterpret_cast<const char*>(data), size), fallback, "settings.toml");
        check_complete(parsed.tree, fallback);
        for (const auto& warning : parsed.warnings) check(!warning.empty());
    } catch (const vorlanelasers::FileError&) {
    }
    return 0;
}
