#pragma once

// The lines of a statement script. A script file (or standard input redirected from one) is read
// on the caller's thread: its reads never wait, so a signal is seen between two lines. Input that
// can keep the reader waiting (a terminal, a pipe or a FIFO on standard input) is read on a
// thread of its own, so that waiting for the next line ends as soon as SIGINT or SIGTERM is
// recorded. Memory is bounded: one line ahead at most, each line at most MAX_SCRIPT_LINE bytes.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <istream>
#include <memory>
#include <optional>
#include <string>

namespace vorlanectl {

// A script file holds a few hundred statements at most; these bounds leave room for generated
// scripts and stop a wrong file (a device, a log, an image) from filling the memory.
inline constexpr std::uintmax_t MAX_SCRIPT_SIZE = std::uintmax_t{16} << 20;
inline constexpr std::size_t MAX_SCRIPT_LINE = std::size_t{64} << 10;

// Why the file cannot be a script (missing, not a regular file, above MAX_SCRIPT_SIZE), as a
// text naming the file and the reason; nullopt when it can be read. Looked at before the file is
// opened: opening a FIFO blocks until a writer comes.
std::optional<std::string> script_file_problem(const std::filesystem::path& path);

class ScriptLines {
public:
    enum class Status { line, end, interrupted, unreadable };

    // An owned stream is a script file, read on the caller's thread. A borrowed one (standard
    // input) is read on a thread when `can_block` (a terminal or a pipe), else on the caller's
    // thread; it must live until the process ends.
    explicit ScriptLines(std::unique_ptr<std::istream> owned);
    explicit ScriptLines(std::istream& borrowed, bool can_block = true);
    // Does not wait for a reading thread: it may be blocked in a read that only new input or the
    // end of the process ends. It stops reading once its current read returns.
    ~ScriptLines();
    ScriptLines(const ScriptLines&) = delete;
    ScriptLines& operator=(const ScriptLines&) = delete;

    // The next line (without its line end; a CR before the LF is dropped). Waits for it unless a
    // signal is recorded after `signals_seen`, which gives `interrupted`. `unreadable` comes with
    // the reason in `line` (a line above MAX_SCRIPT_LINE, a read error); nothing follows it.
    // `before_waiting`, when given, is called once before the call has to wait for input.
    Status next(std::string& line, std::uint64_t signals_seen, const std::function<void()>& before_waiting = {});

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
    // Set when the lines are read on the caller's thread.
    bool direct_ = false;
    std::size_t line_number_ = 0;
    bool finished_ = false;
};

}  // namespace vorlanectl
