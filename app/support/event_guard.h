#pragma once

#include <exception>
#include <type_traits>
#include <utility>

#include <QApplication>

// A C++ exception must never cross Qt's event dispatch. Every slot, timer and tab-hook body
// runs through guarded(): an error that escapes it ends that handler only, is written to
// standard error and logged at ERROR (so the operator sees it in the status bar), and the
// program goes on with whatever the handler changed before the error.
namespace vl {

// Writes "Unhandled error in <where>: <type>: <what>" to standard error and logs the error's
// text at ERROR.
void report_escaped_error(const char* where, const std::exception* error) noexcept;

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

// Wraps a callable for QObject::connect: the slot body runs through guarded(). Like a Qt
// slot, a body may take fewer arguments than the signal carries (none at all, or all of them).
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

// The application object: its notify() is the backstop for anything that escaped a handler
// without going through guarded().
class GuardedApplication : public QApplication {
public:
    using QApplication::QApplication;
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace vl
