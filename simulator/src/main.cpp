// vorlane-board-sim: a virtual laser driver board on a pseudo-terminal.
//
// Prints the port path as the first line of standard output and serves the board until
// SIGINT or SIGTERM. Connect any serial program to that path (or to the --link path).

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <memory>

#include <sys/signalfd.h>

#include <QCommandLineParser>
#include <QCoreApplication>

#include <spdlog/sinks/stdout_sinks.h>

#include "vorlane_board/cycler_table.h"
#include "vorlane_board/pty_server.h"
#include "vorlane_board/virtual_board.h"
#include "vorlanelasers/log.h"

namespace {

// Messages go to standard error because standard output carries the port path. The returned 2
// becomes the exit status.
int fail(const std::string& message) {
    std::cerr << "vorlane-board-sim: " << message << "\n";
    return 2;
}

bool to_int(const QString& text, int& out) {
    bool ok = false;
    // toInt() gives 0 on failure, so out is overwritten even when the text is no number. Callers
    // have to check the result before using it.
    out = text.toInt(&ok);
    return ok;
}

// Removes the symlink at exit, but only the one this process made.
struct LinkGuard {
    std::filesystem::path path;
    ~LinkGuard() {
        // The error_code overloads keep the destructor from throwing, which would end the process
        // during unwinding. An empty path means that no link was made.
        std::error_code ec;
        if (!path.empty() && std::filesystem::is_symlink(path, ec)) std::filesystem::remove(path, ec);
    }
};

}  // namespace

int main(int argc, char* argv[]) {
    // Signals are taken through a descriptor the server watches, never in a handler.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    // Without the block, either signal would end the process by its default action and the link
    // would stay behind. It is set before Qt starts because new threads inherit the mask.
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
    // The descriptor becomes readable when a blocked signal is pending, which is what
    // PtyServer::run() polls for.
    int stop_fd = signalfd(-1, &stop_signals, SFD_CLOEXEC);
    if (stop_fd < 0) return fail("cannot watch for signals");

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("vorlane-board-sim");
    QCommandLineParser parser;
    parser.setApplicationDescription(
        "Serves a virtual Vorlane laser driver board on a pseudo-terminal.\n"
        "The first line of standard output is the port path. Runs until SIGINT or SIGTERM.");
    parser.addHelpOption();
    // Not addVersionOption(): its -v is taken by --verbose.
    const QCommandLineOption version("version", "Displays version information.");
    const QCommandLineOption rate({"r", "rate"}, "Line rate the board starts at (default 57600).", "N", "57600");
    const QCommandLineOption link("link", "Also make the port reachable through a symlink at PATH "
                                          "(removed at exit).", "PATH");
    const QCommandLineOption calibration("calibration", "Load the cycler table from a calibration FILE.", "FILE");
    const QCommandLineOption trace("trace", "Write every line the board understands to FILE "
                                            "(replacing it), flushed per line.", "FILE");
    const QCommandLineOption identity("identity", "Identity text answered to *IDN? (e.g. a foreign device).",
                                      "TEXT");
    const QCommandLineOption serial("serial-number", "Serial number answered to SYST:SRN?.", "TEXT");
    const QCommandLineOption busy("busy-idn", "Answer the first N *IDN? queries with the busy error.", "N");
    const QCommandLineOption busy_code("busy-code", "Error code of the busy replies: E032 (default) or E033.",
                                       "CODE", "E032");
    const QCommandLineOption stop_after("stop-after", "Stop answering (and executing) after N received lines.",
                                        "N");
    const QCommandLineOption silent("silent", "Never answer the command WORD (repeatable).", "WORD");
    const QCommandLineOption garbage("garbage", "Answer the command WORD with non-ASCII bytes (repeatable).",
                                     "WORD");
    const QCommandLineOption verbose({"v", "verbose"}, "Log every exchange to standard error.");
    parser.addOptions({rate, link, calibration, trace, identity, serial, busy, busy_code, stop_after, silent, garbage,
                       verbose, version});
    // Handles --help and unknown options by itself and exits the process in those cases.
    parser.process(app);
    if (parser.isSet(version)) {
        std::cout << "vorlane-board-sim " << VORLANE_VERSION << std::endl;
        return 0;
    }

    vorlane_board::BoardConfig cfg;
    // Any positive rate is accepted here, not only those the board can be switched to by command.
    if (!to_int(parser.value(rate), cfg.baudrate) || cfg.baudrate <= 0) return fail("--rate needs a positive number");
    if (parser.isSet(identity)) cfg.identity = parser.value(identity).toStdString();
    if (parser.isSet(serial)) cfg.serial_number = parser.value(serial).toStdString();
    if (parser.isSet(busy) && (!to_int(parser.value(busy), cfg.faults.busy_idn_count) || cfg.faults.busy_idn_count < 0)) {
        return fail("--busy-idn needs a number >= 0");
    }
    cfg.faults.busy_code = parser.value(busy_code).toStdString();
    if (parser.isSet(stop_after)) {
        int n = 0;
        // Zero is a valid count: the board then answers nothing from the first line on.
        if (!to_int(parser.value(stop_after), n) || n < 0) return fail("--stop-after needs a number >= 0");
        cfg.faults.stop_after_lines = n;
    }
    // The words are compared exactly with the command word, so a query needs its question mark, as
    // in "*IDN?".
    for (const QString& word : parser.values(silent)) cfg.faults.silent_commands.insert(word.toStdString());
    for (const QString& word : parser.values(garbage)) cfg.faults.garbage_commands.insert(word.toStdString());
    if (parser.isSet(trace)) cfg.trace_file = parser.value(trace).toStdString();
    if (parser.isSet(verbose)) {
        cfg.log_traffic = true;
        vorlanelasers::log::add_handler(std::make_shared<spdlog::sinks::stderr_sink_mt>());
        vorlanelasers::log::set_root_level(vorlanelasers::log::Level::debug);
    }

    // An unreadable calibration, an unwritable trace file, a failed pseudo-terminal or a failed
    // link all end up as one message and exit status 2.
    try {
        if (parser.isSet(calibration)) {
            cfg.cycler_table = vorlane_board::load_cycler_table(parser.value(calibration).toStdString());
        }
        auto board = std::make_shared<vorlane_board::VirtualBoard>(cfg);
        vorlane_board::PtyServer server(board);

        // Declared after the server so that it is destroyed first: the link goes away before the
        // port it points to is closed, also when an exception unwinds.
        LinkGuard link_guard;
        if (parser.isSet(link)) {
            std::filesystem::path path = parser.value(link).toStdString();
            std::error_code ec;
            // Only a symlink is replaced, such as one left by a killed run. If a regular file has
            // that name, create_symlink() throws and the file stays.
            if (std::filesystem::is_symlink(path, ec)) std::filesystem::remove(path, ec);
            std::filesystem::create_symlink(server.port(), path);
            // Set only once the link exists, so a failed creation leaves the guard nothing to
            // remove.
            link_guard.path = path;
        }

        // endl flushes, so a program reading this through a pipe gets the path before run()
        // blocks. The link is already in place by then.
        std::cout << server.port() << std::endl;
        server.run(stop_fd);
        return 0;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}
