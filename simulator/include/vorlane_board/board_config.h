#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vorlane_board {

// One row of the cycler's table, in the column order of a calibration table.
struct CyclerRow {
    double phase_section = 0.0;  // column 0, heater channel 0
    double large_ring = 0.0;     // column 1, heater channel 2
    double small_ring = 0.0;     // column 2, heater channel 1
    double coupler = 0.0;        // column 3, heater channel 3
    double wavelength = 0.0;     // column 4, nm

    bool operator==(const CyclerRow&) const = default;
};

// Limits and unit of one heater channel as the board reports them.
struct HeaterLimits {
    double min = 0.0;
    double max = 0.0;
    std::string unit;
};

// Misbehaviour the board can be told to show, for testing how the host copes.
struct BoardFaults {
    // The first busy_idn_count "*IDN?" queries are answered with the error busy_code
    // ("E032": "busy", "E033": "not ready"; another code gets "busy").
    int busy_idn_count = 0;
    std::string busy_code = "E032";
    // After this many received lines the board neither executes nor answers anything.
    std::optional<int> stop_after_lines;
    // Command words the board executes but never answers.
    std::set<std::string> silent_commands;
    // Command words the board executes but answers with bytes that are not ASCII.
    std::set<std::string> garbage_commands;
};

using BoardClock = std::function<std::chrono::steady_clock::time_point()>;

// Start-up state of a VirtualBoard. The defaults describe a healthy board fresh from power-on.
struct BoardConfig {
    // Line rate the board listens at after power-on.
    int baudrate = 57600;
    // "*IDN?" reply; the host accepts any text containing "Vorlane".
    std::string identity = "Vorlane Lasers,VL-DRV-4,VB000001,1.0.0";
    std::string serial_number = "VB000001";

    // TEC: target limits, start target and start measured temperature (°C); the measured
    // temperature approaches the target exponentially with this time constant (0: at once).
    double tec_min = 15.0;
    double tec_max = 35.0;
    double tec_target = 25.0;
    double tec_temperature = 23.0;
    std::chrono::milliseconds tec_time_constant{2000};
    double tec_current_limit = 1.5;  // A

    // Diode (SOA) current limit, mA.
    double diode_max = 300.0;

    // Heater channels 0..3: phase section, small ring, large ring, tunable coupler.
    std::array<HeaterLimits, 4> heaters = {HeaterLimits{0.0, 8.0, "V"}, HeaterLimits{0.0, 40.0, "mW"},
                                           HeaterLimits{0.0, 40.0, "mW"}, HeaterLimits{0.0, 30.0, "mW"}};

    // The cycler's table, row for row as in the laser's calibration file. Empty: no table loaded.
    std::vector<CyclerRow> cycler_table;
    // Dwell per row, µs.
    int cycler_interval = 100;

    BoardFaults faults;

    // Every line the board understood is appended to this file, flushed per line. Empty: no file.
    std::filesystem::path trace_file;

    // Log every exchange at DEBUG under "vorlane_board.virtual_board". Off by default, so the
    // board's records do not mix with the host's in tests that capture the log.
    bool log_traffic = false;

    // Time source for the TEC drift and the cycler; tests may substitute a manual clock.
    BoardClock clock;
};

}  // namespace vorlane_board
