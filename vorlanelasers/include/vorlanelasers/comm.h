#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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
    virtual void close() = 0;
    virtual bool is_open() const = 0;
    // The rate the port is set to (kept while closed).
    virtual int baudrate() const = 0;
    // Write all bytes and wait until they have been sent. Throws SerialLinkError.
    virtual void write(const std::string& bytes) = 0;
    // Read up to and including LF, or whatever has arrived when the time-out ends.
    virtual std::string read_line(std::chrono::milliseconds timeout) = 0;
    // Give the port to another thread (QSerialPort has thread affinity). Called on the
    // thread that currently uses the port; a no-op for ports without affinity.
    virtual void move_to_thread(QThread* thread) { (void)thread; }
};

// The serial link to the laser's driver board.
class Communication {
public:
    // Opens the named port through QSerialPort.
    explicit Communication(const std::string& com_port);
    // Opens through the given port (tests, virtual boards). read_timeout is the reply time-out.
    Communication(const std::string& com_port, std::unique_ptr<SerialIo> io,
                  std::chrono::milliseconds read_timeout = std::chrono::milliseconds(1000));
    ~Communication();

    Communication(const Communication&) = delete;
    Communication& operator=(const Communication&) = delete;

    // Send one command and return the value of its reply.
    std::string query(const std::string& data);
    // Run the close sequence if the port is open; otherwise nothing.
    void close_connection(std::optional<int> signal = std::nullopt);

    bool prefix_mode() const;
    void set_prefix_mode(bool on);
    // Asks the board.
    int baudrate();
    // Switches board and port to a new rate.
    void set_baudrate(int rate);
    const std::string& port() const;
    bool is_open() const;

    // Hand the port to another thread (the GUI's connection worker opens the link, the GUI
    // thread uses it afterwards). Call it on the thread that currently uses the link.
    void move_to_thread(QThread* thread);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The serial ports present, sorted as text, plus the ports named in the environment variable
// VORLANE_EXTRA_PORTS (separated by the platform's path-list separator).
std::vector<std::string> list_comports();

}  // namespace vorlanelasers
