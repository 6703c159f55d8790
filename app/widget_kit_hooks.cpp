/*
 * Supplies the two functions the kit calls for its log records and errors, and registers them as
 * its sinks.
 */
#include "widget_kit_hooks.h"

#include <string>

#include "support/event_guard.h"
#include "vorlanelasers/log.h"
#include "widget_kit/kit_hooks.h"

namespace {

// The text is passed as an argument, not as the format, so braces in it stay as they are.
void log_kit_record(widget_kit::LogLevel level, const char* logger, const std::string& text) {
    const auto target = vorlanelasers::log::get_logger(logger);
    switch (level) {
        case widget_kit::LogLevel::Info: VL_INFO(target, "{}", text); break;
        case widget_kit::LogLevel::Warning: VL_WARNING(target, "{}", text); break;
        case widget_kit::LogLevel::Error: VL_ERROR(target, "{}", text); break;
    }
}

void report_kit_error(const char* where, const std::exception* error) noexcept {
    vl::report_escaped_error(where, error);
}

}  // namespace

void install_widget_kit_hooks() {
    widget_kit::install_log_sink(&log_kit_record);
    widget_kit::install_error_sink(&report_kit_error);
}
