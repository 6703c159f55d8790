#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <sys/types.h>

namespace vorlane_board {

// Runs vorlane-board-sim as a child process for end-to-end tests: starts it with the given
// flags plus a trace file in a private temporary folder, waits until it has printed its port
// path, and stops it (SIGTERM) when destroyed. Pass board flags such as "--rate", "115200";
// do not pass "--trace", the helper owns it.
//
// Linking vorlane_board_testing builds the simulator executable first.
class BoardProcess {
public:
    // Throws std::runtime_error when the simulator does not come up (its standard error text
    // is in the message).
    explicit BoardProcess(std::vector<std::string> flags = {});
    ~BoardProcess();
    BoardProcess(const BoardProcess&) = delete;
    BoardProcess& operator=(const BoardProcess&) = delete;

    // The serial port to open: the pty's slave path, as printed by the simulator.
    const std::string& port() const { return port_; }
    const std::filesystem::path& trace_path() const { return trace_path_; }
    // Every line the board has understood so far, in order.
    std::vector<std::string> trace_lines() const;

    // Sends SIGTERM and waits for the process; returns its exit status (or 128 + signal).
    // Called by the destructor when not called before.
    int stop();
    bool running() const { return pid_ > 0; }

    // The simulator executable this helper runs.
    static std::filesystem::path executable();

private:
    pid_t pid_ = -1;
    int stdout_fd_ = -1;
    int exit_status_ = -1;
    std::filesystem::path dir_;
    std::filesystem::path trace_path_;
    std::string port_;
};

}  // namespace vorlane_board
