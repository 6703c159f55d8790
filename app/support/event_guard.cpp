#include "support/event_guard.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <typeinfo>

#if __has_include(<cxxabi.h>)
#include <cxxabi.h>
#define VL_HAVE_CXXABI 1
#endif

#include "support/backend.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/log.h"

namespace vl {
namespace {

const auto logger = vorlanelasers::log::get_logger("app.support.event_guard");

// The type name as a reader knows it; compilers without a demangler keep their own form
// (MSVC's typeid names are readable already).
std::string type_name(const std::exception& error) {
    const char* raw = typeid(error).name();
#ifdef VL_HAVE_CXXABI
    int status = 0;
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled != nullptr ? demangled : raw;
    std::free(demangled);
    return name;
#else
    return raw;
#endif
}

// Set while the guard itself logs: a handler that fails while showing that record (the status
// bar, say) is reported on standard error only, instead of logging about itself for ever.
thread_local bool logging_escaped_error = false;

void log_escaped_error(const std::string& text) noexcept {
    if (logging_escaped_error) return;
    logging_escaped_error = true;
    try {
        VL_ERROR(logger, "{}", text);
    } catch (...) {
        std::fputs("Unhandled error while logging an escaped error\n", stderr);
    }
    logging_escaped_error = false;
}

// A link failure of a link that has been declared lost: the link has reported the loss at ERROR
// already, and that record is the one the operator should see last.
bool reported_as_lost(const std::exception& error) {
    if (dynamic_cast<const vorlanelasers::SerialLinkError*>(&error) == nullptr) return false;
    const auto laser = backend::laser();
    return laser && laser->comm().lost();
}

}  // namespace

void report_escaped_error(const char* where, const std::exception* error) noexcept {
    if (error == nullptr) {
        std::fprintf(stderr, "Unhandled error in %s: unknown exception\n", where);
        std::fflush(stderr);
        log_escaped_error(std::string("Unexpected error in ") + where);
        return;
    }
    std::string type;
    try {
        type = type_name(*error);
    } catch (...) {
        type = "std::exception";
    }
    std::fprintf(stderr, "Unhandled error in %s: %s: %s\n", where, type.c_str(), error->what());
    std::fflush(stderr);
    if (reported_as_lost(*error)) {
        VL_DEBUG(logger, "{}", error->what());
        return;
    }
    // The operator sees the failure in the status bar, so a failed action never looks like a
    // success; the library has usually logged it already, but not every error comes from there.
    log_escaped_error(error->what());
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    bool handled = false;
    guarded("event dispatch", [&] { handled = QApplication::notify(receiver, event); });
    return handled;
}

}  // namespace vl
