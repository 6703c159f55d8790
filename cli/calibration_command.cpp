/*
 * Loads one calibration, prints its settings as "key: value" lines, then answers two lookups for
 * each requested wavelength. Results and error messages go to the same stream, so the return
 * status is what tells a caller that something failed. A calibration that cannot be loaded ends
 * the run at once, while a failed lookup is reported in its place and the rest still run.
 */
#include <filesystem>
#include <string>

#include "commands.h"
#include "vorlanelasers/calibration/calibration_parsing.h"
#include "vorlanelasers/calibration/structs.h"
#include "vorlanelasers/format.h"

namespace vorlanectl {

namespace {

using vorlanelasers::format_number;

// Joins the values with single spaces, none at either end; an empty vector gives an empty string,
// so its key is printed with nothing after it.
std::string numbers(const std::vector<double>& values) {
    std::string line;
    for (double v : values) {
        if (!line.empty()) line += ' ';
        line += format_number(v);
    }
    return line;
}

std::string row(const vorlanelasers::CalibrationEntry& entry) {
    return format_number(entry.wavelength) + " " + format_number(entry.cycler_index);
}

}  // namespace

int run_calibration(const std::string& file, const std::vector<std::string>& wavelengths, std::ostream& out) {
    // Optional so that the object can be built inside the try block and still be alive after it.
    std::optional<vorlanelasers::Calibration> loaded;
    try {
        loaded.emplace(vorlanelasers::load_calibration(path_from_utf8(file)));
    } catch (const std::exception& e) {
        out << "error: " << e.what() << '\n';
        return EXIT_SOME_FAILED;
    }
    const vorlanelasers::Calibration& c = *loaded;
    const auto& tune = c.tune_settings();
    out << "model: " << c.model() << '\n'
        << "serial_number: " << c.serial_number().value_or("none") << '\n'
        << "entries: " << c.size() << '\n'
        << "min_wl: " << format_number(c.min_wl()) << '\n'
        << "max_wl: " << format_number(c.max_wl()) << '\n'
        << "precision: " << c.precision() << '\n'
        << "step_size: " << format_number(c.step_size()) << '\n'
        << "method: " << vorlanelasers::to_string(tune.method) << '\n'
        << "anti_hyst_voltages: " << numbers(tune.anti_hyst_voltages) << '\n'
        << "anti_hyst_times: " << numbers(tune.anti_hyst_times) << '\n'
        << "tune_current: " << format_number(tune.current) << '\n'
        << "tune_tec_temp: " << format_number(tune.tec_temp) << '\n';
    // Without sweep settings these three keys are left out altogether, not printed empty.
    if (const auto& sweep = c.sweep_settings()) {
        out << "sweep_current: " << format_number(sweep->current) << '\n'
            << "sweep_tec_temp: " << format_number(sweep->tec_temp) << '\n'
            << "sweep_interval: " << sweep->interval << '\n';
    }

    // Moves only from OK to failed; a later success does not reset it.
    int status = EXIT_ALL_OK;
    for (const std::string& w : wavelengths) {
        // The label is written before parsing and lookup, so an exception from either completes
        // the same line, as in "lookup 1550: error: ...".
        const auto answer = [&](const std::string& what, const auto& lookup) {
            out << what << ' ' << w << ": ";
            try {
                out << row(lookup(vorlanelasers::parse_double(w))) << '\n';
            } catch (const std::exception& e) {
                out << "error: " << e.what() << '\n';
                status = EXIT_SOME_FAILED;
            }
        };
        // The explicit return type keeps this a reference; a deduced one would copy the entry.
        answer("lookup", [&](double wl) -> const vorlanelasers::CalibrationEntry& { return c.lookup(wl); });
        answer("mode_hop_start",
               [&](double wl) -> const vorlanelasers::CalibrationEntry& { return c.get_mode_hop_start(wl); });
    }
    return status;
}

}  // namespace vorlanectl
