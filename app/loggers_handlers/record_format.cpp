/*
 * Helpers shared by the log handlers: level lookup, the time stamp of a record and a last-resort
 * error line. level_from_name throws on an unknown name, while stored_level catches that along
 * with settings errors, notes a start-up problem and falls back to INFO, so a bad setting does not
 * stop a handler from being built.
 */
#include "loggers_handlers/record_format.h"

#include <chrono>
#include <cstdio>
#include <ctime>

#include <fmt/format.h>

#include <vorlanelasers/exceptions/errors.h>
#include <vorlanelasers/log.h>

#include "settings/settings_manager.h"

namespace loggers_handlers {

spdlog::level::level_enum level_from_name(const std::string& name) {
    const auto level = vorlanelasers::log::level_from_name(name);
    if (!level) throw vorlanelasers::InvalidArgumentError(fmt::format("Unknown level: '{}'", name));
    return vorlanelasers::log::to_spdlog(*level);
}

spdlog::level::level_enum stored_level(const char* key, std::string_view handler_label) {
    std::string name;
    try {
        name = settings::SettingsManager::get({"logging", "level", key}).as_string();
        return level_from_name(name);
    } catch (const std::exception& e) {
        settings::SettingsManager::note_startup_problem(
            fmt::format("The {} level could not be set ({}); using INFO.", handler_label, e.what()));
        return spdlog::level::info;
    }
}

std::string format_record_time(spdlog::log_clock::time_point time) {
    const auto seconds = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &seconds);
#else
    localtime_r(&seconds, &local);
#endif
    // Twelve-hour clock without a zero: hour 0 gives 12 AM, 12 gives 12 PM and 15 gives 03 PM.
    const int hour12 = local.tm_hour % 12 == 0 ? 12 : local.tm_hour % 12;
    return fmt::format("{:04}/{:02}/{:02} {:02}:{:02}:{:02} {}", local.tm_year + 1900, local.tm_mon + 1,
                       local.tm_mday, hour12, local.tm_min, local.tm_sec, local.tm_hour < 12 ? "AM" : "PM");
}

void report_handler_failure(std::string_view text) noexcept {
    // The explicit length is needed because a string_view need not end in a null character.
    std::fprintf(stderr, "Logging error: %.*s\n", static_cast<int>(text.size()), text.data());
    std::fflush(stderr);
}

}  // namespace loggers_handlers
