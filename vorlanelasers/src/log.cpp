/*
 * Routes the library's log records from named loggers through one shared sink to a changeable list
 * of handlers. get_logger creates each logger once, attaches it to the root sink and gives it the
 * common level, which set_root_level later changes for all of them. A record must pass its
 * logger's level first and then each handler's own. The registry mutex guards loggers and level,
 * while the sink guards its handler list with a separate lock.
 */
#include "vorlanelasers/log.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <shared_mutex>

#include <spdlog/details/log_msg.h>
#include <spdlog/pattern_formatter.h>

namespace vorlanelasers::log {

namespace {

// The root: distributes each record to its ordered handlers. The list is copied under a
// short lock and the handlers are called outside it, so a handler may log or change the
// list itself without deadlock; each handler serialises its own records.
class RootSink final : public spdlog::sinks::sink {
public:
    void log(const spdlog::details::log_msg& msg) override {
        // The copies are shared pointers, so a handler removed by another thread during the loop
        // stays alive until this record is done, and may still receive it.
        std::vector<Handler> snapshot;
        {
            std::shared_lock lock(mutex_);
            snapshot = handlers_;
        }
        if (snapshot.empty()) {
            // With no handlers, warnings and above still reach stderr as bare text, unless the
            // last resort is switched off. Lower levels are dropped.
            if (last_resort_ && msg.level >= spdlog::level::warn) {
                // The payload is a view without a guaranteed terminating zero, so its length is
                // passed as the precision.
                std::fprintf(stderr, "%.*s\n", static_cast<int>(msg.payload.size()), msg.payload.data());
            }
            return;
        }
        for (const auto& h : snapshot) {
            if (h->should_log(msg.level)) h->log(msg);
        }
    }
    void flush() override {
        for (const auto& h : list()) h->flush();
    }
    // Formatting belongs to the handlers. A pattern or formatter set through a logger reaches this
    // sink and is ignored, so it cannot overwrite theirs.
    void set_pattern(const std::string&) override {}
    void set_formatter(std::unique_ptr<spdlog::formatter>) override {}

    // A handler added twice is stored twice and gets each record twice; remove() then drops both
    // entries.
    void add(Handler h) {
        std::unique_lock lock(mutex_);
        handlers_.push_back(std::move(h));
    }
    void remove(const Handler& h) {
        std::unique_lock lock(mutex_);
        handlers_.erase(std::remove(handlers_.begin(), handlers_.end(), h), handlers_.end());
    }
    void clear() {
        std::unique_lock lock(mutex_);
        handlers_.clear();
    }
    std::vector<Handler> list() const {
        std::shared_lock lock(mutex_);
        return handlers_;
    }
    void set_last_resort(bool on) { last_resort_ = on; }

private:
    mutable std::shared_mutex mutex_;
    std::vector<Handler> handlers_;
    // Atomic because log() reads it after releasing the list lock.
    std::atomic<bool> last_resort_{true};
};

// State shared by all loggers. The mutex covers the map and the level; the root sink does its own
// locking.
struct Registry {
    std::mutex mutex;
    std::shared_ptr<RootSink> root = std::make_shared<RootSink>();
    std::map<std::string, std::shared_ptr<spdlog::logger>> loggers;
    Level level = Level::warning;
};

// Never destroyed: records may still be logged from exit hooks after static destruction began.
Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

}  // namespace

std::optional<Level> level_from_name(std::string_view name) {
    if (name == "DEBUG") return Level::debug;
    if (name == "INFO") return Level::info;
    if (name == "WARNING") return Level::warning;
    if (name == "ERROR") return Level::error;
    if (name == "CRITICAL") return Level::critical;
    return std::nullopt;
}

std::string_view level_name(Level level) {
    switch (level) {
        case Level::debug: return "DEBUG";
        case Level::info: return "INFO";
        case Level::warning: return "WARNING";
        case Level::error: return "ERROR";
        case Level::critical: return "CRITICAL";
    }
    return "NOTSET";
}

// Goes through the library's own levels, so trace prints as "DEBUG" and off as "CRITICAL".
std::string_view level_name(spdlog::level::level_enum level) { return level_name(from_spdlog(level)); }

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::debug: return spdlog::level::debug;
        case Level::info: return spdlog::level::info;
        case Level::warning: return spdlog::level::warn;
        case Level::error: return spdlog::level::err;
        case Level::critical: return spdlog::level::critical;
    }
    return spdlog::level::debug;
}

// Not an exact inverse of to_spdlog: trace joins debug, and whatever is not listed, such as off,
// becomes critical.
Level from_spdlog(spdlog::level::level_enum level) {
    switch (level) {
        case spdlog::level::trace:
        case spdlog::level::debug: return Level::debug;
        case spdlog::level::info: return Level::info;
        case spdlog::level::warn: return Level::warning;
        case spdlog::level::err: return Level::error;
        default: return Level::critical;
    }
}

// Lookup and insertion share one lock, so two threads asking for the same name get the same
// logger. A new logger starts at the current root level, not at spdlog's default.
std::shared_ptr<spdlog::logger> get_logger(const std::string& name) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    auto it = r.loggers.find(name);
    if (it != r.loggers.end()) return it->second;
    auto logger = std::make_shared<spdlog::logger>(name, r.root);
    logger->set_level(to_spdlog(r.level));
    r.loggers.emplace(name, logger);
    return logger;
}

// Stores the level for loggers created later and also updates the existing ones, under one lock so
// that none is missed in between.
void set_root_level(Level level) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.level = level;
    for (auto& [name, logger] : r.loggers) logger->set_level(to_spdlog(level));
}

Level root_level() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.level;
}

void add_handler(Handler handler) { registry().root->add(std::move(handler)); }
void remove_handler(const Handler& handler) { registry().root->remove(handler); }
void clear_handlers() { registry().root->clear(); }
std::vector<Handler> handlers() { return registry().root->list(); }
void set_last_resort_enabled(bool enabled) { registry().root->set_last_resort(enabled); }

}  // namespace vorlanelasers::log
