#pragma once

// Log core: named loggers (one per source unit, dotted names such as "vorlanelasers.comm")
// that all feed one root. The root holds an ordered, changeable list of handlers
// (spdlog sinks), each with its own level; the root's own threshold gates every record.
//
// Records carry time, level, logger name, function and line (spdlog's log_msg with its
// source_loc). Log through the VL_DEBUG/VL_INFO/... macros so function and line are filled in.
// Numbers in messages go through format_number() so they read like the rest of the system.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <spdlog/logger.h>
#include <spdlog/sinks/sink.h>

namespace vorlanelasers::log {

enum class Level : int { debug = 10, info = 20, warning = 30, error = 40, critical = 50 };

// "DEBUG", "INFO", "WARNING", "ERROR", "CRITICAL" (exact, upper case); nullopt otherwise.
std::optional<Level> level_from_name(std::string_view name);
std::string_view level_name(Level level);
// Level name of an spdlog record level ("WARNING" for warn, "ERROR" for err, ...).
std::string_view level_name(spdlog::level::level_enum level);
spdlog::level::level_enum to_spdlog(Level level);
Level from_spdlog(spdlog::level::level_enum level);

using Handler = std::shared_ptr<spdlog::sinks::sink>;

// The named logger; created on first use, feeding the root. Safe from any thread.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name);

// Root threshold (default WARNING). Records below it reach no handler.
void set_root_level(Level level);
Level root_level();

// The root's ordered handler list. Each record goes to the handlers in this order, each
// handler deciding by its own level. Changing the list is safe while other threads log.
void add_handler(Handler handler);
void remove_handler(const Handler& handler);
void clear_handlers();
std::vector<Handler> handlers();

// First handler of the given kind on the root, or nullptr.
template <typename T>
std::shared_ptr<T> find_handler() {
    for (const auto& h : handlers()) {
        if (auto t = std::dynamic_pointer_cast<T>(h)) return t;
    }
    return nullptr;
}

// While the root has no handler, records of WARNING and above are written to standard
// error (message only), so a library user without logging set up still sees failures.
void set_last_resort_enabled(bool enabled);

}  // namespace vorlanelasers::log

#define VL_LOG(logger, lvl, ...) \
    (logger)->log(spdlog::source_loc{__FILE__, __LINE__, static_cast<const char*>(__func__)}, lvl, __VA_ARGS__)
#define VL_DEBUG(logger, ...) VL_LOG(logger, spdlog::level::debug, __VA_ARGS__)
#define VL_INFO(logger, ...) VL_LOG(logger, spdlog::level::info, __VA_ARGS__)
#define VL_WARNING(logger, ...) VL_LOG(logger, spdlog::level::warn, __VA_ARGS__)
#define VL_ERROR(logger, ...) VL_LOG(logger, spdlog::level::err, __VA_ARGS__)
#define VL_CRITICAL(logger, ...) VL_LOG(logger, spdlog::level::critical, __VA_ARGS__)
