#include "main_window.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <csignal>
#include <string>

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QPointer>
#include <QSocketNotifier>
#include <QScrollArea>
#include <QStatusBar>

#if defined(Q_OS_UNIX)
#include <fcntl.h>
#include <unistd.h>
#endif

#include "support/constants_gui.h"
#include "support/laser_wait.h"
#include "loggers_handlers/install.h"
#include "side_bar/side_bar_widget.h"

#include <vorlanelasers/laser.h>
#include <vorlanelasers/log.h>
#include <vorlanelasers/signals.h>

namespace {
const auto logger = vorlanelasers::log::get_logger("app.main_window");

// Whether a laser is connected (the GUI thread owns its link); read by the signal handler.
std::atomic<bool> g_laser_connected{false};
static_assert(std::atomic<bool>::is_always_lock_free);
}  // namespace

#if defined(Q_OS_UNIX)
namespace {

int g_quit_pipe[2] = {-1, -1};
std::atomic<int> g_quit_signals{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void on_quit_signal(int signal) {
    // A second signal while the first one's quit runs (a close sequence on a board that does
    // not answer) ends the process at once.
    if (g_quit_signals.fetch_add(1) > 0) ::_exit(128 + signal);
    const int saved_errno = errno;
    // With a laser connected the GUI thread may be inside an anti-hysteresis ramp, where the
    // event loop cannot see the pipe: the library's count ends the ramp's pause at once, and the
    // link runs its close sequence at its next exchange. A connection attempt is left to the
    // window's close, which cancels it without a close sequence on a board that may be silent.
    if (g_laser_connected.load()) vorlanelasers::record_signal(signal);
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const auto written = ::write(g_quit_pipe[1], &byte, 1);
    errno = saved_errno;
}

std::string quit_signal_name(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: return "signal " + std::to_string(signal);
    }
}

}  // namespace

void quit_on_signals(QApplication& app) {
    if (g_quit_pipe[0] >= 0) return;
    if (::pipe(g_quit_pipe) != 0) {
        VL_WARNING(logger, "Cannot watch for termination signals: {}", std::strerror(errno));
        return;
    }
    for (const int fd : g_quit_pipe) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(g_quit_pipe[0]), QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [notifier] {
        notifier->setEnabled(false);
        char byte = 0;
        if (::read(g_quit_pipe[0], &byte, 1) == 1) {
            const int signal = static_cast<unsigned char>(byte);
            VL_INFO(logger, "Received signal {} ({}): closing the application", quit_signal_name(signal), signal);
        }
        // As if the operator closed the window: dialogs that are open close as well, and the
        // laser handle is emptied (close sequence) once the event loop has ended.
        QApplication::closeAllWindows();
        QCoreApplication::quit();
    });
    struct sigaction action {};
    action.sa_handler = on_quit_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}
#else
void quit_on_signals(QApplication& app) { (void)app; }
#endif

void setup_application(QApplication& app) {
    QApplication::setOrganizationName(constants_gui::ORGANIZATION_NAME);
    app.setStyleSheet(constants_gui::STYLE_SHEET);
}

MainWindow::MainWindow(QWidget* parent, const TabPages& pages) : QMainWindow(parent) {
    setWindowTitle(constants_gui::WINDOW_TITLE);
    // 1340 x 600 is the default size; the window can be made larger, and smaller down to
    // what fits a 1280 x 720 screen, with the content scrolling where it does not fit.
    resize(constants_gui::WINDOW_WIDTH, constants_gui::WINDOW_HEIGHT);
    setMinimumSize(constants_gui::MIN_WINDOW_WIDTH, constants_gui::MIN_WINDOW_HEIGHT);
    setWindowIcon(QIcon(":/icons/icon"));
    // The library's long waits (ramp pauses) keep this window painted and closable.
    laser_wait::install();

    auto* status_bar = new QStatusBar(this);
    setStatusBar(status_bar);

    // From here on everything logged reaches the log file, this status bar, the critical
    // dialog and the terminal.
    loggers_handlers::install_log_handlers(status_bar);
    // Each run's log file starts with what was running, so a lab log can be matched to a version.
    VL_INFO(logger, "{} started (driver library {})", constants_gui::WINDOW_TITLE,
            vorlanelasers::version());

    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    main_widget_ = new MainWidget(scroll, pages);
    scroll->setWidget(main_widget_);
    setCentralWidget(scroll);
    show();
    connect(main_widget_->side_bar()->connection_widget(), &ConnectionWidget::sig_laser_connected, this,
            [](bool connected) { g_laser_connected.store(connected); });
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (laser_wait::in_pause()) {
        // Closed while a ramp pauses: the ramp stops at once, and the window closes as soon as
        // the call that ran it has returned (the laser is then dropped with its close sequence).
        VL_INFO(logger, "Window closed during an anti-hysteresis ramp: stopping the ramp");
        event->ignore();
        laser_wait::request_stop();
        QPointer<MainWindow> self(this);
        laser_wait::when_free([self] {
            if (self) self->close();
        });
        return;
    }
    main_widget_->side_bar()->connection_widget()->end_attempt();
    QMainWindow::closeEvent(event);
}
