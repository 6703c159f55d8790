#include "support/laser_wait.h"

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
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

// The busy cursor goes up once the pauses of one call have lasted a moment (a tune step's short
// ramp does not make the cursor flicker) and down when the event loop is back at its own
// level, so the operator sees why the window takes no clicks.
constexpr std::chrono::milliseconds BUSY_CURSOR_AFTER{200};
std::optional<std::chrono::steady_clock::time_point> g_first_slice;
bool g_busy_cursor = false;

void flush() {
    g_stop = false;
    if (g_busy_cursor && qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr) {
        QGuiApplication::restoreOverrideCursor();
    }
    g_busy_cursor = false;
    g_first_slice.reset();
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

// What the operator or a peer would start: input to any window, focus changes, and socket
// activity (remote control, the signal pipe, the port's notifier). Dropped inside a pause, so
// none of it reaches the laser between a ramp's steps. Socket notifiers watch a level, not an
// edge: a socket still readable fires again once the ramp is over, so nothing a peer sent is lost.
bool dropped_in_pause(const QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::NonClientAreaMouseButtonRelease:
        case QEvent::NonClientAreaMouseButtonDblClick:
        case QEvent::NonClientAreaMouseMove:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::InputMethod:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
        case QEvent::TabletPress:
        case QEvent::TabletRelease:
        case QEvent::TabletMove:
        case QEvent::Drop:
        // A field losing its focus (the operator switching to another window) would commit
        // what was typed in it.
        case QEvent::FocusIn:
        case QEvent::FocusOut:
        case QEvent::FocusAboutToChange:
        case QEvent::SockAct:
            return true;
        default:
            return false;
    }
}

class PauseFilter : public QObject {
protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        return dropped_in_pause(event) || QObject::eventFilter(watched, event);
    }
};

bool on_wait_slice() {
    if (g_stop) return true;
    auto* app = QCoreApplication::instance();
    if (app == nullptr || QThread::currentThread() != app->thread()) return false;
    // User input is dropped by the filter rather than held back with ExcludeUserInputEvents:
    // on X11 that flag also holds back the window manager's close request. Timers are held
    // back by the flag (a single-shot timer must not be lost). Not every event dispatcher
    // honours ExcludeSocketNotifiers, so the filter drops socket activations as well.
    static auto* const filter = new PauseFilter;  // lives as long as the process
    const auto now = std::chrono::steady_clock::now();
    if (!g_first_slice) {
        g_first_slice = now;
        start_flush();
    } else if (!g_busy_cursor && now - *g_first_slice >= BUSY_CURSOR_AFTER &&
               qobject_cast<QGuiApplication*>(app) != nullptr) {
        g_busy_cursor = true;
        QGuiApplication::setOverrideCursor(Qt::BusyCursor);
    }
    g_in_pause = true;
    app->installEventFilter(filter);
    struct Reset {
        QCoreApplication* app;
        ~Reset() {
            app->removeEventFilter(filter);
            g_in_pause = false;
        }
    } reset{app};
    QCoreApplication::processEvents(QEventLoop::ExcludeSocketNotifiers | QEventLoop::X11ExcludeTimers);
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
