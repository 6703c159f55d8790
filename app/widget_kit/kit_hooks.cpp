/*
 * Passes log records and escaped exceptions to two process-wide function pointers, kept in atomics
 * so that installing one cannot race with a thread reading it.
 */
#include "widget_kit/kit_hooks.h"

#include <atomic>
#include <cstdio>

namespace widget_kit {
namespace {

std::atomic<LogSink> log_sink{nullptr};
std::atomic<ErrorSink> error_sink{nullptr};

void report(const char* where, const std::exception* error) noexcept {
    // Loaded once, so the pointer tested is the one called.
    if (const ErrorSink sink = error_sink.load()) return sink(where, error);
    std::fprintf(stderr, "Unhandled error in %s: %s\n", where, error != nullptr ? error->what() : "unknown exception");
    std::fflush(stderr);
}

}  // namespace

void install_log_sink(LogSink sink) { log_sink.store(sink); }
void install_error_sink(ErrorSink sink) { error_sink.store(sink); }

void log(LogLevel level, const char* logger, const std::string& text) {
    if (const LogSink sink = log_sink.load()) sink(level, logger, text);
}

void guarded(const char* where, const std::function<void()>& body) noexcept {
    std::exception_ptr escaped;
    try {
        body();
    } catch (...) {
        escaped = std::current_exception();
    }
    if (!escaped) return;
    try {
        // Rethrown only to tell a std::exception, which has a message, from other types; escaped
        // keeps the exception alive while report uses it.
        std::rethrow_exception(escaped);
    } catch (const std::exception& e) {
        report(where, &e);
    } catch (...) {
        report(where, nullptr);
    }
}

}  // namespace widget_kit
