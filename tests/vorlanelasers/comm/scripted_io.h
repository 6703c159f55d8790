#pragma once

// A SerialIo whose far end is a script: each line written gets the bytes that `answer`
// returns for it, appended to a receive buffer that read_line hands out (up to LF, or all of
// it at the "time-out"). Reopening the port empties the buffer, as a real reopen does.
// Everything that happens is kept in a Wire shared with the test.

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vorlanelasers/comm.h"

namespace vltest {

struct Wire {
    // Reply bytes for one written line (CR LF removed) while the port runs at `rate`.
    std::function<std::string(const std::string& line, int rate)> answer = [](const std::string&, int) {
        return std::string("0\r\n");
    };
    // Rates at which open() fails with a SerialLinkError.
    std::vector<int> failing_open_rates;

    std::vector<std::string> lines;   // every line written, CR LF removed
    std::vector<std::string> events;  // "open 57600", "close", "write <line>", "read", "discard", "drain"
    std::string rx;
    bool open = false;
    int rate = 0;
    int reads = 0;
    // When set, every written line is also appended here (visible after the process ends).
    std::FILE* trace = nullptr;
    // The handler the link gave the port for a device that is gone; call report_lost() to use it.
    vorlanelasers::SerialIo::LostHandler lost_handler;

    // What a real port does when the device disappears: release itself, then tell the link.
    void report_lost(const std::string& reason) {
        open = false;
        events.push_back("lost");
        if (lost_handler) lost_handler(reason);
    }

    // Lines written since the given index.
    std::vector<std::string> lines_since(std::size_t first) const {
        return {lines.begin() + static_cast<std::ptrdiff_t>(std::min(first, lines.size())), lines.end()};
    }
};

class ScriptedIo : public vorlanelasers::SerialIo {
public:
    explicit ScriptedIo(std::shared_ptr<Wire> wire) : wire_(std::move(wire)) {}

    void open(int baudrate) override;
    void close() override;
    bool is_open() const override { return wire_->open; }
    int baudrate() const override { return wire_->rate; }
    void write(const std::string& bytes) override;
    std::string read_line(std::chrono::milliseconds timeout) override;
    void discard_input() override {
        wire_->events.push_back("discard");
        wire_->rx.clear();
    }
    void drain() override { wire_->events.push_back("drain"); }
    void set_lost_handler(LostHandler handler) override { wire_->lost_handler = std::move(handler); }

private:
    std::shared_ptr<Wire> wire_;
    std::string partial_;
};

// A link opened on a script that accepts the handshake; the wire is cleared afterwards.
struct ScriptedLink {
    std::shared_ptr<Wire> wire = std::make_shared<Wire>();
    std::unique_ptr<vorlanelasers::Communication> link;

    ScriptedLink();
};

}  // namespace vltest
