#pragma once

#include <functional>

// The GUI thread drives the laser, so a long wait of the library on it (the pauses of an
// anti-hysteresis ramp, up to a minute in all) would freeze the window and keep it from closing.
// Between the slices of such a wait the event loop runs for what cannot reach the laser:
// repaints, window-system events (the window manager's close request among them) and posted
// events. Nothing else reaches the board between the ramp's steps: the operator's clicks, keys
// and focus changes are dropped (the window is inert until the ramp is over, and shows the busy
// cursor meanwhile); socket activity (remote control, the signal pipe, the port) and timers
// (the manual read-back, the sweep's progress, the remote server's next step) wait until the
// ramp is over. Posted work that would use the laser (a lost link's clean-up, the critical
// error dialog with its own event loop) is parked with when_free() until then.
namespace laser_wait {

// Sets the library's wait hook for the calling thread (the GUI thread); once is enough.
void install();
// Whether the event loop is running inside a wait of the library right now.
bool in_pause();
// Ends the running wait at its next slice (the ramp then stops with CancelledError) and stays
// in force until the work parked with when_free() has run.
void request_stop();
// Runs `work` now, or, inside a pause, once the event loop is back at its own level (after the
// call that waited has returned). Parked work runs in the order it was parked.
void when_free(std::function<void()> work);

}  // namespace laser_wait
