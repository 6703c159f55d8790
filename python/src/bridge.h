#pragma once

// What the Python module adds around the driver library: exception types, the hand-over of
// log records to Python's logging, Ctrl-C during blocking calls, and the one wrapper through
// which every blocking call runs.

#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include <pybind11/pybind11.h>

#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/laser.h"

namespace vorlanelasers::python {

namespace py = pybind11;

// Defines the exception classes in the module and translates the library's errors to them.
void register_errors(py::module_& m);

// Adds the handler that queues the library's records for Python's logging.
void install_log_bridge();
// Passes the queued records to Python's logging. Needs the GIL.
void drain_log_records();
// Sets the library's threshold to what Python's "vorlanelasers" logger lets through, so records
// nobody would see are not even formatted. Needs the GIL.
void sync_log_level();

// Connecting on the main thread makes the link install its SIGINT/SIGTERM handlers in place of
// the interpreter's. Call before connecting; the guard's finish() afterwards lets both the link
// (which ends its waits early and closes) and the interpreter (KeyboardInterrupt) see SIGINT,
// and gives SIGTERM back to the interpreter.
class SignalChainGuard {
public:
    SignalChainGuard();
    void finish();

private:
    struct Saved;
    std::shared_ptr<Saved> saved_;
};

// A connected laser as the module holds it: the views (tec, tune, ...) share it, so a view
// kept past close() finds the laser gone instead of a dangling reference.
struct LaserHandle {
    std::unique_ptr<Laser> laser;
    std::string port;
    // One blocking call at a time per laser, whichever Python thread makes it.
    std::mutex mutex;

    Laser& get() const;
};

// Runs fn(laser) without the GIL and with the laser's lock held. Afterwards, with the GIL back:
// queued log records go to Python, and a Ctrl-C that came in meanwhile is raised as
// KeyboardInterrupt (in place of whatever the interrupted call raised).
template <typename Fn>
auto call(const std::shared_ptr<LaserHandle>& handle, Fn&& fn) {
    using Result = std::invoke_result_t<Fn, Laser&>;
    sync_log_level();
    std::exception_ptr failure;
    std::conditional_t<std::is_void_v<Result>, int, std::optional<Result>> result{};
    {
        py::gil_scoped_release nogil;
        std::lock_guard lock(handle->mutex);
        try {
            if constexpr (std::is_void_v<Result>) {
                fn(handle->get());
            } else {
                result.emplace(fn(handle->get()));
            }
        } catch (...) {
            failure = std::current_exception();
        }
    }
    drain_log_records();
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (failure) std::rethrow_exception(failure);
    if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

// The same for calls that need no laser (loading a calibration file).
template <typename Fn>
auto call_free(Fn&& fn) {
    using Result = std::invoke_result_t<Fn>;
    sync_log_level();
    std::exception_ptr failure;
    std::optional<Result> result;
    {
        py::gil_scoped_release nogil;
        try {
            result.emplace(fn());
        } catch (...) {
            failure = std::current_exception();
        }
    }
    drain_log_records();
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

}  // namespace vorlanelasers::python
