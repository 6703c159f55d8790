/*
 * Reads one key and hands its value back only when the type is usable. The three readers share a
 * lookup that turns a missing key into nullopt; any other exception passes through to the caller.
 */
#include "tabs/software_settings/stored_values.h"

namespace software_settings {

namespace {

std::optional<settings::SettingsValue> find(const settings::KeyPath& path) {
    try {
        return settings::SettingsManager::get(path);
    } catch (const settings::SettingsKeyError&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> stored_string(const settings::KeyPath& path) {
    const auto value = find(path);
    if (!value || !value->is_string()) return std::nullopt;
    return value->as_string();
}

std::optional<bool> stored_bool(const settings::KeyPath& path) {
    const auto value = find(path);
    if (!value) return std::nullopt;
    if (value->is_bool()) return value->as_bool();
    // An integer counts as a flag: 0 gives false, 2 or -1 gives true.
    if (value->is_int()) return value->as_int() != 0;
    return std::nullopt;
}

std::optional<std::int64_t> stored_int(const settings::KeyPath& path) {
    const auto value = find(path);
    if (!value || !(value->is_int() || value->is_bool())) return std::nullopt;
    return value->as_int();
}

}  // namespace software_settings
