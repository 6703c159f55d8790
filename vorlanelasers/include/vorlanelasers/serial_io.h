#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class QThread;

namespace vorlanelasers {

// The narrow seam between Communication and a serial port. The production implementation
// wraps QSerialPort; tests put an in-process virtual driver board behind it.
// All calls come from one thread at a time.
class SerialIo {
public:
    virtual ~SerialIo() = default;

    // Open at the given rate, 8 data bits, no parity, one stop bit, with empty buffers.
    // Throws SerialLinkError when the port cannot be opened.
    virtual void open(int baudrate) = 0;
    // Releases the port as it is: the line settings the link set stay on it (the original
    // settings are not put back, so nothing the board still receives changes rate under it).
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    // The rate the port is set to (kept while closed).
    virtual int baudrate() const = 0;
    // Write all bytes and wait until they have been sent. Throws SerialLinkError.
    virtual void write(const std::string& bytes) = 0;
    // Read up to and including LF, or whatever has arrived when the time-out ends.
    virtual std::string read_line(std::chrono::milliseconds timeout) = 0;
    // Reads as read_line does, but also ends the wait, with whatever has arrived, as soon as a
    // SIGINT or SIGTERM is recorded after `signals` (an earlier signal_count(), see signals.h).
    // The caller tells the two ends apart by the signal count. Ports that never keep a reader
    // waiting need not override it.
    virtual std::string read_line_unless_signalled(std::chrono::milliseconds timeout, std::uint64_t signals) {
        (void)signals;
        return read_line(timeout);
    }
    // Drops every byte that has arrived and not been read yet.
    virtual void discard_input() {}
    // Wait until every byte written has left the port, the adapter's own queue included, so
    // that a following close or rate change cannot cut the last command short.
    // Throws SerialLinkError. Ports without an output queue do nothing.
    virtual void drain() {}
    // Called on the thread that uses the port, from its event loop, when the device behind the
    // port is gone (unplugged adapter, hung-up terminal, far end closed). The port is already
    // released when it is called. Ports that cannot tell never call it.
    using LostHandler = std::function<void(const std::string& reason)>;
    virtual void set_lost_handler(LostHandler handler) { (void)handler; }
    // Give the port to another thread (QSerialPort has thread affinity). Called on the
    // thread that currently uses the port; a no-op for ports without affinity.
    virtual void move_to_thread(QThread* thread) { (void)thread; }
};

// SerialIo on the named serial port of this machine (QSerialPort), not yet opened.
std::unique_ptr<SerialIo> make_serial_port(std::string port_name);

}  // namespace vorlanelasers
