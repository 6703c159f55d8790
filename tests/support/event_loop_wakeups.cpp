/*
 * Counts the dispatcher's awake signals until a single-shot timer ends a local event loop, then
 * disconnects, because the counting lambda holds a reference to a local variable.
 */
#include "event_loop_wakeups.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QObject>
#include <QTimer>

namespace vltest {

int wakeups_while_idle(std::chrono::milliseconds interval) {
    int wakeups = 0;
    const auto counter = QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::awake,
                                          [&] { ++wakeups; });
    QEventLoop idle;
    QTimer::singleShot(interval, &idle, &QEventLoop::quit);
    idle.exec();
    QObject::disconnect(counter);
    return wakeups;
}

}  // namespace vltest
