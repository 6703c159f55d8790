/*
 * Supplies the real clock and timer, and a deadline timer that can outlast a single timer
 * interval. start_at() stores the deadline and arms; each timeout compares the clock with it, then
 * either arms again for the rest or runs the callback.
 */
#include "tabs/sweep/sweep_timing.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include <QTimer>

namespace sweep_timing {

namespace {

class QtOneShotTimer : public OneShotTimer {
public:
    explicit QtOneShotTimer(std::function<void()> timeout) {
        timer_.setSingleShot(true);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, std::move(timeout));
    }
    void start(int ms) override { timer_.start(ms); }
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};

class SystemTimeSource : public TimeSource {
public:
    std::int64_t now_us() const override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    std::unique_ptr<OneShotTimer> make_timer(std::function<void()> timeout) override {
        return std::make_unique<QtOneShotTimer>(std::move(timeout));
    }
};

}  // namespace

std::shared_ptr<TimeSource> system_time_source() { return std::make_shared<SystemTimeSource>(); }

// The timer's callback holds this object's address and the time source is kept by reference, so
// the source must outlive the object.
DeadlineTimer::DeadlineTimer(TimeSource& time, std::function<void()> expired)
    : time_(time), expired_(std::move(expired)), timer_(time.make_timer([this] { on_timeout(); })) {}

void DeadlineTimer::start_at(std::int64_t deadline_us) {
    deadline_us_ = deadline_us;
    active_ = true;
    arm();
}

void DeadlineTimer::stop() {
    active_ = false;
    timer_->stop();
}

void DeadlineTimer::arm() {
    const std::int64_t remaining_us = std::max<std::int64_t>(0, deadline_us_ - time_.now_us());
    // Rounded up: a timer never fires before the deadline because of the millisecond grain.
    const std::int64_t remaining_ms = (remaining_us + 999) / 1000;
    // For 30 days (2,592,000,000 ms) the first arming takes the cap of 2,147,483,647 ms and the
    // next one the remaining 444,516,353 ms or so.
    timer_->start(static_cast<int>(std::min(remaining_ms, MAX_TIMER_INTERVAL_MS)));
}

void DeadlineTimer::on_timeout() {
    if (!active_) return;
    if (time_.now_us() < deadline_us_) {
        arm();
        return;
    }
    // Cleared before the callback, so that a start_at() made inside it stays active.
    active_ = false;
    expired_();
}

}  // namespace sweep_timing
