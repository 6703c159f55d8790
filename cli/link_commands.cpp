/*
 * Sends raw commands over a bare link, with no Laser object, and lists the serial ports. Opening
 * the link is the one step that ends the command early; after that a failing command is reported
 * and the next one still runs. A recorded signal stops the loop between commands, and the link is
 * closed either way.
 */
#include <memory>

#include "commands.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/signals.h"

namespace vorlanectl {

int run_ports(std::ostream& out) {
    for (const auto& name : vorlanelasers::list_comports()) out << name << '\n';
    return EXIT_ALL_OK;
}

int run_link(const std::string& port, const std::vector<std::string>& commands, std::ostream& out,
             std::ostream& err) {
    // Counted before the link opens, so a signal recorded during the opening already stops the
    // first command.
    const std::uint64_t signals_at_start = vorlanelasers::signal_count();
    std::unique_ptr<vorlanelasers::Communication> link;
    try {
        link = std::make_unique<vorlanelasers::Communication>(port);
    } catch (const std::exception& e) {
        err << "error: " << e.what() << '\n';
        return EXIT_NOT_STARTED;
    }

    int status = EXIT_ALL_OK;
    for (const auto& command : commands) {
        if (vorlanelasers::signal_recorded_since(signals_at_start)) break;
        try {
            out << link->query(command) << '\n';
        } catch (const std::exception& e) {
            // Goes to `out` in the reply's place, so output lines still match the commands in
            // order.
            out << "error: " << e.what() << '\n';
            status = EXIT_SOME_FAILED;
        }
        line_done(out);
    }
    out.flush();
    const bool interrupted = vorlanelasers::signal_recorded_since(signals_at_start);
    try {
        link->close_connection();
    } catch (const std::exception& e) {
        err << "error: closing the link failed: " << e.what() << '\n';
        status = EXIT_SOME_FAILED;
    }
    // A signal outranks a failed command: SIGINT gives 130 even if `status` is 1.
    return interrupted ? exit_after_signal(err) : status;
}

}  // namespace vorlanectl
