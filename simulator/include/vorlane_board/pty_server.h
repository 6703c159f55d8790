#pragma once

#include <memory>
#include <string>

#include "vorlane_board/virtual_board.h"

namespace vorlane_board {

// Serves a VirtualBoard on a pseudo-terminal (POSIX). The host opens the slave side like a
// serial port; the server reads what the host writes from the master side, takes the line rate
// the host set on the port from the pty's line settings, and writes the board's replies back.
//
// The host may close and reopen the port at any time (a baud-rate switch does); what the board
// sends while nobody has the port open is lost, as on a real line.
class PtyServer {
public:
    // Creates the pseudo-terminal. Throws vorlanelasers::RuntimeError when that fails.
    explicit PtyServer(std::shared_ptr<VirtualBoard> board);
    ~PtyServer();
    PtyServer(const PtyServer&) = delete;
    PtyServer& operator=(const PtyServer&) = delete;

    // Path of the slave side, the "port name" for the host (e.g. /dev/pts/7).
    const std::string& port() const;

    // Serves until stop_fd becomes readable (a pipe, eventfd or signalfd); returns then.
    void run(int stop_fd);

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

// The output rate in a pty's line settings, read from the given side (master or slave).
// Standard and non-standard rates (e.g. 912600) alike; 0 when it cannot be read.
int pty_line_rate(int fd);

}  // namespace vorlane_board
