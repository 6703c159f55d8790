/*
 * Runs the simulator as a child process, with its standard output on a pipe and its standard error
 * and trace in files of a fresh temporary folder. The constructor returns only once a whole first
 * line has come through the pipe, and that line becomes the port path. stop() ends and reaps the
 * child; a failed start and the destructor both go through it before the folder is deleted. The
 * trace is read from its file on demand, so it can be looked at while the child still runs.
 */
#include "vorlane_board/board_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace vorlane_board {

namespace {

// A sanitizer build of the simulator can take a few seconds to start on a loaded machine.
constexpr int START_TIMEOUT_MS = 20000;

std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

std::filesystem::path BoardProcess::executable() { return VORLANE_BOARD_SIM_PATH; }

BoardProcess::BoardProcess(std::vector<std::string> flags) {
    // mkdtemp replaces the X characters in place, so this has to be a writable string; afterwards
    // it holds the real folder name.
    std::string pattern = (std::filesystem::temp_directory_path() / "vorlane-board-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("Cannot create a folder for the board trace");
    dir_ = pattern;
    trace_path_ = dir_ / "trace.txt";
    std::filesystem::path error_path = dir_ / "stderr.txt";

    int out[2];
    // Close-on-exec keeps both original ends out of the child. The copy that dup2 makes on
    // standard output does not carry the flag and survives.
    if (::pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("Cannot create a pipe to the board simulator");

    std::vector<std::string> args = {executable().string()};
    args.insert(args.end(), flags.begin(), flags.end());
    args.push_back("--trace");
    args.push_back(trace_path_.string());
    std::vector<char*> argv;
    // The pointers refer to the strings in args, so args must not change until posix_spawn has
    // returned.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, error_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    // The simulator stops on SIGTERM; make sure it does not inherit that signal ignored or blocked.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &empty);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    int rc = ::posix_spawn(&pid_, argv[0], &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out[1]);
    // With the parent's write end closed, the death of the child ends the read loop below at once
    // instead of at the timeout.
    stdout_fd_ = out[0];
    if (rc != 0) {
        // Without a child, stop() must not signal or wait; it then only closes the pipe. The
        // clean-up is done by hand because the destructor does not run when a constructor throws.
        pid_ = -1;
        std::string message = "Cannot start " + executable().string() + ": " + std::strerror(rc);
        stop();
        std::filesystem::remove_all(dir_);
        throw std::runtime_error(message);
    }

    // The first line of its output is the port path.
    std::string line;
    // One deadline for the whole line, so output that arrives in pieces does not extend the wait.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(START_TIMEOUT_MS);
    while (line.find('\n') == std::string::npos) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p = {stdout_fd_, POLLIN, 0};
        // The check for zero or less comes first because poll takes a negative timeout as no
        // limit.
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buffer[256];
        ssize_t n = ::read(stdout_fd_, buffer, sizeof buffer);
        if (n <= 0) break;
        line.append(buffer, static_cast<std::size_t>(n));
    }
    if (line.find('\n') == std::string::npos) {
        // Stopping first means the child has finished writing when its error text is read.
        int status = stop();
        std::string message = "vorlane-board-sim did not start (exit status " + std::to_string(status) +
                              "): " + read_file(error_path);
        std::filesystem::remove_all(dir_);
        throw std::runtime_error(message);
    }
    // Anything that arrived after the newline in the same read is dropped.
    port_ = line.substr(0, line.find('\n'));
}

BoardProcess::~BoardProcess() {
    stop();
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

// Can be called again: with pid_ at -1 and the pipe closed it just returns the stored status,
// which is -1 if no child ever ran.
int BoardProcess::stop() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        int status = 0;
        // It exits at once on SIGTERM; a simulator that hangs is killed after a while.
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        pid_t done = 0;
        // With WNOHANG, waitpid gives 0 while the child still runs, so done stays 0 only when the
        // deadline has passed.
        while ((done = ::waitpid(pid_, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        if (done == 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &status, 0);
        }
        // A child ended by SIGKILL, signal 9, gives 137.
        exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        pid_ = -1;
    }
    if (stdout_fd_ >= 0) {
        ::close(stdout_fd_);
        stdout_fd_ = -1;
    }
    return exit_status_;
}

// A missing trace file gives an empty list.
std::vector<std::string> BoardProcess::trace_lines() const {
    std::vector<std::string> lines;
    std::ifstream in(trace_path_);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}


}  // namespace vorlane_board
