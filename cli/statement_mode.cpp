#include <filesystem>
#include <memory>

#include "commands.h"
#include "statements.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/signals.h"

namespace vorlanectl {

namespace {
bool line_buffering = false;
}  // namespace

void set_line_buffered(bool on) { line_buffering = on; }
bool line_buffered() { return line_buffering; }

int run_statements(const std::string& port, const std::optional<std::string>& calibration_file, ScriptLines& script,
                   std::ostream& out, std::ostream& err) {
    // Taken before the link exists: a signal that comes while the laser is being built is
    // recorded once the link has installed its handlers, and stops the script before it starts.
    const std::uint64_t signals_at_start = vorlanelasers::signal_count();
    int status = EXIT_ALL_OK;
    const std::unique_ptr<vorlanelasers::Laser> laser = connect_laser(port, calibration_file, err, status);
    if (!laser) return status;

    StatementRunner runner(*laser);
    for (std::string line;;) {
        // Before the script makes us wait for its next line, what was printed goes out: a program
        // on the other end of a pipe may be waiting for a reply before it writes that line.
        const auto got = script.next(line, signals_at_start, [&out] { out.flush(); });
        if (got == ScriptLines::Status::end || got == ScriptLines::Status::interrupted) break;
        if (got == ScriptLines::Status::unreadable) {
            err << "error: " << line << '\n';
            status = EXIT_NOT_STARTED;
            break;
        }
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        const std::string statement = line.substr(first);
        // A "wait" is a pause the reader sees: the lines before it are out first.
        if (statement.compare(0, 4, "wait") == 0) out.flush();
        const StatementResult result = runner.run(statement);
        out << result.line << '\n';
        line_done(out);
        if (!result.ok) status = EXIT_SOME_FAILED;
        if (vorlanelasers::signal_recorded_since(signals_at_start)) break;
    }

    out.flush();
    const bool interrupted = vorlanelasers::signal_recorded_since(signals_at_start);
    try {
        // Runs the close sequence unless the link already ran it on noticing the signal.
        laser->comm().close_connection();
    } catch (const std::exception& e) {
        err << "error: closing the link failed: " << e.what() << '\n';
        if (!interrupted) status = EXIT_SOME_FAILED;
    }
    if (interrupted) return exit_after_signal(err);
    return status;
}

std::unique_ptr<vorlanelasers::Laser> connect_laser(const std::string& port,
                                                    const std::optional<std::string>& calibration_file,
                                                    std::ostream& err, int& status) {
    try {
        std::optional<std::filesystem::path> calibration;
        if (calibration_file) calibration = path_from_utf8(*calibration_file);
        return std::make_unique<vorlanelasers::Laser>(port, calibration);
    } catch (const vorlanelasers::ForeignDeviceError& e) {
        // The link was closed; a wrong device counts as a failure, not as a tool that did not start.
        err << "error: " << e.what() << '\n';
        status = EXIT_SOME_FAILED;
    } catch (const std::exception& e) {
        err << "error: " << e.what() << '\n';
        status = EXIT_NOT_STARTED;
    }
    return nullptr;
}

int exit_after_signal(std::ostream& err) {
    const int signal = vorlanelasers::last_signal();
    err << "vorlanectl: stopped by " << vorlanelasers::signal_name(signal) << "; the link was closed\n";
    err.flush();
    return 128 + signal;
}

}  // namespace vorlanectl
