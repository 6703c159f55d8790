#pragma once

// Pieces shared by the log handlers: level names, the record time column, the line end, and
// how a handler reports its own failures without bothering the code that logged.

#include <string>
#include <string_view>

#include <spdlog/common.h>

namespace loggers_handlers {

// Lines of log files and of the terminal end with the platform's line end.
#ifdef _WIN32
inline constexpr std::string_view LINE_END = "\r\n";
#else
inline constexpr std::string_view LINE_END = "\n";
#endif

// "DEBUG" ... "CRITICAL" to the record level; InvalidArgumentError "Unknown level: 'name'"
// for anything else.
spdlog::level::level_enum level_from_name(const std::string& name);

// The level a handler starts with: the stored name under logging/level/<key>. A name that is
// not a level (or a value that is not a text) gives INFO, and the problem is kept for the
// start-up report.
spdlog::level::level_enum stored_level(const char* key, std::string_view handler_label);

// The record's local time as "2025/01/31 02:05:07 PM": 12-hour clock with two digits and
// AM/PM whatever the locale.
std::string format_record_time(spdlog::log_clock::time_point time);

// A handler cannot log its own failures (it would call itself): they go to standard error.
void report_handler_failure(std::string_view text) noexcept;

}  // namespace loggers_handlers
