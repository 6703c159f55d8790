/*
 * Joins the library to Python in three areas: errors, log records and signals. Library exceptions
 * are caught in a translator and raised again as Python classes; log records are queued from any
 * thread and later passed to Python's logging; SIGINT is shared between the link and the
 * interpreter. The areas keep their state in process-wide pointers, so register_errors() and
 * install_log_bridge() must run before anything that reads them. A SignalChainGuard goes around a
 * call that may install signal handlers: created before it, with finish() after it.
 */
#include "bridge.h"

#include <csignal>
#include <chrono>
#include <vector>

#include <pybind11/eval.h>
#include <spdlog/details/log_msg.h>
#include <spdlog/sinks/base_sink.h>

#include "vorlanelasers/exceptions/calibration_error.h"
#include "vorlanelasers/exceptions/laser_error.h"
#include "vorlanelasers/exceptions/mode_error.h"
#include "vorlanelasers/log.h"

namespace vorlanelasers::python {

Laser& LaserHandle::get() const {
    // A handle without a laser gives a Python-visible error that names the port, instead of a null
    // dereference.
    if (!laser) throw SerialLinkError("Port " + port + " is not open");
    return *laser;
}

// ---- Errors

namespace {

// Python-side classes. Kept for the life of the process: the translator can run at any time.
struct ErrorClasses {
    // register_errors() fills these by position and they all have the same type, so a changed
    // order would compile and raise the wrong classes.
    py::object base, laser, mode, calibration, invalid_argument, not_found, serial_link, file,
        encoding, cancelled, foreign_device, runtime;
};
ErrorClasses* g_errors = nullptr;

// The second bases let scripts catch these errors with the usual ValueError, LookupError, OSError
// or RuntimeError. The class attributes are defaults, so reading one works even on an instance
// that did not set it.
constexpr const char* ERROR_CLASSES = R"(
class VorlaneError(Exception):
    """Base of every error the driver library raises; str() is the library's text."""

class LaserError(VorlaneError):
    """The driver board answered with a nonzero return code (code such as "E004", message)."""
    code = ""
    message = ""

class ModeError(VorlaneError):
    """An operation that the current mode does not allow."""
    message = ""
    current_mode = None
    desired_mode = None

class CalibrationError(VorlaneError):
    """Malformed or incomplete calibration data."""
    message = ""

class InvalidArgumentError(VorlaneError, ValueError):
    """A value out of range, an unknown mode name, a number that does not parse."""

class NotFoundError(VorlaneError, LookupError):
    """A key that is not there, e.g. a wavelength outside the calibrated range."""

class SerialLinkError(VorlaneError, OSError):
    """Port problems and replies that are empty or cannot be decoded."""

class FileError(VorlaneError, OSError):
    """A file that cannot be opened or read."""

class EncodingError(VorlaneError, ValueError):
    """A command text that cannot be sent as ASCII; nothing was written."""

class CancelledError(VorlaneError):
    """An operation ended early because the operator asked for it."""

class ForeignDeviceError(VorlaneError):
    """The device on the port does not identify as a Vorlane laser."""

class DriverRuntimeError(VorlaneError, RuntimeError):
    """A failure with no better kind, e.g. no baud rate gives an answer."""
)";

[[noreturn]] void raise_as(const py::object& cls, const std::exception& e,
                           std::initializer_list<std::pair<const char*, py::object>> attributes = {}) {
    py::object error = cls(e.what());
    for (const auto& [name, value] : attributes) error.attr(name) = value;
    // error_already_set picks up the pending Python error, so the error has to be set before the
    // throw. The throw leaves translate() too, and pybind11 then restores the error for the
    // interpreter.
    PyErr_SetObject(cls.ptr(), error.ptr());
    throw py::error_already_set();
}

// The base VorlaneError is caught last, since placed earlier it would swallow the specific kinds.
// An exception of another type is not caught here and passes on to pybind11's other translators.
void translate(std::exception_ptr failure) {
    const ErrorClasses& c = *g_errors;
    try {
        std::rethrow_exception(failure);
    } catch (const LaserError& e) {
        raise_as(c.laser, e, {{"code", py::str(e.code())}, {"message", py::str(e.message())}});
    } catch (const ModeError& e) {
        // Becomes None when the error names no desired mode.
        py::object desired = e.desired_mode() ? py::cast(*e.desired_mode()) : py::none();
        raise_as(c.mode, e, {{"message", py::str(e.message())},
                             {"current_mode", py::cast(e.current_mode())},
                             {"desired_mode", desired}});
    } catch (const CalibrationError& e) {
        raise_as(c.calibration, e, {{"message", py::str(e.message())}});
    } catch (const InvalidArgumentError& e) {
        raise_as(c.invalid_argument, e);
    } catch (const NotFoundError& e) {
        raise_as(c.not_found, e);
    } catch (const SerialLinkError& e) {
        raise_as(c.serial_link, e);
    } catch (const FileError& e) {
        raise_as(c.file, e);
    } catch (const EncodingError& e) {
        raise_as(c.encoding, e);
    } catch (const CancelledError& e) {
        raise_as(c.cancelled, e);
    } catch (const ForeignDeviceError& e) {
        raise_as(c.foreign_device, e);
    } catch (const RuntimeError& e) {
        raise_as(c.runtime, e);
    } catch (const VorlaneError& e) {
        raise_as(c.base, e);
    }
}

}  // namespace

void register_errors(py::module_& m) {
    py::dict scope;
    // A class statement takes its __module__ from this name, so the classes appear as members of
    // the extension module.
    scope["__name__"] = m.attr("__name__");
    scope["__builtins__"] = py::module_::import("builtins");
    py::exec(ERROR_CLASSES, scope);
    g_errors = new ErrorClasses{scope["VorlaneError"],      scope["LaserError"],
                                scope["ModeError"],         scope["CalibrationError"],
                                scope["InvalidArgumentError"], scope["NotFoundError"],
                                scope["SerialLinkError"],   scope["FileError"],
                                scope["EncodingError"],     scope["CancelledError"],
                                scope["ForeignDeviceError"], scope["DriverRuntimeError"]};
    // Exports the same class objects the translator raises, so an except clause in a script
    // matches them.
    for (const char* name : {"VorlaneError", "LaserError", "ModeError", "CalibrationError",
                             "InvalidArgumentError", "NotFoundError", "SerialLinkError", "FileError",
                             "EncodingError", "CancelledError", "ForeignDeviceError",
                             "DriverRuntimeError"}) {
        m.attr(name) = scope[name];
    }
    // Registered last because translate() reads g_errors without a null check.
    py::register_exception_translator(translate);
}

// ---- Logging

namespace {

struct QueuedRecord {
    std::string logger;
    int level;
    std::string message;
    std::string file;
    int line;
    std::string function;
    double created;  // seconds since the epoch, as logging.LogRecord.created
};

// Records may come from any thread, with or without the GIL; they wait here until a thread
// that holds the GIL hands them over (after every call into the library).
class QueueSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Swaps the queue for an empty one, so the lock is released before any Python code runs and
    // each record is handed out once.
    std::vector<QueuedRecord> take() {
        std::lock_guard lock(queue_mutex_);
        return std::exchange(queue_, {});
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        // Copies all text, because the views and pointers in a log_msg are only good during the
        // call.
        QueuedRecord record{
            std::string(msg.logger_name.data(), msg.logger_name.size()),
            static_cast<int>(log::from_spdlog(msg.level)),
            std::string(msg.payload.data(), msg.payload.size()),
            msg.source.filename ? msg.source.filename : "",
            msg.source.line,
            msg.source.funcname ? msg.source.funcname : "",
            std::chrono::duration<double>(msg.time.time_since_epoch()).count()};
        // base_sink's own mutex guards sink_it_ but not take(), which is why the queue has a lock
        // of its own.
        std::lock_guard lock(queue_mutex_);
        queue_.push_back(std::move(record));
    }
    void flush_() override {}

private:
    std::mutex queue_mutex_;
    std::vector<QueuedRecord> queue_;
};

// Never destroyed: the library may log while the process ends.
std::shared_ptr<QueueSink>* g_sink = nullptr;
// Held through a raw pointer like the sink, so no static destructor drops a Python reference after
// the interpreter has ended.
py::object* g_get_logger = nullptr;
py::object* g_library_logger = nullptr;
// The standard Python levels start at 0, so the first sync finds a difference and sets the root
// level.
int g_synced_level = -1;

}  // namespace

void install_log_bridge() {
    auto logging = py::module_::import("logging");
    g_get_logger = new py::object(logging.attr("getLogger"));
    g_library_logger = new py::object((*g_get_logger)("vorlanelasers"));
    g_sink = new std::shared_ptr<QueueSink>(std::make_shared<QueueSink>());
    (*g_sink)->set_level(spdlog::level::trace);
    log::add_handler(*g_sink);
    sync_log_level();
}

void sync_log_level() {
    const int python_level = g_library_logger->attr("getEffectiveLevel")().cast<int>();
    // Only a change on the Python side is passed on; a root level set elsewhere stays until then.
    if (python_level == g_synced_level) return;
    g_synced_level = python_level;
    // Python levels are the library's numbers; anything below DEBUG lets everything through.
    log::Level level = log::Level::critical;
    // Goes from high to low, and the last candidate not below the Python level wins. A level of 25
    // passes error (40) and warning (30) but not info (20), so warning is set. Levels above 40
    // stay at critical.
    for (log::Level candidate : {log::Level::error, log::Level::warning, log::Level::info, log::Level::debug}) {
        if (python_level <= static_cast<int>(candidate)) level = candidate;
    }
    log::set_root_level(level);
}

void drain_log_records() {
    // Python handlers may call the library and log again; those records go into the new queue and
    // wait for the next drain.
    auto records = (*g_sink)->take();
    for (auto& r : records) {
        py::object logger = (*g_get_logger)(r.logger);
        // Checked per logger because the root level follows only the "vorlanelasers" logger, and
        // handle() does not test the level itself.
        if (!logger.attr("isEnabledFor")(r.level).cast<bool>()) continue;
        // With an empty argument tuple, logging leaves the message as it is, so a "%" in the text
        // is not taken for a format.
        py::object record = logger.attr("makeRecord")(r.logger, r.level, r.file, r.line, r.message,
                                                      py::tuple(), py::none(), r.function);
        // makeRecord stamps the current time, so both time fields are replaced with the moment the
        // library logged. A created value of 12.25 gives 250 for msecs.
        record.attr("created") = r.created;
        record.attr("msecs") = (r.created - static_cast<double>(static_cast<long long>(r.created))) * 1000.0;
        logger.attr("handle")(record);
    }
}

// ---- Signals

namespace {

using SignalHandler = void (*)(int);
// Set once, before the chained handler is installed, and never changed afterwards.
volatile SignalHandler g_link_handler = nullptr;
volatile SignalHandler g_interpreter_handler = nullptr;

extern "C" void chained_sigint(int signal) {
    // The link counts the signal (its waits end, its next exchange closes the laser); the
    // interpreter raises KeyboardInterrupt once it runs Python again.
    if (SignalHandler link = g_link_handler) link(signal);
    if (SignalHandler interpreter = g_interpreter_handler) interpreter(signal);
}

// An action with SA_SIGINFO holds a three-argument function, which must not be called with the
// signal number alone, so it does not count here.
bool is_function(const struct sigaction& action) {
    return !(action.sa_flags & SA_SIGINFO) && action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN &&
           action.sa_handler != SIG_ERR;
}

}  // namespace

struct SignalChainGuard::Saved {
    struct sigaction sigint {};
    struct sigaction sigterm {};
};

SignalChainGuard::SignalChainGuard() : saved_(std::make_shared<Saved>()) {
    ::sigaction(SIGINT, nullptr, &saved_->sigint);
    ::sigaction(SIGTERM, nullptr, &saved_->sigterm);
}

void SignalChainGuard::finish() {
    struct sigaction now {};
    ::sigaction(SIGINT, nullptr, &now);
    // Nothing is done when the handler is unchanged or the chain is already in place.
    if (now.sa_handler != saved_->sigint.sa_handler && now.sa_handler != chained_sigint) {
        // The link has just put its handler in. SIGINT goes to both when the interpreter had
        // a handler of its own; otherwise (ignored, default) the script's choice stands.
        if (is_function(saved_->sigint) && is_function(now) && g_link_handler == nullptr) {
            g_link_handler = now.sa_handler;
            g_interpreter_handler = saved_->sigint.sa_handler;
            // Keeps the flags and signal mask of the interpreter's action and replaces only the
            // function. is_function() has ruled out SA_SIGINFO, so a one-argument handler fits
            // these flags.
            struct sigaction chained = saved_->sigint;
            chained.sa_handler = chained_sigint;
            ::sigaction(SIGINT, &chained, nullptr);
        } else {
            ::sigaction(SIGINT, &saved_->sigint, nullptr);
        }
    }
    // SIGTERM is not chained: if its handler changed, the saved action is put back whole.
    struct sigaction term {};
    ::sigaction(SIGTERM, nullptr, &term);
    // SIGTERM ends a script as Python decides (by default at once).
    if (term.sa_handler != saved_->sigterm.sa_handler) ::sigaction(SIGTERM, &saved_->sigterm, nullptr);
}

}  // namespace vorlanelasers::python
