#pragma once

// The interrupt and termination signals as the serial link records them. The link installs
// SIGINT/SIGTERM handlers when it is opened on the main thread; they only count the signal (the
// close sequence runs later in a safe place, see comm.h). A program with handlers of its own
// records its stop signals here with record_signal, so that the library acts on them as on its
// own. Long waits of a program that drives the laser ask here whether to stop early.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace vorlanelasers {

// Records a signal as the library's own handler does: waits in progress end within a slice,
// and every open link runs its close sequence at its next operation, on the thread that uses
// it. Async-signal-safe (lock-free atomics and one write to a pipe): meant to be called from a
// program's own SIGINT/SIGTERM/SIGHUP handler, which replaces the library's.
void record_signal(int signal) noexcept;
// Number of signals recorded so far; take it before a wait and compare it afterwards.
std::uint64_t signal_count() noexcept;
// The number of the signal recorded last (0 before any).
int last_signal() noexcept;
// Whether a signal was recorded after `count` (an earlier signal_count()).
bool signal_recorded_since(std::uint64_t count) noexcept;
// Waits for the duration, or less when a signal is recorded after `count`: the signal handler
// cannot wake a waiting thread, so the wait looks every few milliseconds. Returns true when a
// signal or the thread's wait hook ended the wait (also when a signal was recorded before it
// began). A duration that is not above 0 (NaN included) does not wait. Any length is safe,
// however long.
bool wait_unless_signalled(std::chrono::duration<double, std::milli> duration, std::uint64_t count);

// Called by wait_unless_signalled between its slices, on the waiting thread; true ends the wait
// early. A program whose event loop runs on the thread that drives the laser lets its window be
// repainted and closed during an anti-hysteresis pause this way. Each thread has its own hook;
// without one (the default) a wait only sleeps. A wait begun inside the hook (the hook's own
// event processing) sleeps without calling it again.
using WaitHook = std::function<bool()>;
// Sets the calling thread's hook (an empty one removes it) and returns the one it replaces.
WaitHook set_wait_hook(WaitHook hook);
// "SIGINT", "SIGTERM", ...; "signal N" when unknown.
std::string signal_name(int signal);

}  // namespace vorlanelasers
