#include "support/laser_wait.h"

#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>

#include <vorlanelasers/signals.h>

#include "support/event_guard.h"

namespace laser_wait {
namespace {

// All of this lives on the GUI thread.
bool g_in_pause = false;
bool g_stop = false;
std::vector<std::function<void()>> g_parked;

// A zero-interval timer runs the parked work: timers are held back inside a pause, so it fires
// only once the event loop is back at its own level. It belongs to the application object and
// goes with it.
QPointer<QTimer> g_flush_timer;

void flush() {
    g_stop = false;
    auto work = std::exchange(g_parked, {});
    for (auto& item : work) vl::guarded("laser_wait.parked", item);
}

void start_flush() {
    if (!g_flush_timer) {
        g_flush_timer = new QTimer(QCoreApplication::instance());
        g_flush_timer->setSingleShot(true);
        g_flush_timer->setInterval(0);
        QObject::connect(g_flush_timer, &QTimer::timeout, g_flush_timer, flush);
    }
    g_flush_timer->start();
}

bool on_wait_slice() {
    if (g_stop) return true;
    auto* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) return false;
    g_in_pause = true;
    struct Reset {
        ~Reset() { g_in_pause = false; }
    } reset;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents | QEventLoop::ExcludeSocketNotifiers |
                                    QEventLoop::X11ExcludeTimers);
    return g_stop;
}

}  // namespace

void install() { vorlanelasers::set_wait_hook(on_wait_slice); }

bool in_pause() { return g_in_pause; }

void request_stop() {
    g_stop = true;
    start_flush();
}

void when_free(std::function<void()> work) {
    if (!g_in_pause) {
        work();
        return;
    }
    g_parked.push_back(std::move(work));
    start_flush();
}

}  // namespace laser_wait
