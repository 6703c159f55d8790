#pragma once

#include <chrono>

namespace vltest {

// How often this thread's event loop woke up during an idle interval. An idle loop wakes for
// its timer only; a notifier firing on a dead descriptor wakes it thousands of times (counting
// wake-ups rather than CPU time keeps the check sound on a loaded machine).
int wakeups_while_idle(std::chrono::milliseconds interval);

}  // namespace vltest
