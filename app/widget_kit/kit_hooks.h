#pragma once

#include <exception>
#include <string>
#include <type_traits>
#include <utility>

// The kit is plain widget code and knows nothing of the application's log or of its event
// guard. Its few log records and the errors that escape its handlers go to sinks the
// application installs once at start (install_widget_kit_hooks); until then records are
// dropped and escaped errors are written to standard error only.
namespace widget_kit {

enum class LogLevel { Info, Warning, Error };

// Writes one record under the named logger at the given level.
using LogSink = void (*)(LogLevel level, const char* logger, const std::string& text);
// Reports an error that escaped a kit handler; `error` is null for one of unknown type.
using ErrorSink = void (*)(const char* where, const std::exception* error) noexcept;

void install_log_sink(LogSink sink);
void install_error_sink(ErrorSink sink);

void log(LogLevel level, const char* logger, const std::string& text);
void report_escaped_error(const char* where, const std::exception* error) noexcept;

// A C++ exception must never cross Qt's event dispatch: kit slots run through guarded(), which
// hands an escaped error to the error sink and ends that handler only.
template <typename F>
void guarded(const char* where, F&& body) noexcept {
    try {
        std::forward<F>(body)();
    } catch (const std::exception& e) {
        report_escaped_error(where, &e);
    } catch (...) {
        report_escaped_error(where, nullptr);
    }
}

// Wraps a callable for QObject::connect so that the slot body runs through guarded(). The body
// may take no arguments or all of the signal's.
template <typename F>
auto guard(const char* where, F body) {
    return [where, body = std::move(body)](auto&&... args) mutable {
        guarded(where, [&] {
            if constexpr (std::is_invocable_v<F&, decltype(args)...>) {
                body(std::forward<decltype(args)>(args)...);
            } else {
                body();
            }
        });
    };
}

}  // namespace widget_kit
