/*
 * Runs Qt's event delivery through guarded and prints an escaped error as one line on standard
 * error, naming its dynamic type where there is an exception object.
 */
#include "event_guard.h"

#include <cstdio>
#include <cstdlib>
#include <typeinfo>

#include <cxxabi.h>

namespace vl {

void report_escaped_error(const char* where, const std::exception* error) noexcept {
    if (error == nullptr) {
        std::fprintf(stderr, "Unhandled error in %s: unknown exception\n", where);
        return;
    }
    int status = 0;
    const char* mangled = typeid(*error).name();
    char* demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    // Demangling can fail with a null result; the raw type name is printed then, and free accepts
    // null.
    std::fprintf(stderr, "Unhandled error in %s: %s: %s\n", where, status == 0 && demangled ? demangled : mangled,
                 error->what());
    std::free(demangled);
    std::fflush(stderr);
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    guarded("event dispatch", [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace vl
