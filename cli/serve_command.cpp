// `serve`: the laser as a network instrument until SIGINT or SIGTERM.

#include <csignal>
#include <filesystem>
#include <memory>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "commands.h"
#include "vorlane_remote/remote_server.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/signals.h"

#if defined(Q_OS_UNIX)
#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vorlanectl {

namespace {

#if defined(Q_OS_UNIX)
// The link's handlers count SIGINT/SIGTERM (and close the link from the event loop); these run
// them and then wake the serve loop through a pipe, which a signal handler may write to.
int g_stop_pipe[2] = {-1, -1};
// The handlers found at installation, kept both for on_stop_signal to call and for the destructor
// to restore.
struct sigaction g_previous_int {};
struct sigaction g_previous_term {};

// Runs in signal context, so it keeps to what is allowed there: it passes the signal on to the
// earlier handler, then writes one byte that makes the pipe readable for the event loop.
extern "C" void on_stop_signal(int signal) {
    // write() and the earlier handler may change errno, which the interrupted code could be about
    // to read.
    const int saved_errno = errno;
    const struct sigaction& previous = signal == SIGINT ? g_previous_int : g_previous_term;
    // sa_handler is valid only without SA_SIGINFO, and SIG_DFL and SIG_IGN are markers, not
    // functions that can be called.
    if ((previous.sa_flags & SA_SIGINFO) == 0 && previous.sa_handler != SIG_DFL && previous.sa_handler != SIG_IGN) {
        previous.sa_handler(signal);
    }
    const char byte = 1;
    // The result can be ignored: the write end is non-blocking, and if the pipe is full, the bytes
    // already in it wake the loop anyway.
    [[maybe_unused]] const auto n = ::write(g_stop_pipe[1], &byte, 1);
    errno = saved_errno;
}

// Ends `loop` on SIGINT or SIGTERM while it lives; puts the previous handlers back after.
class StopOnSignal {
public:
    // Order matters: the pipe and its notifier are ready before the handlers go in, because the
    // handler writes to the pipe from its first call. The byte stays in the pipe until the loop
    // runs, so a signal that comes before exec() still ends the loop.
    explicit StopOnSignal(QEventLoop& loop) {
        if (::pipe(g_stop_pipe) != 0) return;
        // Keeps both ends out of programs this process might start.
        for (int fd : g_stop_pipe) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(g_stop_pipe[1], F_SETFL, ::fcntl(g_stop_pipe[1], F_GETFL) | O_NONBLOCK);
        notifier_ = std::make_unique<QSocketNotifier>(g_stop_pipe[0], QSocketNotifier::Read);
        QObject::connect(notifier_.get(), &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        struct sigaction action {};
        action.sa_handler = on_stop_signal;
        sigemptyset(&action.sa_mask);
        // System calls interrupted by the signal are resumed where the system supports it, rather
        // than failing with EINTR.
        action.sa_flags = SA_RESTART;
        ::sigaction(SIGINT, &action, &g_previous_int);
        ::sigaction(SIGTERM, &action, &g_previous_term);
    }
    // Undoes the constructor in reverse. The handlers go back first, so that no signal writes to a
    // closed descriptor, and the notifier goes before the descriptor it watches.
    ~StopOnSignal() {
        // An empty notifier means the constructor returned early and installed nothing.
        if (!notifier_) return;
        ::sigaction(SIGINT, &g_previous_int, nullptr);
        ::sigaction(SIGTERM, &g_previous_term, nullptr);
        notifier_.reset();
        for (int& fd : g_stop_pipe) {
            ::close(fd);
            fd = -1;
        }
    }
    // The pipe and saved handlers are globals, so a copy would restore and close them twice.
    StopOnSignal(const StopOnSignal&) = delete;
    StopOnSignal& operator=(const StopOnSignal&) = delete;

private:
    // Also marks whether the handlers were installed.
    std::unique_ptr<QSocketNotifier> notifier_;
};
#else
// Without POSIX signals' self-pipe: look at the link's signal count a few times a second.
class StopOnSignal {
public:
    // Signals recorded before this point are not noticed by the timer; run_serve covers them with
    // its own earlier count.
    explicit StopOnSignal(QEventLoop& loop) : count_(vorlanelasers::signal_count()) {
        QObject::connect(&timer_, &QTimer::timeout, &loop, [this, &loop] {
            if (vorlanelasers::signal_recorded_since(count_)) loop.quit();
        });
        timer_.start(200);
    }

private:
    std::uint64_t count_;
    QTimer timer_;
};
#endif

}  // namespace

// Checks all options before it touches the laser, so a malformed address ends with status 2 and no
// link opened. Once the laser is connected, every path, a failed listen included, goes on to the
// closing of the link at the end.
int run_serve(const std::string& port, const std::optional<std::string>& calibration_file, const ServeOptions& options,
              std::ostream& out, std::ostream& err) {
    vorlane_remote::ServerConfig config;
    if (options.listen) {
        const auto listen = vorlane_remote::parse_listen_address(QString::fromStdString(*options.listen));
        if (!listen) {
            err << "error: --listen needs ADDRESS:PORT, not '" << *options.listen << "'\n";
            return EXIT_NOT_STARTED;
        }
        // Without --listen, address and port keep the defaults of ServerConfig.
        config.address = listen->first;
        config.port = listen->second;
    }
    for (const std::string& entry : options.allow) {
        const auto subnet = vorlane_remote::parse_subnet(QString::fromStdString(entry));
        if (!subnet) {
            err << "error: --allow needs ADDRESS or ADDRESS/BITS, not '" << entry << "'\n";
            return EXIT_NOT_STARTED;
        }
        config.allowed.push_back(*subnet);
    }

    // Taken before the link exists, as for statements: a signal during the connection ends serve
    // before it listens.
    const std::uint64_t signals_at_start = vorlanelasers::signal_count();
    int status = EXIT_ALL_OK;
    // Writes its own error message and sets `status` on failure, so a null result only needs
    // passing on.
    const std::unique_ptr<vorlanelasers::Laser> laser = connect_laser(port, calibration_file, err, status);
    if (!laser) return status;

    {
        // The block ends the server, then the stop handlers, then the loop, all before the link is
        // closed. The server must go first because its callback uses the laser.
        QEventLoop loop;
        const StopOnSignal stop(loop);
        // A plain pointer for the callback; `laser` keeps ownership and outlives the server.
        vorlanelasers::Laser* const connected = laser.get();
        vorlane_remote::RemoteServer server(
            // Once the board is gone, commands get "Hardware missing" instead of link errors.
            [connected]() -> vorlanelasers::Laser* { return connected->comm().lost() ? nullptr : connected; },
            {"vorlanectl", vorlanelasers::version()}, config);
        // These handlers hold `err` by reference, which is valid because the server is gone before
        // run_serve returns.
        QObject::connect(&server, &vorlane_remote::RemoteServer::clientConnected, [&err](const QString& address) {
            err << "vorlanectl: client " << address.toStdString() << " connected\n";
            err.flush();
        });
        QObject::connect(&server, &vorlane_remote::RemoteServer::clientDisconnected,
                         [&err](const QString& address, const QString& reason) {
                             err << "vorlanectl: client " << address.toStdString() << " left: " << reason.toStdString()
                                 << '\n';
                             err.flush();
                         });
        QObject::connect(&server, &vorlane_remote::RemoteServer::clientRefused,
                         [&err](const QString& address, const QString& reason) {
                             err << "vorlanectl: client " << address.toStdString() << " refused: "
                                 << reason.toStdString() << '\n';
                             err.flush();
                         });
        // Catches a signal that came before StopOnSignal existed and so left no byte in the pipe;
        // without this check the loop would wait for a second one.
        if (!vorlanelasers::signal_recorded_since(signals_at_start)) {
            if (!server.listen()) {
                err << "error: cannot listen on " << vorlane_remote::endpoint_text(config.address, config.port).toStdString() << ": "
                    << server.errorString().toStdString() << '\n';
                // No return here, because the laser is connected and its link still has to be
                // closed below.
                status = EXIT_NOT_STARTED;
            } else {
                // The port is asked from the server, so the line names the one it really holds. It
                // is flushed at once, since a program that started serve may wait for it before
                // connecting.
                out << "listening on "
                    << vorlane_remote::endpoint_text(config.address, server.port()).toStdString() << '\n';
                out.flush();
                loop.exec();
            }
        }
        server.close();
    }

    // Read before the link is closed, so a signal during the closing itself is not reported as the
    // reason for stopping.
    const bool interrupted = vorlanelasers::signal_recorded_since(signals_at_start);
    try {
        // Runs the close sequence unless the link already ran it on noticing the signal.
        laser->comm().close_connection();
    } catch (const std::exception& e) {
        err << "error: closing the link failed: " << e.what() << '\n';
        status = EXIT_SOME_FAILED;
    }
    // Only adds a message. Unlike statement mode, a signal is the normal way to end serve, so the
    // status stays 0 unless something failed.
    if (interrupted) {
        err << "vorlanectl: stopped by " << vorlanelasers::signal_name(vorlanelasers::last_signal())
            << "; the link was closed\n";
        err.flush();
    }
    return status;
}

}  // namespace vorlanectl
