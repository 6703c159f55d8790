/*
 * Checks script files and hands out their lines one at a time, with two ways of reading behind one
 * call. In direct mode next() reads the stream itself. Otherwise a detached thread fills a small
 * queue and next() takes from it, both under one mutex and one condition variable. The state they
 * share is held by shared_ptr, so the thread can outlive the object that started it.
 */
#include "script_lines.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#include "vorlanelasers/signals.h"

namespace vorlanectl {

namespace {

// u8string() gives char8_t text in C++20, which does not convert to std::string, so the bytes are
// copied over one by one.
std::string path_text(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

}  // namespace

std::optional<std::string> script_file_problem(const std::filesystem::path& path) {
    const std::string name = "cannot read script '" + path_text(path) + "': ";
    std::error_code ec;
    // The error_code overloads report failures as text instead of throwing. status() follows
    // symbolic links, so a link to a regular file is accepted.
    const auto status = std::filesystem::status(path, ec);
    if (ec) return name + ec.message();
    if (std::filesystem::is_directory(status)) return name + "it is a folder";
    if (!std::filesystem::is_regular_file(status)) return name + "it is not a regular file";
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) return name + ec.message();
    // A file of exactly 16 MiB passes. The shift turns the byte limit back into MiB for the
    // message: 16777216 >> 20 is 16.
    if (size > MAX_SCRIPT_SIZE) return name + "it is larger than " + std::to_string(MAX_SCRIPT_SIZE >> 20) + " MiB";
    return std::nullopt;
}

struct ScriptLines::Shared {
    std::unique_ptr<std::istream> owned;
    std::istream* in = nullptr;
    std::mutex mutex;
    std::condition_variable changed;
    // Lines read and not yet taken, each with its status; at most two, so the reader runs at
    // most one line ahead of the statements.
    std::deque<std::pair<Status, std::string>> ready;
    bool stop = false;

    // One line of at most MAX_SCRIPT_LINE bytes.
    std::pair<Status, std::string> read_line(std::size_t number) {
        std::string line;
        std::streambuf& buffer = *in->rdbuf();
        for (;;) {
            const auto c = buffer.sbumpc();
            if (c == std::char_traits<char>::eof()) {
                // A last line without a line end still counts as a line; the next call then finds
                // nothing and gives `end`.
                return {line.empty() ? Status::end : Status::line, std::move(line)};
            }
            if (c == '\n') break;
            // Tested before the byte is added, so 65536 bytes followed by LF pass and one more
            // byte fails. The rest of the long line stays unread, which is why callers must not
            // read on after `unreadable`.
            if (line.size() == MAX_SCRIPT_LINE) {
                return {Status::unreadable, "script line " + std::to_string(number) + " is longer than " +
                                                std::to_string(MAX_SCRIPT_LINE) + " bytes"};
            }
            line.push_back(std::char_traits<char>::to_char_type(c));
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return {Status::line, std::move(line)};
    }

    void run() {
        for (std::size_t number = 1;; ++number) {
            // Read without holding the mutex: this may block for as long as the input does, and
            // next() and the destructor need the lock meanwhile.
            auto item = read_line(number);
            const bool last = item.first != Status::line;
            std::unique_lock lock(mutex);
            changed.wait(lock, [&] { return stop || ready.size() < 2; });
            if (stop) return;
            ready.push_back(std::move(item));
            changed.notify_all();
            if (last) return;
        }
    }
};

ScriptLines::ScriptLines(std::unique_ptr<std::istream> owned) : shared_(std::make_shared<Shared>()), direct_(true) {
    shared_->owned = std::move(owned);
    shared_->in = shared_->owned.get();
}

ScriptLines::ScriptLines(std::istream& borrowed, bool can_block)
    : shared_(std::make_shared<Shared>()), direct_(!can_block) {
    shared_->in = &borrowed;
    // The lambda holds its own shared_ptr, which keeps the queue and mutex alive if the object
    // goes first.
    if (!direct_) std::thread([shared = shared_] { shared->run(); }).detach();
}

ScriptLines::~ScriptLines() {
    std::lock_guard lock(shared_->mutex);
    shared_->stop = true;
    // Wakes a reader that is waiting for room in the queue, so that it sees `stop` and returns.
    shared_->changed.notify_all();
}

ScriptLines::Status ScriptLines::next(std::string& line, std::uint64_t signals_seen,
                                      const std::function<void()>& before_waiting) {
    if (direct_) {
        // A file: the read returns at once, and a signal is seen before the line is used.
        if (vorlanelasers::signal_recorded_since(signals_seen)) return Status::interrupted;
        if (finished_) return Status::end;
        auto [status, text] = shared_->read_line(++line_number_);
        finished_ = status != Status::line;
        line = std::move(text);
        return status;
    }
    std::unique_lock lock(shared_->mutex);
    if (shared_->ready.empty() && before_waiting) {
        // Unlocked during the callback so the reader can queue a line meanwhile; the loop below
        // looks at the queue again afterwards.
        lock.unlock();
        before_waiting();
        lock.lock();
    }
    // The signal handler cannot wake this wait, so it looks at the signal counter every 10 ms.
    while (shared_->ready.empty()) {
        if (vorlanelasers::signal_recorded_since(signals_seen)) return Status::interrupted;
        shared_->changed.wait_for(lock, std::chrono::milliseconds(10));
    }
    // A signal wins over a line that is already queued, so no further statement starts after it.
    if (vorlanelasers::signal_recorded_since(signals_seen)) return Status::interrupted;
    auto [status, text] = std::move(shared_->ready.front());
    shared_->ready.pop_front();
    shared_->changed.notify_all();
    line = std::move(text);
    return status;
}

}  // namespace vorlanectl
