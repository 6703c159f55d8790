#pragma once

// The command set of the remote interface over one laser, and one client's session of it:
// its error queue and its current header path. Runs on the thread that owns the laser.

#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vorlane_remote/scpi_parser.h"

namespace vorlanelasers {
class Laser;
}

namespace vorlane_remote {

// The laser commands act on, or nullptr while none is connected (commands that need one then
// fail with -241 "Hardware missing").
using LaserSource = std::function<vorlanelasers::Laser*()>;

// What *IDN? names besides the laser: the serving program and its version.
struct ProgramIdentity {
    std::string program;
    std::string version;
};

// The error queue: oldest first, at most CAPACITY entries; when full, the newest entry becomes
// -350 "Queue overflow" and later errors are dropped until one is read.
class ErrorQueue {
public:
    static constexpr std::size_t CAPACITY = 16;

    void push(const ScpiError& error);
    // "code,\"text\"" of the oldest entry (removed), or "0,\"No error\"".
    std::string pop();
    void clear() { entries_.clear(); }
    std::size_t size() const { return entries_.size(); }

private:
    std::deque<ScpiError> entries_;
};

// The text of an entry: "-222,\"Data out of range;detail\"" (at most 255 characters inside
// the quotes, inner quotes doubled).
std::string error_text(const ScpiError& error);

// One client's session.
class Session {
public:
    Session(LaserSource laser, ProgramIdentity identity);

    // Runs one unit: its response text, or nullopt when it has none (a command, or a query
    // that failed; the failure is queued).
    std::optional<std::string> execute(const ProgramUnit& unit);
    // Queues an error of the message parser.
    void record(const ScpiError& error) { errors_.push(error); }

    ErrorQueue& errors() { return errors_; }
    // The laser, or ScpiException -241 while none is connected.
    vorlanelasers::Laser& laser();
    bool laser_connected() const;
    const ProgramIdentity& identity() const { return identity_; }

private:
    LaserSource laser_;
    ProgramIdentity identity_;
    ErrorQueue errors_;
    // Nodes of the last header but its leaf: where a relative header is looked up first.
    std::vector<std::string> path_;
};

// One program message being run unit by unit, so a server can return to its event loop
// between two library operations.
class MessageRun {
public:
    MessageRun(Session& session, std::string_view line);

    // Runs the next unit (or queues the parse error once the units before it have run).
    // Returns false when nothing is left.
    bool step();
    bool done() const { return next_ > message_.units.size(); }
    // The reply line: the responses of the queries joined by ";", or nullopt when there is none.
    std::optional<std::string> reply() const;
    // Whether a unit that is a command (not a query, not a common command) has been run,
    // whatever its outcome: a failed command may have applied part of its work.
    bool commanded() const { return commanded_; }

private:
    Session& session_;
    ProgramMessage message_;
    std::size_t next_ = 0;
    std::vector<std::string> responses_;
    bool commanded_ = false;
};

// Runs a whole line at once; its reply line (no terminator) or nullopt.
std::optional<std::string> run_line(Session& session, std::string_view line);

}  // namespace vorlane_remote
