#include "vorlane_board/pty_server.h"

#include <cerrno>
#include <cstring>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/log.h"

namespace vorlane_board {

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = vorlanelasers::log::get_logger("vorlane_board.pty_server");
    return instance;
}

std::string os_error(const std::string& what) { return what + ": " + std::strerror(errno); }

bool is_baud_command(const std::string& line) { return line.rfind("SYST:SER:BAUD ", 0) == 0; }

void write_all(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // nobody on the line any more: the bytes are lost, as on a real line
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace

struct PtyServer::Impl {
    std::shared_ptr<VirtualBoard> board;
    int master = -1;
    std::string port;
    std::string partial;  // bytes of a line not yet complete
    int last_rate = 0;    // the host's rate when its previous bytes arrived

    // Splits what arrived into lines and credits each to the rate it was written at. A pty
    // carries no real line rate: the rate is read from the line settings when the bytes are
    // read, and by then a host that switched rates may already have reopened the port at the
    // new one. A host only reopens at another rate right after a "SYST:SER:BAUD" line, so when
    // the rate changed since the last read, the lines up to the last such line were written
    // at the old rate and the rest at the new one.
    void serve(const char* data, std::size_t size) {
        int rate_now = pty_line_rate(master);
        partial.append(data, size);
        std::vector<std::string> lines;
        std::size_t lf;
        while ((lf = partial.find('\n')) != std::string::npos) {
            lines.push_back(partial.substr(0, lf + 1));
            partial.erase(0, lf + 1);
        }
        std::size_t old_rate_lines = 0;
        if (last_rate != 0 && rate_now != last_rate) {
            for (std::size_t i = 0; i < lines.size(); ++i) {
                if (is_baud_command(lines[i])) old_rate_lines = i + 1;
            }
        }
        for (std::size_t i = 0; i < lines.size(); ++i) {
            int rate = i < old_rate_lines ? last_rate : rate_now;
            if (rate != rate_now) VL_DEBUG(logger(), "line written at {} baud before the port moved to {}", rate, rate_now);
            int garbled_before = board->garbled_lines();
            int board_rate_before = board->baudrate();
            std::string reply = board->receive(lines[i], rate);
            // A host closes its port right after a rate command and reopens it at the new rate,
            // so on a real line the reply is lost in the close. A pty would keep it for the
            // host's next session instead; only a refusal the host stays to hear is sent.
            if (is_baud_command(lines[i])) {
                bool refused = board->garbled_lines() == garbled_before && board->baudrate() == board_rate_before;
                if (!refused) continue;
            }
            // The host no longer listens at the rate the reply would go out at: it is lost.
            if (!reply.empty() && pty_line_rate(master) == rate) write_all(master, reply);
        }
        if (!lines.empty() || !partial.empty()) last_rate = rate_now;
    }

    // Drops what the host left unread in the port. The pty keeps it across a close, and a
    // flush from the master side does not reach it, so the slave side is flushed directly.
    // A host that is back already (with the port opened exclusively) makes the open fail and
    // finds the old bytes: a race the server cannot always win.
    void discard_unread_replies() {
        int slave = ::open(port.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (slave < 0) return;
        ::tcflush(slave, TCIFLUSH);
        ::close(slave);
    }
};

PtyServer::PtyServer(std::shared_ptr<VirtualBoard> board) : d_(std::make_unique<Impl>()) {
    d_->board = std::move(board);
    d_->master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (d_->master < 0) throw vorlanelasers::RuntimeError(os_error("Cannot create a pseudo-terminal"));
    char name[256] = {};
    if (::grantpt(d_->master) != 0 || ::unlockpt(d_->master) != 0 ||
        ::ptsname_r(d_->master, name, sizeof name) != 0) {
        std::string message = os_error("Cannot set up the pseudo-terminal");
        ::close(d_->master);
        throw vorlanelasers::RuntimeError(message);
    }
    d_->port = name;

    // Raw line settings for the time before a host configures the port: no echo of what the
    // board sends, no line editing, no CR/LF translation.
    struct termios tio {};
    if (::tcgetattr(d_->master, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::cfsetspeed(&tio, B57600);
        ::tcsetattr(d_->master, TCSANOW, &tio);
    }
}

PtyServer::~PtyServer() {
    if (d_->master >= 0) ::close(d_->master);
}

const std::string& PtyServer::port() const { return d_->port; }

void PtyServer::run(int stop_fd) {
    char buffer[4096];
    bool host_was_there = false;
    for (;;) {
        pollfd fds[2] = {{stop_fd, POLLIN, 0}, {d_->master, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            throw vorlanelasers::RuntimeError(os_error("poll on the pseudo-terminal failed"));
        }
        if (fds[0].revents != 0) return;
        if (fds[1].revents & POLLIN) {
            ssize_t n = ::read(d_->master, buffer, sizeof buffer);
            if (n > 0) {
                host_was_there = true;
                d_->serve(buffer, static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
        }
        // Nobody has the port open (hang-up, or a read that fails for it). Closing a port
        // discards what it had not read yet, so the next session starts clean. Look again
        // shortly; the host's first bytes wait in the pty until they are read.
        if (host_was_there) d_->discard_unread_replies();
        host_was_there = false;
        pollfd stop = {stop_fd, POLLIN, 0};
        if (::poll(&stop, 1, 10) > 0) return;
    }
}

}  // namespace vorlane_board
