#pragma once

// Runs the vorlanectl executable and captures what it prints.

#include <chrono>
#include <string>
#include <vector>

#include "wire_traffic.h"

namespace vorlane_board {
class BoardProcess;
}

namespace vltest {

struct CliRun {
    int status = -1;  // exit status, or 128 + signal
    std::string out;
    std::string err;
};

CliRun vorlanectl(const std::vector<std::string>& args, const std::string& input = "");

// vorlanectl running as a child process with its standard input and output connected to the
// test, for sessions that need to act between statements. Standard error goes to a file that
// err() reads.
class CliSession {
public:
    explicit CliSession(const std::vector<std::string>& args);
    ~CliSession();
    CliSession(const CliSession&) = delete;
    CliSession& operator=(const CliSession&) = delete;

    void send_line(const std::string& line);
    // The next line of output; empty after 10 s without one (so a broken run cannot hang).
    std::string read_line();
    void signal(int number);
    // Closes standard input and returns the exit status (or 128 + signal).
    int finish();
    // Waits for the process to end with its standard input left open; the exit status, or -1
    // when it is still running after the time-out (it is then killed).
    int wait_exit(std::chrono::milliseconds timeout);
    // What the process wrote to standard error so far.
    std::string err() const;

private:
    int pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
    std::string err_path_;
};

// The board's trace once it ends with the close sequence (or after 5 s): the simulator reads
// the port on its own, so the last lines may still be on their way when vorlanectl has ended.
std::vector<std::string> trace_after_close(const vorlane_board::BoardProcess& board);

// Text split at LF (no empty last element for a final LF).
std::vector<std::string> lines(const std::string& text);

}  // namespace vltest
