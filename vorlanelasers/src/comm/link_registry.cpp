#include "comm/link_registry.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include <QCoreApplication>
#include <QPointer>
#include <QSocketNotifier>
#include <QThread>

#include "vorlanelasers/log.h"
#include "vorlanelasers/signals.h"

#if defined(Q_OS_UNIX)
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif
#if defined(Q_OS_LINUX)
#include <sys/syscall.h>
#endif

namespace vorlanelasers::comm {

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::get_logger("vorlanelasers.comm.link_registry");
    return instance;
}

// Written by the signal handler; lock-free atomics are safe to touch there.
std::atomic<std::uint64_t> g_signal_count{0};
std::atomic<int> g_last_signal{0};
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
static_assert(std::atomic<int>::is_always_lock_free);

#if defined(Q_OS_UNIX)
// Self-pipe: the handler writes one byte, the main thread's event loop wakes up on it.
std::atomic<int> g_pipe_write{-1};
int g_pipe_read = -1;
#endif

struct Registry {
    std::mutex mutex;
    std::vector<LiveLink*> links;
    bool exit_hook_installed = false;
    bool signals_installed = false;
    QPointer<QSocketNotifier> watcher;
};

// Never destroyed: the exit hook and late signals may run after static destruction began.
Registry& registry() {
    static Registry* r = new Registry();
    return *r;
}

void count_signal(int signal) noexcept {
    const int saved_errno = errno;
    g_last_signal.store(signal);
    g_signal_count.fetch_add(1);
#if defined(Q_OS_UNIX)
    const int fd = g_pipe_write.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(signal);
        // A full pipe already wakes the watcher; nothing else to do.
        [[maybe_unused]] const auto n = ::write(fd, &byte, 1);
    }
#endif
    errno = saved_errno;
}

extern "C" void on_signal(int signal) { count_signal(signal); }

extern "C" void close_links_at_exit() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    // A link that another thread is using cannot be closed safely from here; its owner
    // closes it when it destroys it.
    for (LiveLink* link : r.links) {
        if (link->owned_by_current_thread()) link->close_at_exit();
    }
}

bool on_main_thread() {
    if (auto* app = QCoreApplication::instance()) return QThread::currentThread() == app->thread();
#if defined(Q_OS_LINUX)
    return ::syscall(SYS_gettid) == ::getpid();
#else
    return false;
#endif
}

#if defined(Q_OS_UNIX)
bool make_pipe() {
    if (g_pipe_read >= 0) return true;
    int fds[2];
    if (::pipe(fds) != 0) return false;
    for (int fd : fds) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    }
    g_pipe_read = fds[0];
    g_pipe_write.store(fds[1]);
    return true;
}

bool install_handlers() {
    struct sigaction action {};
    action.sa_handler = on_signal;
    sigemptyset(&action.sa_mask);
    // Restart interrupted reads and writes: the port's blocking exchange simply goes on.
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGINT, &action, nullptr) == 0 && ::sigaction(SIGTERM, &action, nullptr) == 0;
}

// Called with the registry locked, on the main thread.
void ensure_watcher(Registry& r) {
    auto* app = QCoreApplication::instance();
    if (!app || r.watcher || g_pipe_read < 0) return;
    // Parented to the application object: it goes away with the event loop it belongs to,
    // and a later application object gets a new one.
    auto* notifier = new QSocketNotifier(static_cast<qintptr>(g_pipe_read), QSocketNotifier::Read, app);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[64];
        while (::read(g_pipe_read, buffer, sizeof buffer) > 0) {
        }
        close_signalled_links_on_this_thread();
    });
    r.watcher = notifier;
}
#else
bool install_handlers() {
    return std::signal(SIGINT, on_signal) != SIG_ERR && std::signal(SIGTERM, on_signal) != SIG_ERR;
}
#endif

}  // namespace

void register_link(LiveLink* link) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.links.push_back(link);
    if (!r.exit_hook_installed) r.exit_hook_installed = std::atexit(close_links_at_exit) == 0;
    // Signal dispositions belong to the main thread; a link opened by a worker goes on
    // without them (the main thread installs them when it opens a link itself).
    if (!on_main_thread()) return;
#if defined(Q_OS_UNIX)
    if (!r.signals_installed) r.signals_installed = make_pipe() && install_handlers();
    if (r.signals_installed) ensure_watcher(r);
#else
    if (!r.signals_installed) r.signals_installed = install_handlers();
#endif
    if (!r.signals_installed) VL_DEBUG(logger(), "Signal handlers not installed; links close at exit only");
}

void unregister_link(LiveLink* link) {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    r.links.erase(std::remove(r.links.begin(), r.links.end(), link), r.links.end());
}

std::uint64_t signal_count() noexcept { return g_signal_count.load(); }
int last_signal() noexcept { return g_last_signal.load(); }

void close_signalled_links_on_this_thread() {
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    for (LiveLink* link : r.links) {
        if (link->owned_by_current_thread()) link->notice_signal_quietly();
    }
}

std::string signal_name(int signal) {
    switch (signal) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGABRT: return "SIGABRT";
        case SIGFPE: return "SIGFPE";
        case SIGILL: return "SIGILL";
        case SIGSEGV: return "SIGSEGV";
#if defined(Q_OS_UNIX)
        case SIGHUP: return "SIGHUP";
        case SIGQUIT: return "SIGQUIT";
        case SIGKILL: return "SIGKILL";
        case SIGUSR1: return "SIGUSR1";
        case SIGUSR2: return "SIGUSR2";
        case SIGPIPE: return "SIGPIPE";
        case SIGALRM: return "SIGALRM";
#endif
        default: return "signal " + std::to_string(signal);
    }
}

}  // namespace vorlanelasers::comm

// --- Interruptible waits: the public face of the signal counter (vorlanelasers/signals.h).

namespace vorlanelasers {

void record_signal(int signal) noexcept { comm::count_signal(signal); }
std::uint64_t signal_count() noexcept { return comm::signal_count(); }
int last_signal() noexcept { return comm::last_signal(); }
std::string signal_name(int signal) { return comm::signal_name(signal); }

bool signal_recorded_since(std::uint64_t count) noexcept { return comm::signal_count() != count; }

namespace {

thread_local WaitHook t_wait_hook;
// Set while this thread's hook runs: a wait begun inside it does not call it again.
thread_local bool t_in_wait_hook = false;

// Runs the thread's hook, if any and not already running; true when it asks the wait to end.
bool wait_hook_says_stop() {
    if (!t_wait_hook || t_in_wait_hook) return false;
    t_in_wait_hook = true;
    struct Reset {
        ~Reset() { t_in_wait_hook = false; }
    } reset;
    // A copy: the hook may replace itself while it runs.
    const WaitHook hook = t_wait_hook;
    return hook();
}

}  // namespace

WaitHook set_wait_hook(WaitHook hook) { return std::exchange(t_wait_hook, std::move(hook)); }

bool wait_unless_signalled(std::chrono::duration<double, std::milli> duration, std::uint64_t count) {
    using Clock = std::chrono::steady_clock;
    using Millis = std::chrono::duration<double, std::milli>;
    constexpr Millis SLICE(comm::SIGNAL_LOOK);
    const double total = duration.count();
    const auto start = Clock::now();
    // Elapsed time is measured in double milliseconds, so no length overflows the clock.
    while (!signal_recorded_since(count)) {
        const double left = total - Millis(Clock::now() - start).count();
        if (!(left > 0)) return false;
        if (wait_hook_says_stop()) return true;
        // Time spent in the hook is part of the pause, so the pause keeps its length.
        const double still_left = total - Millis(Clock::now() - start).count();
        if (!(still_left > 0)) return false;
        std::this_thread::sleep_for(std::min(Millis(still_left), SLICE));
    }
    return true;
}

}  // namespace vorlanelasers
