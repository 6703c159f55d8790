/*
 * Builds one text line per record in sink_it_ and writes it to stream_ with a single fwrite, while
 * the base sink's mutex keeps records from different threads apart.
 */
#include "loggers_handlers/terminal_logger.h"

#include <vorlanelasers/log.h>

#include "loggers_handlers/record_format.h"
#include "loggers_handlers/settings_subscriptions.h"

namespace loggers_handlers {

TerminalLogger::TerminalLogger(std::FILE* stream) : stream_(stream) {
    subscribe_to_settings();
    set_level(stored_level("terminal", "terminal"));
}

std::shared_ptr<TerminalLogger> TerminalLogger::instance() {
    return vorlanelasers::log::find_handler<TerminalLogger>();
}

// An unknown name throws before set_level runs, so the old level stays.
void TerminalLogger::setLevel(const std::string& name) { set_level(level_from_name(name)); }

void TerminalLogger::sink_it_(const spdlog::details::log_msg& msg) {
    std::string line = format_record_time(msg.time);
    line.append(" - ").append(vorlanelasers::log::level_name(msg.level)).append(" - ");
    line.append(msg.logger_name.data(), msg.logger_name.size()).append(":");
    line.append(msg.source.funcname != nullptr ? msg.source.funcname : "").append(":");
    line.append(std::to_string(msg.source.line)).append(" - ");
    line.append(msg.payload.data(), msg.payload.size());
    line.append(LINE_END);
    // A closed or full output is not the logging code's problem; nothing to report it to either.
    std::fwrite(line.data(), 1, line.size(), stream_);
    // Flushed per record, so a line shows at once even on a buffered stream.
    std::fflush(stream_);
}

void TerminalLogger::flush_() { std::fflush(stream_); }

}  // namespace loggers_handlers
