#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "vorlanelasers/serial_io.h"

class QSerialPort;

namespace vorlanelasers::comm {

// SerialIo on a real serial port (QSerialPort): 8 data bits, no parity, one stop bit, no flow
// control, blocking exchanges without an event loop. The port object belongs to the thread
// that created it until move_to_thread hands it on.
//
// QSerialPort owns the port: it opens, configures, watches (for a device that is gone) and
// closes it. On POSIX systems an exchange itself goes straight to the port's descriptor: the
// command in one write(), the reply waited for with poll() and taken with read(). Qt's buffered
// path would add, for every exchange, a write notifier switched on and off again, signal
// emissions and two copies of the reply, about as much CPU as the system calls themselves.
class QtSerialIo final : public SerialIo {
public:
    explicit QtSerialIo(std::string port_name);
    ~QtSerialIo() override;

    void open(int baudrate) override;
    void close() override;
    bool is_open() const override;
    int baudrate() const override;
    void write(const std::string& bytes) override;
    std::string read_line(std::chrono::milliseconds timeout) override;
    std::string read_line_unless_signalled(std::chrono::milliseconds timeout, std::uint64_t signals) override;
    void discard_input() override;
    void drain() override;
    void set_lost_handler(LostHandler handler) override;
    void move_to_thread(QThread* thread) override;

private:
    // Looks at a port error: when it means the device is gone, the port is released and the
    // lost handler called from the event loop (never inside Qt's own notifier call).
    void on_port_error(int error);
    bool device_gone(int error) const;
    // Hands everything in Qt's write buffer to the driver; throws SerialLinkError with
    // `failure` and the port's name when the port does not take it within the write time-out.
    void push_to_driver(const char* failure);
    void release();
    // read_line and read_line_unless_signalled; `signals` is null when no signal ends the wait.
    std::string read_until_line(std::chrono::milliseconds timeout, const std::uint64_t* signals);
    // Hands out the first `count` bytes of rx_.
    std::string take(std::size_t count);

    std::string name_;
    int baudrate_ = 0;
    std::unique_ptr<QSerialPort> port_;
    LostHandler lost_handler_;
    bool loss_pending_ = false;
    // Bytes read from the port and not handed out yet (whatever followed the LF of a line).
    std::string rx_;
};

}  // namespace vorlanelasers::comm
