/*
 * Emulates a serial device on a pseudo-terminal: the client opens the slave path while a
 * background thread reads the master end, records each complete line and answers it. The
 * constructor starts that thread, and stop() ends it through a pipe. lines_ is shared between
 * threads, so it is accessed under mutex_, with arrived_ signalling growth.
 */
#include "pty_responder.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace vltest {

namespace {

int speed_to_int(speed_t speed) {
    switch (speed) {
        case B9600: return 9600;
        case B19200: return 19200;
        case B38400: return 38400;
        case B57600: return 57600;
        case B115200: return 115200;
        case B230400: return 230400;
        case B460800: return 460800;
        default: return -1;
    }
}

}  // namespace

PtyResponder::PtyResponder(std::set<std::string> silent) : silent_(std::move(silent)) {
    char name[256];
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    // Raw mode keeps the terminal layer from echoing replies back or translating CR and LF.
    termios t{};
    ::tcgetattr(slave_, &t);
    ::cfmakeraw(&t);
    ::tcsetattr(slave_, TCSANOW, &t);
    path_ = name;
    if (::pipe(stop_) != 0) throw std::runtime_error("pipe failed");
    // Started last, because run() polls both master_ and stop_.
    thread_ = std::thread([this] { run(); });
}

PtyResponder::~PtyResponder() {
    stop();
    for (int fd : {master_, slave_, stop_[0], stop_[1]}) {
        if (fd >= 0) ::close(fd);
    }
}

void PtyResponder::stop() {
    // Makes a repeated call harmless, such as the destructor's after hang_up().
    if (!thread_.joinable()) return;
    const char byte = 0;
    [[maybe_unused]] auto n = ::write(stop_[1], &byte, 1);
    thread_.join();
}

void PtyResponder::hang_up() {
    // The thread must be joined first, as run() still reads master_; the -1 then keeps the
    // destructor from closing it twice.
    stop();
    ::close(master_);
    master_ = -1;
}

std::vector<std::string> PtyResponder::lines_when(std::size_t count) {
    std::unique_lock lock(mutex_);
    // After five seconds this gives up, so the result can hold fewer than count lines.
    arrived_.wait_for(lock, std::chrono::seconds(5), [&] { return lines_.size() >= count; });
    return lines_;
}

int PtyResponder::line_rate() const {
    termios t{};
    ::tcgetattr(slave_, &t);
    return speed_to_int(::cfgetospeed(&t));
}

void PtyResponder::send(const std::string& bytes) {
    [[maybe_unused]] auto n = ::write(master_, bytes.data(), bytes.size());
}

void PtyResponder::run() {
    std::string pending;
    for (;;) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        if (fds[1].revents) return;
        char buffer[512];
        const auto n = ::read(master_, buffer, sizeof buffer);
        if (n <= 0) continue;
        // Partial lines wait here: "A\r\nB" records A and keeps B for the next read.
        pending.append(buffer, static_cast<std::size_t>(n));
        std::size_t lf;
        while ((lf = pending.find('\n')) != std::string::npos) {
            std::string line = pending.substr(0, lf);
            pending.erase(0, lf + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            {
                std::lock_guard lock(mutex_);
                lines_.push_back(line);
            }
            arrived_.notify_all();
            // The trailing space matches only the command that sets a rate, not the "BAUD?" query.
            if (line.starts_with("SYST:SER:BAUD ") || silent_.count(line)) continue;
            send(line == "SYST:SER:BAUD?" ? "0 460800\r\n" : "0\r\n");
        }
    }
}

}  // namespace vltest
