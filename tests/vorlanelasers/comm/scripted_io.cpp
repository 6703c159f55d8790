/*
 * Plays the serial port and its far end in one thread. A write cuts its bytes into CR LF lines,
 * logs each one and puts the script's answer into the receive buffer at once, so a later read
 * never waits. The Wire is shared, so a test can follow or change the exchange while the link owns
 * the port.
 */
#include "scripted_io.h"

#include <algorithm>

#include "vorlanelasers/exceptions/errors.h"

namespace vltest {

void ScriptedIo::open(int baudrate) {
    wire_->rate = baudrate;
    wire_->events.push_back("open " + std::to_string(baudrate));
    // The rate and the event are recorded before this check, so failed attempts show up in the log
    // too.
    const auto& failing = wire_->failing_open_rates;
    if (std::find(failing.begin(), failing.end(), baudrate) != failing.end()) {
        throw vorlanelasers::SerialLinkError("cannot open at " + std::to_string(baudrate));
    }
    wire_->open = true;
    wire_->rx.clear();
}

void ScriptedIo::close() {
    wire_->events.push_back("close");
    wire_->open = false;
    wire_->rx.clear();
}

void ScriptedIo::write(const std::string& bytes) {
    if (!wire_->open) throw vorlanelasers::SerialLinkError("scripted port is not open");
    // An unfinished command stays here until its CR LF arrives: "AB" then "C\r\n" gives one line,
    // "ABC".
    partial_ += bytes;
    std::size_t end;
    while ((end = partial_.find("\r\n")) != std::string::npos) {
        const std::string line = partial_.substr(0, end);
        partial_.erase(0, end + 2);
        wire_->lines.push_back(line);
        wire_->events.push_back("write " + line);
        if (wire_->trace) {
            std::fprintf(wire_->trace, "%s\n", line.c_str());
            std::fflush(wire_->trace);
        }
        wire_->rx += wire_->answer(line, wire_->rate);
    }
}

std::string ScriptedIo::read_line(std::chrono::milliseconds) {
    ++wire_->reads;
    wire_->events.push_back("read");
    const auto lf = wire_->rx.find('\n');
    const auto n = lf == std::string::npos ? wire_->rx.size() : lf + 1;
    std::string out = wire_->rx.substr(0, n);
    wire_->rx.erase(0, n);
    return out;
}

ScriptedLink::ScriptedLink() {
    link = std::make_unique<vorlanelasers::Communication>("scripted", std::make_unique<ScriptedIo>(wire),
                                                          std::chrono::milliseconds(10));
    wire->lines.clear();
    wire->events.clear();
    wire->reads = 0;
}

}  // namespace vltest
