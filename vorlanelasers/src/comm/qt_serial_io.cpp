#include "comm/qt_serial_io.h"

#include <QAbstractEventDispatcher>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QSerialPort>
#include <QString>

#include <algorithm>
#include <chrono>
#include <optional>

#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/log.h"
#include "vorlanelasers/signals.h"
#include "comm/link_registry.h"

#if defined(Q_OS_UNIX)
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace vorlanelasers::comm {

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::get_logger("vorlanelasers.comm.qt_serial_io");
    return instance;
}

// Time allowed for the bytes of one command to leave the port.
constexpr int WRITE_TIMEOUT_MS = 1000;


// QSerialPort watches its descriptor with socket notifiers, which need an event dispatcher
// in the thread that owns the port. A QThread has one; a plain std::thread does not until
// an event loop object has been created there once.
void ensure_event_dispatcher() {
    if (QAbstractEventDispatcher::instance() == nullptr) {
        QEventLoop create_dispatcher;
    }
}

// Logs a port failure and builds the error that reports it.
SerialLinkError port_failure(QSerialPort& port, const std::string& what) {
    const std::string text = what + ": " + port.errorString().toStdString();
    port.clearError();
    VL_ERROR(logger(), "{}", text);
    return SerialLinkError(text);
}

}  // namespace

QtSerialIo::QtSerialIo(std::string port_name) : name_(std::move(port_name)) {}

QtSerialIo::~QtSerialIo() {
    if (port_ && port_->isOpen()) release();
}

void QtSerialIo::open(int baudrate) {
    baudrate_ = baudrate;
    if (!port_) {
        ensure_event_dispatcher();
        port_ = std::make_unique<QSerialPort>();
        port_->setPortName(QString::fromStdString(name_));
        QObject::connect(port_.get(), &QSerialPort::errorOccurred, port_.get(),
                         [this](QSerialPort::SerialPortError error) { on_port_error(error); });
    }
    port_->setBaudRate(baudrate);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    if (!port_->open(QIODevice::ReadWrite)) throw port_failure(*port_, "Could not open port " + name_);
    // Start with empty buffers: whatever the board sent before (for example its answer to a
    // rate change, sent at the old rate) is not a reply to anything that follows.
    port_->clear();
    rx_.clear();
}

void QtSerialIo::close() {
    if (port_ && port_->isOpen()) release();
}

// QSerialPort puts the line settings it found at opening back when it closes, and Qt 6 has no
// switch to keep them. A board told to change rate (or to go back to its start-up rate) has
// followed the link's settings, so the port must keep them: a duplicate descriptor holds the
// device open across Qt's close (no hang-up, no lost control lines in between) and puts the
// link's settings back before it is closed itself. Nothing is queued by then (drain()).
void QtSerialIo::release() {
#if defined(Q_OS_UNIX)
    const int keeper = ::dup(static_cast<int>(port_->handle()));
    termios settings{};
    const bool have_settings = keeper >= 0 && ::tcgetattr(keeper, &settings) == 0;
    port_->close();
    if (have_settings) ::tcsetattr(keeper, TCSANOW, &settings);
    if (keeper >= 0) ::close(keeper);
#else
    port_->close();
#endif
    port_->clearError();
}

// Two steps: Qt's own buffer goes to the driver (QSerialPort::flush() only passes on what the
// driver takes at once and never waits, so whatever is left is written as the port becomes
// writable), then the driver's queue and the adapter's transmitter are waited for. A USB serial
// adapter keeps bytes in the driver and in its own FIFO long after write() returned, and a
// close or a rate change in between would cut the last command short or send its tail at the
// new rate. tcdrain() is the call that waits for that; it costs one system call, paid only
// before a close or a rate change, never per exchange.
void QtSerialIo::drain() {
    if (!is_open()) return;
    push_to_driver("Failed to drain port ");
#if defined(Q_OS_UNIX)
    int result = 0;
    do {
        result = ::tcdrain(static_cast<int>(port_->handle()));
    } while (result != 0 && errno == EINTR);
    if (result != 0) {
        const std::string text = "Failed to drain port " + name_ + ": " + std::strerror(errno);
        VL_ERROR(logger(), "{}", text);
        throw SerialLinkError(text);
    }
#endif
}

void QtSerialIo::push_to_driver(const char* failure) {
    // Usually the whole command goes in the one write() that flush() makes. A driver queue that
    // is full just now makes that write fail; the bytes are then written below once the port
    // takes them, and a port that is really broken fails there.
    if (!port_->flush()) port_->clearError();
    QDeadlineTimer deadline(WRITE_TIMEOUT_MS);
    while (port_->bytesToWrite() > 0) {
        if (!port_->waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
            throw port_failure(*port_, failure + name_);
        }
    }
}

void QtSerialIo::set_lost_handler(LostHandler handler) { lost_handler_ = std::move(handler); }

bool QtSerialIo::device_gone(int error) const {
    if (error == QSerialPort::ResourceError) return true;
    if (error != QSerialPort::ReadError && error != QSerialPort::WriteError) return false;
#if defined(Q_OS_UNIX)
    // A hung-up terminal reads as end of file, which Qt reports as a read error over and over
    // while its notifier keeps firing; the descriptor itself tells the difference.
    pollfd descriptor{static_cast<int>(port_->handle()), POLLIN, 0};
    return ::poll(&descriptor, 1, 0) > 0 && (descriptor.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
#else
    return false;
#endif
}

void QtSerialIo::on_port_error(int error) {
    if (loss_pending_ || !port_ || !port_->isOpen() || !device_gone(error)) return;
    loss_pending_ = true;
    const std::string reason = error == QSerialPort::ResourceError
                                   ? "port " + name_ + ": " + port_->errorString().toStdString()
                                   : "port " + name_ + " hung up";
    // Qt may be inside its own notifier here; the port is released once that has returned.
    QMetaObject::invokeMethod(
        port_.get(),
        [this, reason] {
            loss_pending_ = false;
            if (!port_->isOpen()) return;
            port_->close();
            port_->clearError();
            if (lost_handler_) lost_handler_(reason);
        },
        Qt::QueuedConnection);
}

bool QtSerialIo::is_open() const { return port_ && port_->isOpen(); }

int QtSerialIo::baudrate() const { return baudrate_; }

void QtSerialIo::write(const std::string& bytes) {
    if (!is_open()) throw SerialLinkError("Port " + name_ + " is not open");
    std::size_t sent = 0;
#if defined(Q_OS_UNIX)
    // Nothing of an earlier command is left in Qt's buffer (every write is pushed out whole), so
    // the bytes go to the driver at once: one write() for a command that fits the room in its
    // queue, without first waiting for the port to become writable (a serial port with room
    // always is).
    if (port_->bytesToWrite() == 0) {
        const int fd = static_cast<int>(port_->handle());
        while (sent < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + sent, bytes.size() - sent);
            if (n > 0) {
                sent += static_cast<std::size_t>(n);
            } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
                break;  // The queue is full just now: Qt writes the rest as room appears.
            } else if (errno != EINTR) {
                const std::string text = "Failed to write to port " + name_ + ": " + std::strerror(errno);
                VL_ERROR(logger(), "{}", text);
                on_port_error(QSerialPort::WriteError);
                throw SerialLinkError(text);
            }
        }
        if (sent == bytes.size()) return;
    }
#endif
    const auto rest = static_cast<qint64>(bytes.size() - sent);
    if (port_->write(bytes.data() + sent, rest) != rest) {
        throw port_failure(*port_, "Failed to write to port " + name_);
    }
    push_to_driver("Failed to write to port ");
}

std::string QtSerialIo::read_line(std::chrono::milliseconds timeout) { return read_until_line(timeout, nullptr); }

std::string QtSerialIo::read_line_unless_signalled(std::chrono::milliseconds timeout, std::uint64_t signals) {
    return read_until_line(timeout, &signals);
}

std::string QtSerialIo::take(std::size_t count) {
    // A copy, so that the buffer keeps its room for the next reply (a short reply is copied
    // without an allocation).
    std::string line(rx_, 0, count);
    rx_.erase(0, count);
    return line;
}

std::string QtSerialIo::read_until_line(std::chrono::milliseconds timeout, const std::uint64_t* signals) {
    if (!is_open()) throw SerialLinkError("Port " + name_ + " is not open");
    // Bytes that Qt's own notifier took in while an event loop ran come first.
    if (port_->bytesAvailable() > 0) {
        const QByteArray queued = port_->readAll();
        rx_.append(queued.constData(), static_cast<std::size_t>(queued.size()));
    }
    using Clock = std::chrono::steady_clock;
    // The clock is read once before the first wait and again only after a wait that ended
    // without a whole line (a reply usually arrives in one piece).
    std::optional<Clock::time_point> deadline;
    std::size_t scanned = 0;
    for (;;) {
        const auto lf = rx_.find('\n', scanned);
        if (lf != std::string::npos) return take(lf + 1);
        scanned = rx_.size();
        if (signals && signal_recorded_since(*signals)) break;
        auto wait = timeout;
        if (!deadline) {
            deadline = Clock::now() + timeout;
        } else {
            wait = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
        }
        // A time-out is an ordinary end: the caller gets whatever has arrived.
        if (wait.count() <= 0) break;
        if (signals) wait = std::min(wait, SIGNAL_LOOK);
#if defined(Q_OS_UNIX)
        const int fd = static_cast<int>(port_->handle());
        pollfd descriptor{fd, POLLIN, 0};
        const int ready = ::poll(&descriptor, 1, static_cast<int>(wait.count()));
        if (ready == 0 || (ready < 0 && errno == EINTR)) continue;
        std::string failure;
        if (ready > 0) {
            char buffer[512];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got > 0) {
                rx_.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;
            // End of file: the far end is gone (a hung-up terminal reads as that or as EIO).
            failure = got == 0 ? "end of file" : std::strerror(errno);
        } else {
            failure = std::strerror(errno);
        }
        const std::string text = "Failed to read from port " + name_ + ": " + failure;
        VL_ERROR(logger(), "{}", text);
        on_port_error(QSerialPort::ReadError);
        throw SerialLinkError(text);
#else
        if (port_->waitForReadyRead(static_cast<int>(wait.count()))) {
            const QByteArray arrived = port_->readAll();
            rx_.append(arrived.constData(), static_cast<std::size_t>(arrived.size()));
        } else if (port_->error() != QSerialPort::TimeoutError && port_->error() != QSerialPort::NoError) {
            throw port_failure(*port_, "Failed to read from port " + name_);
        } else {
            port_->clearError();
        }
#endif
    }
    return take(rx_.size());
}

void QtSerialIo::discard_input() {
    rx_.clear();
    if (is_open()) port_->clear(QSerialPort::Input);
}

void QtSerialIo::move_to_thread(QThread* thread) {
    if (port_) port_->moveToThread(thread);
}

}  // namespace vorlanelasers::comm

namespace vorlanelasers {

std::unique_ptr<SerialIo> make_serial_port(std::string port_name) {
    return std::make_unique<comm::QtSerialIo>(std::move(port_name));
}

}  // namespace vorlanelasers
