#include <memory>

#include "commands.h"
#include "vorlanelasers/comm.h"

namespace vorlanectl {

int run_ports(std::ostream& out) {
    for (const auto& name : vorlanelasers::list_comports()) out << name << '\n';
    return EXIT_ALL_OK;
}

int run_link(const std::string& port, const std::vector<std::string>& commands, std::ostream& out,
             std::ostream& err) {
    std::unique_ptr<vorlanelasers::Communication> link;
    try {
        link = std::make_unique<vorlanelasers::Communication>(port);
    } catch (const std::exception& e) {
        err << "error: " << e.what() << '\n';
        return EXIT_NOT_STARTED;
    }

    int status = EXIT_ALL_OK;
    for (const auto& command : commands) {
        try {
            out << link->query(command) << '\n';
        } catch (const std::exception& e) {
            out << "error: " << e.what() << '\n';
            status = EXIT_SOME_FAILED;
        }
        out.flush();
    }
    try {
        link->close_connection();
    } catch (const std::exception& e) {
        err << "error: closing the link failed: " << e.what() << '\n';
        status = EXIT_SOME_FAILED;
    }
    return status;
}

}  // namespace vorlanectl
