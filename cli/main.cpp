// vorlanectl: scripting front end of the driver library.
//
//   vorlanectl [-v] ports
//   vorlanectl [-v] --port PORT link CMD [CMD ...]
//   vorlanectl [-v] --port PORT [--calibration FILE] STATEMENT
//   vorlanectl [-v] --port PORT [--calibration FILE] run [SCRIPT]
//   vorlanectl [-v] calibration FILE [W ...]
//   vorlanectl [-v] --port PORT [--calibration FILE] [--listen ADDRESS:PORT] [--allow ADDRESS[/BITS]]... serve
//   vorlanectl --version
//
// --line-buffered (or a terminal on standard output) prints each line at once.
//
// Options come before the command word; everything after it belongs to the command (so a
// negative step such as "step -0.5" is not taken for an option).

#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <cstdio>

#if defined(_WIN32)
#include <io.h>
#include <sys/stat.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <QCommandLineParser>
#include <QCoreApplication>

#include "commands.h"
#include "stderr_handler.h"

namespace {

// Printed to standard output for --help, and to standard error after the message of a usage error.
const char* const USAGE = R"(Usage:
  vorlanectl [-v] ports
  vorlanectl [-v] --port PORT link CMD [CMD ...]
  vorlanectl [-v] --port PORT [--calibration FILE] STATEMENT
  vorlanectl [-v] --port PORT [--calibration FILE] run [SCRIPT]
  vorlanectl [-v] calibration FILE [W ...]
  vorlanectl [-v] --port PORT [--calibration FILE] [--listen ADDRESS:PORT] [--allow ADDRESS[/BITS]]... serve
  vorlanectl --version
Options:
  --port PORT         serial port of the laser
  --calibration FILE  calibrate the laser with FILE right after connecting
  --line-buffered     print each output line at once, also into a pipe or a file
  --listen ADDR:PORT  serve: address and port to listen on (default 127.0.0.1:5025)
  --allow ADDR[/BITS] serve: another computer that may connect (repeatable)
  -v, --verbose       library log records from DEBUG up to standard error
  -h, --help          this text
  --version           program version
Statements and exit codes: see docs/cli.md.
)";

// Callers return this value straight from main, so wrong usage ends with status 2 before any port
// is opened.
int usage_error(const std::string& message) {
    std::cerr << "error: " << message << '\n' << USAGE;
    return vorlanectl::EXIT_NOT_STARTED;
}

// Puts one space between words, whatever spacing the shell saw: {"step", "-0.5"} from index 0
// gives "step -0.5". A `first` at or past the end gives an empty text.
std::string join(const std::vector<std::string>& words, std::size_t first) {
    std::string text;
    for (std::size_t i = first; i < words.size(); ++i) {
        if (i > first) text += ' ';
        text += words[i];
    }
    return text;
}

// Looks at the process's standard output itself, not at std::cout, so a redirection made by the
// shell is seen.
bool output_is_terminal() {
#if defined(_WIN32)
    return _isatty(_fileno(stdout)) != 0;
#else
    return ::isatty(STDOUT_FILENO) != 0;
#endif
}

// A failed fstat counts as "not a regular file". That is the cautious answer: the caller then
// reads standard input on a separate thread, which works for input that blocks and for input that
// does not.
bool input_is_regular_file() {
#if defined(_WIN32)
    struct _stat64 st {};
    return _fstat64(_fileno(stdin), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat st {};
    return ::fstat(STDIN_FILENO, &st) == 0 && S_ISREG(st.st_mode);
#endif
}

}  // namespace

// Parses the options, then picks the command by its first word. The order of the branches matters:
// ports and calibration come before the check for --port because they run without a laser, and
// everything below that check may use *port. A first word that matches no command is taken as the
// start of a laser statement.
int main(int argc, char** argv) {
    // The serial port needs the application object for its event dispatcher.
    QCoreApplication app(argc, argv);

    QCommandLineParser parser;
    // Must be set before parse(). It also means that an option after the command word is an
    // argument: "ports --port X" yields three words and is refused with "ports takes no
    // arguments".
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption verbose({"v", "verbose"}, "Library log records from DEBUG up to standard error.");
    const QCommandLineOption port_option("port", "Serial port of the laser.", "PORT");
    const QCommandLineOption calibration_option("calibration", "Calibration file for the laser.", "FILE");
    const QCommandLineOption line_buffered_option("line-buffered",
                                                  "Print each output line at once, also into a pipe or a file.");
    const QCommandLineOption help({"h", "help"}, "This text.");
    const QCommandLineOption listen_option("listen", "serve: address and port to listen on.", "ADDRESS:PORT");
    const QCommandLineOption allow_option("allow", "serve: another computer that may connect.", "ADDRESS[/BITS]");
    const QCommandLineOption version_option("version", "Program version.");
    parser.addOptions({verbose, port_option, calibration_option, line_buffered_option, help, listen_option,
                       allow_option, version_option});
    // parse() only reports a problem, whereas QCommandLineParser::process() would print its own
    // message and exit. This keeps the usage text and status 2 under this program's control.
    if (!parser.parse(QCoreApplication::arguments())) return usage_error(parser.errorText().toStdString());
    // Help and version are answered before the command word is looked at, so both work without a
    // command or a port.
    if (parser.isSet(help)) {
        std::cout << USAGE;
        return vorlanectl::EXIT_ALL_OK;
    }
    if (parser.isSet(version_option)) {
        std::cout << "vorlanectl " << VORLANE_VERSION << '\n';
        return vorlanectl::EXIT_ALL_OK;
    }
    // Installed before any command runs, so that records from opening the link are shown too.
    if (parser.isSet(verbose)) vorlanectl::install_verbose_logging();
    // A person at a terminal sees each line as it comes; a file or a pipe gets the lines in
    // blocks unless asked otherwise.
    vorlanectl::set_line_buffered(parser.isSet(line_buffered_option) || output_is_terminal());

    std::vector<std::string> words;
    // toStdString() gives UTF-8 on every platform, which is what path_from_utf8 expects for the
    // script and calibration paths.
    for (const QString& word : parser.positionalArguments()) words.push_back(word.toStdString());
    if (words.empty()) return usage_error("no command given");
    // A reference into `words`, so the vector must not change from here on.
    const std::string& command = words.front();
    // Stays empty when the option is absent, which is how the check below tells a missing port
    // from a given one.
    const std::optional<std::string> port =
        parser.isSet(port_option) ? std::optional(parser.value(port_option).toStdString()) : std::nullopt;
    const std::optional<std::string> calibration =
        parser.isSet(calibration_option) ? std::optional(parser.value(calibration_option).toStdString()) : std::nullopt;

    if (command == "ports") {
        if (words.size() != 1) return usage_error("ports takes no arguments");
        return vorlanectl::run_ports(std::cout);
    }
    if (command == "calibration") {
        if (words.size() < 2) return usage_error("calibration needs a FILE");
        // words[1] is the file and the rest are wavelengths: "calibration FILE 780 785" passes
        // {"780", "785"}. With no wavelength the range is empty, which the size check above makes
        // valid.
        return vorlanectl::run_calibration(words[1], {words.begin() + 2, words.end()}, std::cout);
    }
    // Reached by statements as well, so a mistyped command word without --port ends here too, with
    // that word in the message.
    if (!port) return usage_error("--port PORT is needed for '" + command + "'");
    if (command == "link") {
        if (words.size() < 2) return usage_error("link needs at least one CMD");
        // link opens only the communication and builds no Laser, so there is nothing a calibration
        // could be applied to.
        if (calibration) return usage_error("link does not take --calibration");
        return vorlanectl::run_link(*port, {words.begin() + 1, words.end()}, std::cout, std::cerr);
    }
    if (command == "serve") {
        if (words.size() != 1) return usage_error("serve takes no arguments");
        vorlanectl::ServeOptions serve;
        if (parser.isSet(listen_option)) serve.listen = parser.value(listen_option).toStdString();
        // values() returns every occurrence of the repeatable option, while value() would give
        // just one.
        for (const QString& entry : parser.values(allow_option)) serve.allow.push_back(entry.toStdString());
        return vorlanectl::run_serve(*port, calibration, serve, std::cout, std::cerr);
    }
    if (command == "run") {
        if (words.size() > 2) return usage_error("run takes at most one SCRIPT");
        if (words.size() == 1) {
            // Standard input redirected from a file never keeps the reader waiting.
            vorlanectl::ScriptLines script(std::cin, !input_is_regular_file());
            return vorlanectl::run_statements(*port, calibration, script, std::cout, std::cerr);
        }
        const std::filesystem::path path = vorlanectl::path_from_utf8(words[1]);
        // Has to come before the stream is built, because the check is what keeps a FIFO or a
        // folder from being opened.
        if (const auto problem = vorlanectl::script_file_problem(path)) {
            std::cerr << "error: " << *problem << '\n';
            return vorlanectl::EXIT_NOT_STARTED;
        }
        // Binary mode hands over the bytes unchanged on Windows too; read_line drops the CR of a
        // CR LF line end itself.
        auto file = std::make_unique<std::ifstream>(path, std::ios::binary);
        // The check above looks at type and size only, so opening can still fail, for instance
        // when read permission is missing.
        if (!*file) {
            std::cerr << "error: cannot read script '" << words[1] << "'\n";
            return vorlanectl::EXIT_NOT_STARTED;
        }
        // The script takes over the stream and with it the choice to read on this thread, since a
        // regular file does not block as a pipe does.
        vorlanectl::ScriptLines script(std::move(file));
        return vorlanectl::run_statements(*port, calibration, script, std::cout, std::cerr);
    }
    // A single statement runs as a script of one line, so it gets the same connection, signal
    // handling and exit status as a script file. Joining from index 0 keeps the first word, which
    // is part of the statement here.
    vorlanectl::ScriptLines one_statement(std::make_unique<std::istringstream>(join(words, 0)));
    return vorlanectl::run_statements(*port, calibration, one_statement, std::cout, std::cerr);
}
