#include "loggers_handlers/install.h"

#include <vorlanelasers/log.h>

#include "loggers_handlers/critical_error_handler.h"
#include "loggers_handlers/file_logger.h"
#include "loggers_handlers/status_bar_logger.h"
#include "loggers_handlers/terminal_logger.h"
#include "settings/settings_manager.h"

namespace loggers_handlers {

void install_log_handlers(QStatusBar* status_bar) {
    namespace log = vorlanelasers::log;
    log::set_root_level(log::Level::debug);
    log::add_handler(std::make_shared<FileLogger>());
    log::add_handler(std::make_shared<StatusBarLogger>(status_bar));
    log::add_handler(std::make_shared<CriticalErrorHandler>());
    log::add_handler(std::make_shared<TerminalLogger>());

    auto logger = log::get_logger("app.loggers_handlers.install");
    // Old log files go at every start, not only when a rotation setting is written; the
    // deletions are logged into the new file. The start-up problems come after, so that the
    // status bar ends on them.
    try {
        settings::SettingsManager::rotate_logs_if_enabled();
    } catch (const std::exception& e) {
        VL_ERROR(logger, "Log rotation at start failed: {}", e.what());
    }
    for (const auto& problem : settings::SettingsManager::take_startup_problems()) VL_WARNING(logger, "{}", problem);
}

}  // namespace loggers_handlers
