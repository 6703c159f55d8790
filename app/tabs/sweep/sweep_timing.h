#pragma once

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>

// Time as the Sweep tab sees it while it follows a sweep: a monotonic clock and single-shot
// millisecond timers. The application uses the steady clock and precise QTimers; tests drive
// both by hand, so a sweep of weeks runs in no time and in a known order.
namespace sweep_timing {

// The longest interval one arming of a millisecond timer holds (2^31 - 1 ms, about 24.8 days).
inline constexpr std::int64_t MAX_TIMER_INTERVAL_MS = std::numeric_limits<int>::max();

class OneShotTimer {
public:
    virtual ~OneShotTimer() = default;
    // Arms the timer to fire once after `ms` milliseconds, replacing an earlier arming.
    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
};

class TimeSource {
public:
    virtual ~TimeSource() = default;
    // Monotonic microseconds; only differences are meaningful.
    virtual std::int64_t now_us() const = 0;
    // A stopped timer that calls `timeout` each time it fires.
    virtual std::unique_ptr<OneShotTimer> make_timer(std::function<void()> timeout) = 0;
};

// std::chrono::steady_clock and QTimer with the precise timer type.
std::shared_ptr<TimeSource> system_time_source();

// Calls `expired` once when the monotonic clock reaches a deadline, however far away it is.
// The deadline is a 64-bit count of microseconds; the underlying timer is armed for at most
// MAX_TIMER_INTERVAL_MS at a time and re-armed until the clock has reached the deadline, so a
// long counted sweep can never overflow into an immediate or negative timeout. A timer that
// wakes early is simply re-armed for the rest.
class DeadlineTimer {
public:
    DeadlineTimer(TimeSource& time, std::function<void()> expired);

    void start_at(std::int64_t deadline_us);
    void stop();
    bool isActive() const { return active_; }
    std::int64_t deadline_us() const { return deadline_us_; }

private:
    void arm();
    void on_timeout();

    TimeSource& time_;
    std::function<void()> expired_;
    std::unique_ptr<OneShotTimer> timer_;
    std::int64_t deadline_us_ = 0;
    bool active_ = false;
};

}  // namespace sweep_timing
