#pragma once

#include <string>

namespace vorlanelasers {
class Laser;
}

namespace vorlanectl {

// The outcome of one statement: the line to print (a value, "ok", or "error: <text>").
struct StatementResult {
    bool ok = true;
    std::string line;
};

// Runs statements on one laser. A statement is a line of words; a word ending in "?" asks for
// a value ("tec target?" and "tec target ?" are the same). Errors of the library become
// "error: <text form>" results; nothing is thrown.
class StatementRunner {
public:
    explicit StatementRunner(vorlanelasers::Laser& laser) : laser_(laser) {}

    StatementResult run(const std::string& statement);

private:
    vorlanelasers::Laser& laser_;
};

}  // namespace vorlanectl
