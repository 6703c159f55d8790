#pragma once

#include <chrono>
#include <vector>

#include <QPoint>
#include <QStringList>

#include "tabs/manual/read_back_timer.h"

class QLayout;
class QWidget;

namespace manualtest {

// One wheel notch (or any angle) over the centre of the widget, delivered like a real one: a
// widget that ignores it passes it on to its parent.
void wheel(QWidget* target, QPoint angle_delta);

// Holds Ctrl down on the application's keyboard (as the window system reports it) while alive.
// The widget must be shown.
class CtrlHeld {
public:
    explicit CtrlHeld(QWidget* window);
    ~CtrlHeld();

private:
    QWidget* window_;
};

// The ruler column as text: each label's number, "|" for a stretch.
QStringList ruler_items(const QLayout* ruler);

// A read-back timer on a test clock: advance() moves time on and fires one timeout per full
// interval that passes while the timer is active.
class ClockTimer : public ReadBackTimer {
public:
    void setInterval(int ms) override { interval_ = ms; }
    int interval() const override { return interval_; }
    void start() override;
    void stop() override { active_ = false; }
    bool isActive() const override { return active_; }

    void advance(std::chrono::milliseconds by);

private:
    int interval_ = 0;
    bool active_ = false;
    long long since_start_ms_ = 0;
};

}  // namespace manualtest
