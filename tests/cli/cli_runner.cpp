/*
 * Runs the command line program for the tests and collects what it prints. vorlanectl() does one
 * complete run through the shell, with the standard streams redirected to files. A CliSession
 * forks the program and keeps it running, with pipes for input and output and a file for standard
 * error, so a test can exchange lines with it and signal it. The child is reaped once, by finish()
 * or wait_exit(); pid_ is then -1, which tells the destructor not to wait again.
 */
#include "cli_runner.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <fcntl.h>

#include <csignal>

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vorlane_board/board_process.h"

namespace vltest {

namespace {

// A file that cannot be opened reads as an empty string.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The shell knows no escape inside single quotes, so a quote in the text closes the string, adds
// an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string quote(const std::string& arg) {
    std::string q = "'";
    for (char c : arg) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

}  // namespace

CliRun vorlanectl(const std::vector<std::string>& args, const std::string& input) {
    // The process id keeps test programs running in parallel apart. Calls within one process reuse
    // the name, one after the other.
    const auto dir = std::filesystem::temp_directory_path() / ("vorlanectl-test-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The temporary stream closes at the end of this statement, so the input is on disk before the
    // shell opens it.
    std::ofstream(dir / "in") << input;
    std::string command = quote(VORLANECTL_PATH);
    for (const auto& a : args) command += " " + quote(a);
    command += " <" + quote(dir / "in") + " >" + quote(dir / "out") + " 2>" + quote(dir / "err");
    CliRun run;
    const int raw = std::system(command.c_str());
    // Death by a signal is reported the way shells do it: signal 9 gives 137.
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
    run.out = read_file(dir / "out");
    run.err = read_file(dir / "err");
    std::filesystem::remove_all(dir);
    return run;
}

CliSession::CliSession(const std::vector<std::string>& args) {
    int to_child[2];
    int from_child[2];
    if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> argv_text = {VORLANECTL_PATH};
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    // These pointers refer to the strings in argv_text, which must not change from here until
    // execv(). The closing null pointer is required by execv().
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    // Numbers the sessions of this process, so that two open at once write to different files.
    static int sessions = 0;
    err_path_ = (std::filesystem::temp_directory_path() /
                 ("vorlanectl-session-" + std::to_string(::getpid()) + "-" + std::to_string(sessions++) + ".err"))
                    .string();
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(to_child[0], 0);
        ::dup2(from_child[1], 1);
        const int err = ::open(err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(err, 2);
        // The copies on 0, 1 and 2 remain. If the child kept to_child[1], it would hold a write
        // end of its own input and never see the end of it.
        for (int fd : {to_child[0], to_child[1], from_child[0], from_child[1], err}) ::close(fd);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(to_child[0]);
    ::close(from_child[1]);
    in_ = to_child[1];
    out_ = from_child[0];
}

CliSession::~CliSession() {
    if (pid_ > 0) finish();
    if (out_ >= 0) ::close(out_);
    if (in_ >= 0) ::close(in_);
    std::filesystem::remove(err_path_);
}

// Polls every 5 ms and leaves standard input open, unlike finish(), so it suits a child expected
// to end by itself or after signal(). On timeout the child is killed and reaped, and the result is
// -1.
int CliSession::wait_exit(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int raw = 0;
        if (::waitpid(pid_, &raw, WNOHANG) == pid_) {
            pid_ = -1;
            return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
        }
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, &raw, 0);
            pid_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

std::string CliSession::err() const { return read_file(err_path_); }

void CliSession::send_line(const std::string& line) {
    const std::string text = line + "\n";
    [[maybe_unused]] auto n = ::write(in_, text.data(), text.size());
}

// Text after the first line feed stays in buffer_ for the next call. An empty result can be an
// empty line, the end of the output, or 10 seconds without new data.
std::string CliSession::read_line() {
    for (;;) {
        const auto lf = buffer_.find('\n');
        if (lf != std::string::npos) {
            std::string line = buffer_.substr(0, lf);
            buffer_.erase(0, lf + 1);
            return line;
        }
        pollfd fd{out_, POLLIN, 0};
        if (::poll(&fd, 1, 10000) <= 0) return {};
        char chunk[256];
        const auto n = ::read(out_, chunk, sizeof chunk);
        if (n <= 0) return {};
        buffer_.append(chunk, static_cast<std::size_t>(n));
    }
}

void CliSession::signal(int number) { ::kill(pid_, number); }

// Closing the input gives the child end of file, its cue to end; the wait that follows has no time
// limit.
int CliSession::finish() {
    if (in_ >= 0) {
        ::close(in_);
        in_ = -1;
    }
    int raw = 0;
    ::waitpid(pid_, &raw, 0);
    pid_ = -1;
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// Trace lines may still arrive after the program has exited, so this polls for the closing lines.
// After 5 seconds it returns what there is, and the caller's comparison then shows the difference.
std::vector<std::string> trace_after_close(const vorlane_board::BoardProcess& board) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (;;) {
        auto trace = board.trace_lines();
        if (last_lines(trace, CLOSE_SEQUENCE.size()) == CLOSE_SEQUENCE || std::chrono::steady_clock::now() > deadline) {
            return trace;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        const auto end = text.find('\n', start);
        // Without a final line feed `end` is npos, and substr() cuts the oversized length to the
        // rest of the text. "a\n\nb" gives "a", "" and "b", while a trailing line feed adds no
        // empty entry.
        out.push_back(text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}

}  // namespace vltest
