#include "raw_serial_client.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

speed_t speed_of(int baudrate) {
    switch (baudrate) {
        case 9600: return B9600;
        case 19200: return B19200;
        case 38400: return B38400;
        case 57600: return B57600;
        case 115200: return B115200;
        case 230400: return B230400;
        case 460800: return B460800;
        default: return B0;
    }
}

}  // namespace

int raw_client_open(RawSerialClient* client, const char* port, int baudrate) {
    const speed_t speed = speed_of(baudrate);
    if (speed == B0) {
        errno = EINVAL;
        return -1;
    }
    client->fd = ::open(port, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (client->fd < 0) return -1;
    termios tio{};
    if (::tcgetattr(client->fd, &tio) != 0) return -1;
    ::cfmakeraw(&tio);
    tio.c_cflag |= CLOCAL | CREAD;
    tio.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | PARENB);
    tio.c_cc[VMIN] = 1;
    tio.c_cc[VTIME] = 0;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(client->fd, TCSANOW, &tio) != 0) return -1;
    return ::tcflush(client->fd, TCIOFLUSH);
}

namespace {

// Writes the line with CR LF appended in one write(). Returns 0 or -1.
int write_line(RawSerialClient* client, const char* line) {
    char out[256];
    const std::size_t length = std::strlen(line);
    if (length + 2 > sizeof out) return -1;
    std::memcpy(out, line, length);
    out[length] = '\r';
    out[length + 1] = '\n';
    return ::write(client->fd, out, length + 2) == static_cast<ssize_t>(length + 2) ? 0 : -1;
}

// Reads up to and including the reply's LF into client->reply. With timeout_ms >= 0 each read
// waits in poll() first, at most that long.
int read_reply(RawSerialClient* client, int timeout_ms) {
    client->reply_size = 0;
    for (;;) {
        if (timeout_ms >= 0) {
            pollfd descriptor{client->fd, POLLIN, 0};
            if (::poll(&descriptor, 1, timeout_ms) != 1) return -1;
        }
        const ssize_t got = ::read(client->fd, client->reply + client->reply_size, sizeof client->reply - client->reply_size);
        if (got <= 0) return -1;
        const char* const start = client->reply + client->reply_size;
        client->reply_size += static_cast<std::size_t>(got);
        if (std::memchr(start, '\n', static_cast<std::size_t>(got)) != nullptr) return 0;
        if (client->reply_size == sizeof client->reply) return -1;
    }
}

}  // namespace

int raw_client_exchange(RawSerialClient* client, const char* line) {
    return write_line(client, line) == 0 ? read_reply(client, -1) : -1;
}

int raw_client_exchange_polled(RawSerialClient* client, const char* line, int timeout_ms) {
    return write_line(client, line) == 0 ? read_reply(client, timeout_ms) : -1;
}

int raw_client_set_rate(RawSerialClient* client, int baudrate) {
    const speed_t speed = speed_of(baudrate);
    if (speed == B0) {
        errno = EINVAL;
        return -1;
    }
    // One exchange first, so that the board has heard this client at the old rate (it tells the
    // rate of a line by the port's settings when it reads it, and a rate command read after the
    // port moved is credited to the rate it last heard). An accepted rate command gets no answer.
    if (raw_client_exchange(client, "SYST:STAT?") != 0) return -1;
    char line[64];
    const int length = std::snprintf(line, sizeof line, "SYST:SER:BAUD %d\r\n", baudrate);
    if (::write(client->fd, line, static_cast<std::size_t>(length)) != length) return -1;
    if (::tcdrain(client->fd) != 0) return -1;
    termios tio{};
    if (::tcgetattr(client->fd, &tio) != 0) return -1;
    ::cfsetispeed(&tio, speed);
    ::cfsetospeed(&tio, speed);
    if (::tcsetattr(client->fd, TCSANOW, &tio) != 0) return -1;
    // Input only: on a pseudo-terminal an output flush would also drop the rate command the
    // board has not read yet.
    return ::tcflush(client->fd, TCIFLUSH);
}

void raw_client_close(RawSerialClient* client) {
    if (client->fd >= 0) ::close(client->fd);
    client->fd = -1;
}
