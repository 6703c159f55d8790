#pragma once

#include <filesystem>
#include <string_view>

#include "vorlanelasers/calibration/structs.h"

namespace vorlanelasers {

// Reads a calibration file. Throws CalibrationError for malformed or incomplete data,
// InvalidArgumentError for numbers that do not parse, a non-whole SWEEP_INTERVAL or an
// unknown TUNE_METHOD; an unreadable or missing file raises FileError.
//
// Every number of the file must be finite: "nan", "inf" and values beyond the range of a double
// raise InvalidArgumentError. The anti-hysteresis lists may be written without brackets; such a
// value is read as a list of that one number (and refused here if it is not a number).
Calibration load_calibration(const std::filesystem::path& path);

// The same for the text of a calibration file already in memory (same errors, no FileError).
Calibration parse_calibration(std::string_view text);

}  // namespace vorlanelasers
