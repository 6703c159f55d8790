#include "loggers_handlers/settings_subscriptions.h"

#include <mutex>
#include <string>

#include <QString>

#include <vorlanelasers/log.h>

#include "loggers_handlers/file_logger.h"
#include "loggers_handlers/status_bar_logger.h"
#include "loggers_handlers/terminal_logger.h"
#include "settings/settings_manager.h"

namespace loggers_handlers {

namespace {

using settings::SettingsManager;
using Change = SettingsManager::Change;

auto logger() {
    static auto l = vorlanelasers::log::get_logger("app.loggers_handlers.settings_subscriptions");
    return l;
}

std::string stored_text(const settings::KeyPath& path) { return SettingsManager::get(path).as_string(); }

// A level key: a stored value goes to the first handler of the kind, pushed values to each.
template <typename Handler>
void follow_level(const char* key) {
    const settings::KeyPath path{"logging", "level", key};
    SettingsManager::subscribe(path, [path](Change change) {
        if (change == Change::Stored) {
            if (auto handler = Handler::instance()) handler->setLevel(stored_text(path));
            return;
        }
        for (const auto& installed : vorlanelasers::log::handlers()) {
            if (auto handler = std::dynamic_pointer_cast<Handler>(installed)) handler->setLevel(stored_text(path));
        }
    });
}

// Rotation is asked of the installed file handler; without one the values are only stored.
void rotate_if_enabled() {
    if (!SettingsManager::get({"logging", "rotation", "rotate_logs"}).as_bool()) return;
    if (!FileLogger::instance()) return;
    FileLogger::rotate_logs(SettingsManager::get({"logging", "rotation", "hours"}).as_int(),
                            SettingsManager::get({"logging", "rotation", "days"}).as_int(),
                            SettingsManager::get({"logging", "rotation", "months"}).as_int(),
                            SettingsManager::get({"logging", "rotation", "years"}).as_int(),
                            QString::fromStdString(stored_text({"logging", "dir"})));
}

void follow_log_folder() {
    if (auto handler = FileLogger::instance()) handler->setLogPath(QString::fromStdString(stored_text({"logging", "dir"})));
}

// A log folder loaded from a settings file is taken only once the file handler has opened its
// new log file there, as when the folder is changed in the tab: records are not lost to a
// folder that cannot be written.
bool log_folder_usable(const std::string& loaded, const std::string& stored) {
    const auto handler = FileLogger::instance();
    if (!handler) return true;
    const auto problem = handler->prepareLogPath(QString::fromStdString(loaded));
    if (!problem) return true;
    VL_WARNING(logger(), "The log folder '{}' cannot be used ({}); log files stay in '{}'", loaded, *problem, stored);
    return false;
}

}  // namespace

void subscribe_to_settings() {
    static std::once_flag once;
    std::call_once(once, [] {
        SettingsManager::subscribe({"logging", "rotation"}, [](Change) { rotate_if_enabled(); });
        SettingsManager::subscribe({"logging", "dir"}, [](Change) { follow_log_folder(); });
        SettingsManager::check_before_load({"logging", "dir"}, log_folder_usable);
        follow_level<FileLogger>("log_file");
        follow_level<StatusBarLogger>("status_bar");
        follow_level<TerminalLogger>("terminal");
    });
}

}  // namespace loggers_handlers
