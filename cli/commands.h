#pragma once

#include <filesystem>
#include <istream>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "script_lines.h"

namespace vorlanelasers {
class Laser;
}

namespace vorlanectl {

// A path given on the command line or in a script (UTF-8 text) as a file-system path, also
// where the platform's own path encoding is not UTF-8 (Windows).
inline std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

// Output lines are pushed out one by one (flushed) when line buffering is on: standard output
// is a terminal, or --line-buffered asked for it. Otherwise they stay in the stream's buffer
// until it fills, the program is about to wait (for the next script line, a "wait" statement,
// the close sequence) or ends, so a long script to a file or a pipe costs no write per line.
void set_line_buffered(bool on);
bool line_buffered();
// Ends an output line's turn: flushes when line buffering is on.
inline void line_done(std::ostream& out) {
    if (line_buffered()) out.flush();
}

// Exit status of every command.
inline constexpr int EXIT_ALL_OK = 0;
inline constexpr int EXIT_SOME_FAILED = 1;
// Nothing could run: no link or laser, unreadable script, wrong usage.
inline constexpr int EXIT_NOT_STARTED = 2;

// `ports`: one port name per line.
int run_ports(std::ostream& out);

// `link CMD...`: opens the link only (no identity check), sends each command through the
// link's query and prints each reply value on its own line, then closes the link.
int run_link(const std::string& port, const std::vector<std::string>& commands, std::ostream& out,
             std::ostream& err);

// Builds the Laser on `port` (calibrated when a file is given) as every laser command does.
// On failure writes "error: ..." on `err`, sets `status` (EXIT_SOME_FAILED for a device that
// is not a Vorlane laser, whose link was closed; EXIT_NOT_STARTED otherwise) and returns null.
std::unique_ptr<vorlanelasers::Laser> connect_laser(const std::string& port,
                                                    const std::optional<std::string>& calibration_file,
                                                    std::ostream& err, int& status);

// Statement mode: builds one Laser (calibrated when a file is given), runs each statement
// read from `script` (one per line; blank lines and "#" comments skipped), closes the link.
// SIGINT or SIGTERM stops the script at once (waits included): the link is closed and the
// status is 128 + the signal's number.
int run_statements(const std::string& port, const std::optional<std::string>& calibration_file, ScriptLines& script,
                   std::ostream& out, std::ostream& err);

// After SIGINT/SIGTERM stopped a command: one line naming the signal on `err`; returns the
// exit status, 128 + the signal's number (130, 143).
int exit_after_signal(std::ostream& err);

// `serve`: where to listen ("ADDRESS:PORT"; 127.0.0.1:5025 when not given) and which other
// computers may connect ("ADDRESS" or "ADDRESS/BITS"; loopback clients always may).
struct ServeOptions {
    std::optional<std::string> listen;
    std::vector<std::string> allow;
};

// `serve`: builds one Laser as statement mode does, answers remote-control clients on the
// current thread's event loop until SIGINT or SIGTERM, then closes the link with its close
// sequence. Prints "listening on ADDRESS:PORT" once listening; clients coming and going on
// `err`. Status 0 after an orderly stop.
int run_serve(const std::string& port, const std::optional<std::string>& calibration_file, const ServeOptions& options,
              std::ostream& out, std::ostream& err);

// `calibration FILE [W...]`: the calibration's summary and, per wavelength, its table rows.
int run_calibration(const std::string& file, const std::vector<std::string>& wavelengths, std::ostream& out);

}  // namespace vorlanectl
