#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "settings/settings_manager.h"

// Reads of the settings store for the Software Settings tab. A key that is missing or holds
// a value of another kind gives nothing, and the widget showing it stays as it is.
namespace software_settings {

std::optional<std::string> stored_string(const settings::KeyPath& path);
std::optional<bool> stored_bool(const settings::KeyPath& path);
std::optional<std::int64_t> stored_int(const settings::KeyPath& path);

}  // namespace software_settings
