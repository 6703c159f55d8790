#pragma once

#include <exception>
#include <functional>
#include <string>
#include <utility>

// The kit is plain widget code and knows nothing of the application's log or of its event
// guard. Its few log records and the errors that escape its slots go to sinks the application
// installs once at start (install_widget_kit_hooks); until then records are dropped and
// escaped errors are written to standard error only.
namespace widget_kit {

enum class LogLevel { Info, Warning, Error };

// Writes one record under the named logger at the given level.
using LogSink = void (*)(LogLevel level, const char* logger, const std::string& text);
// Reports an error that escaped a kit slot; `error` is null for one of unknown type.
using ErrorSink = void (*)(const char* where, const std::exception* error) noexcept;

void install_log_sink(LogSink sink);
void install_error_sink(ErrorSink sink);

void log(LogLevel level, const char* logger, const std::string& text);

// A C++ exception must never cross Qt's event dispatch: runs the body and hands an error that
// escapes it to the error sink, which ends that slot only.
void guarded(const char* where, const std::function<void()>& body) noexcept;

// Wraps a slot body (taking no arguments) for QObject::connect so that it runs through guarded().
template <typename F>
auto guard(const char* where, F body) {
    return [where, body = std::move(body)]() mutable { guarded(where, body); };
}

}  // namespace widget_kit
