#include <filesystem>
#include <memory>

#include "commands.h"
#include "statements.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/laser.h"

namespace vorlanectl {

int run_statements(const std::string& port, const std::optional<std::string>& calibration_file,
                   std::istream& script, std::ostream& out, std::ostream& err) {
    std::unique_ptr<vorlanelasers::Laser> laser;
    try {
        std::optional<std::filesystem::path> calibration;
        if (calibration_file) calibration = std::filesystem::path(*calibration_file);
        laser = std::make_unique<vorlanelasers::Laser>(port, calibration);
    } catch (const vorlanelasers::ForeignDeviceError& e) {
        // The link was closed; a wrong device counts as a failure, not as a tool that did not start.
        err << "error: " << e.what() << '\n';
        return EXIT_SOME_FAILED;
    } catch (const std::exception& e) {
        err << "error: " << e.what() << '\n';
        return EXIT_NOT_STARTED;
    }

    StatementRunner runner(*laser);
    int status = EXIT_ALL_OK;
    for (std::string line; std::getline(script, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') continue;
        const StatementResult result = runner.run(line.substr(first));
        out << result.line << '\n';
        out.flush();
        if (!result.ok) status = EXIT_SOME_FAILED;
    }

    try {
        laser->comm().close_connection();
    } catch (const std::exception& e) {
        err << "error: closing the link failed: " << e.what() << '\n';
        status = EXIT_SOME_FAILED;
    }
    return status;
}

}  // namespace vorlanectl
