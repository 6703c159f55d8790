#pragma once

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "vorlanelasers/calibration/structs.h"

namespace vorlanelasers {

// Largest calibration file read: 1 GiB, far above the largest real table (a few MB), yet a cap
// on the memory a wrong file can take.
inline constexpr std::uintmax_t MAX_CALIBRATION_FILE_SIZE = std::uintmax_t{1} << 30;
// Longest anti-hysteresis pause a file may give, ms. The ramp's pauses let the phase heater
// settle for a few milliseconds per step; a minute is far beyond that.
inline constexpr double MAX_ANTI_HYST_PAUSE_MS = 60000.0;
// Longest whole anti-hysteresis ramp a file may give: the sum of its pauses, ms, as the ramp
// expands its interval list over its steps (anti_hyst_waits). The ramp runs after a tune move
// and holds the program that drives the laser (in the GUI, the window) until it ends, so a
// minute in all is the bound: far beyond any real table, yet a stop is never more than a
// minute away even where nothing interrupts the ramp.
inline constexpr double MAX_ANTI_HYST_TOTAL_MS = 60000.0;

// Reads a calibration file. Throws CalibrationError for malformed or incomplete data,
// InvalidArgumentError for numbers that do not parse, a non-whole SWEEP_INTERVAL or an
// unknown TUNE_METHOD; an unreadable or missing file, a path that is not a regular file (a
// FIFO, a device, a folder) and a file above MAX_CALIBRATION_FILE_SIZE raise FileError, before
// anything but the size limit is read.
//
// Errors in the table end with the row's line (" (line 14)"), errors in the settings block
// with the key and its line (" (key TUNE_TEC_TARGET, line 5)"). Anti-hysteresis pauses below 0
// or above MAX_ANTI_HYST_PAUSE_MS, and pauses that add up to more than MAX_ANTI_HYST_TOTAL_MS
// over the ramp's steps, raise CalibrationError naming ANTI_HYST_INTERVAL and its line. A key
// given twice keeps its last value and is reported at warning level with both lines.
//
// Every number of the file must be finite: "nan", "inf" and values beyond the range of a double
// raise InvalidArgumentError. The anti-hysteresis lists may be written without brackets; such a
// value is read as a list of that one number (and refused here if it is not a number).
Calibration load_calibration(const std::filesystem::path& path);

// The same for the text of a calibration file already in memory (same errors, no FileError).
Calibration parse_calibration(std::string_view text);

}  // namespace vorlanelasers
