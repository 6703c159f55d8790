#pragma once

// Process-wide bookkeeping of the serial links that are open: the exit hook that closes links
// still open when the process ends, and the interrupt/termination signal handling.
//
// A signal handler only records the signal (an atomic counter and a byte written to a
// self-pipe). The close sequence itself runs in ordinary program context:
//  - in the event loop of the main thread, which watches the self-pipe, for every live link
//    that belongs to the main thread;
//  - at the start of the next operation on any link, on the thread that uses that link.
// A link is only ever closed on the thread that owns it, so the close never races an
// exchange that another thread has in progress.
//
// All state here is created once and never destroyed, so exit hooks and late signals
// cannot meet a destroyed registry.

#include <chrono>
#include <cstdint>
#include <string>

namespace vorlanelasers::comm {

// What the registry needs from a live link.
class LiveLink {
public:
    // Closes the link if a signal arrived since the link last looked (never throws).
    virtual void notice_signal_quietly() noexcept = 0;
    // Runs the close sequence at process end; errors are swallowed.
    virtual void close_at_exit() noexcept = 0;
    // Whether the calling thread is the one that uses the link.
    virtual bool owned_by_current_thread() const = 0;

protected:
    ~LiveLink() = default;
};

// Adds the link to the registry, installs the exit hook once, and, when called on the main
// thread, the SIGINT/SIGTERM handlers (once) and the event-loop watcher of the self-pipe.
// Anything that cannot be installed is silently left out.
void register_link(LiveLink* link);
// Removes the link; from then on neither the exit hook nor a signal touches it.
void unregister_link(LiveLink* link);

// How often a wait that a signal may end (a ramp's pause, a reply wait) looks at the signal
// counter: short enough that a stop after Ctrl-C feels immediate, long enough to cost nothing.
// A signal delivered to a thread blocked in a system call ends that call at once; one that
// another thread takes is seen at the next look.
inline constexpr std::chrono::milliseconds SIGNAL_LOOK{10};

// Number of signals recorded so far (the handlers' SIGINT/SIGTERM and those a program records
// with record_signal), and the number of the last one.
std::uint64_t signal_count() noexcept;
int last_signal() noexcept;

// Closes, on the calling thread, every live link that belongs to it and has not yet seen the
// latest signal. Used by the event-loop watcher; callable directly where a program has its
// own safe place.
void close_signalled_links_on_this_thread();

// Human-readable name of a signal number ("SIGINT"); "signal N" when unknown.
std::string signal_name(int signal);

}  // namespace vorlanelasers::comm
