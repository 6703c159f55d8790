#pragma once

#include <filesystem>
#include <vector>

#include "vorlane_board/board_config.h"

namespace vorlanelasers {
class Calibration;
}

namespace vorlane_board {

// The cycler table matching a calibration: its entries row for row, in file order, so the
// board's row indices are the calibration's cycler indices.
std::vector<CyclerRow> cycler_table_from(const vorlanelasers::Calibration& calibration);

// Reads a calibration file with the driver library's loader and returns its cycler table.
// Throws what the loader throws (CalibrationError, InvalidArgumentError, FileError).
std::vector<CyclerRow> load_cycler_table(const std::filesystem::path& calibration_file);

}  // namespace vorlane_board
