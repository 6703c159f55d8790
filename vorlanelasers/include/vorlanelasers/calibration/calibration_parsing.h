#pragma once

#include <filesystem>

#include "vorlanelasers/calibration/structs.h"

namespace vorlanelasers {

// Reads a calibration file. Throws CalibrationError for malformed or incomplete data,
// InvalidArgumentError for numbers that do not parse, a non-whole SWEEP_INTERVAL or an
// unknown TUNE_METHOD; an unreadable
// or missing file raises FileError.
Calibration load_calibration(const std::filesystem::path& path);

}  // namespace vorlanelasers
