// Prints the library's version and, given a calibration file, its model and wavelength range.
// Opens no port: it only shows that the installed headers, library and package work.
#include <exception>
#include <iostream>

#include <vorlanelasers/calibration/calibration_parsing.h>
#include <vorlanelasers/format.h>
#include <vorlanelasers/version.h>

int main(int argc, char** argv) {
    std::cout << "vorlanelasers " << vorlanelasers::version() << "\n";
    if (argc < 2) return 0;
    try {
        const vorlanelasers::Calibration calibration = vorlanelasers::load_calibration(argv[1]);
        std::cout << calibration.model() << " " << vorlanelasers::format_number(calibration.min_wl())
                  << " to " << vorlanelasers::format_number(calibration.max_wl()) << " nm, "
                  << calibration.size() << " rows\n";
    } catch (const std::exception& error) {
        std::cerr << error.what() << "\n";
        return 1;
    }
    return 0;
}
