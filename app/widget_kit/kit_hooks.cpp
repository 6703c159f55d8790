#include "widget_kit/kit_hooks.h"

#include <atomic>
#include <cstdio>

namespace widget_kit {
namespace {

std::atomic<LogSink> log_sink{nullptr};
std::atomic<ErrorSink> error_sink{nullptr};

}  // namespace

void install_log_sink(LogSink sink) { log_sink.store(sink); }
void install_error_sink(ErrorSink sink) { error_sink.store(sink); }

void log(LogLevel level, const char* logger, const std::string& text) {
    if (const LogSink sink = log_sink.load()) sink(level, logger, text);
}

void report_escaped_error(const char* where, const std::exception* error) noexcept {
    if (const ErrorSink sink = error_sink.load()) return sink(where, error);
    std::fprintf(stderr, "Unhandled error in %s: %s\n", where, error != nullptr ? error->what() : "unknown exception");
    std::fflush(stderr);
}

}  // namespace widget_kit
