#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

#include "vorlanelasers/serial_io.h"

class QThread;

namespace vorlanelasers {

// The serial link to the laser's driver board.
class Communication {
public:
    // Opens the named port through QSerialPort. A stop requested on `cancel` ends the opening
    // (and any later exchange while the token is set) with a CancelledError before the next
    // exchange; the close sequence is never cut short by it.
    explicit Communication(const std::string& com_port, std::stop_token cancel = {});
    // Opens through the given port (tests, virtual boards). read_timeout is the reply time-out.
    Communication(const std::string& com_port, std::unique_ptr<SerialIo> io,
                  std::chrono::milliseconds read_timeout = std::chrono::milliseconds(1000),
                  std::stop_token cancel = {});
    ~Communication();

    Communication(const Communication&) = delete;
    Communication& operator=(const Communication&) = delete;

    // Send one command and return the value of its reply.
    std::string query(const std::string& data);
    // Run the close sequence if the port is open; otherwise nothing. Every step is attempted
    // once, in order, even after one failed; each failure is logged; the port is released in
    // any case and the first failure is then raised.
    void close_connection(std::optional<int> signal = std::nullopt);

    // Replaces the token whose stop request cancels the next exchange (an empty token: none).
    void set_cancel_token(std::stop_token cancel);

    // Called on the link's thread when the port reports that the device is gone. By then the
    // link has logged "Connection to the laser lost: ..." at ERROR and released the port.
    void set_link_lost_handler(std::function<void(const std::string& reason)> handler);
    // True once the device was found gone.
    bool lost() const;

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
