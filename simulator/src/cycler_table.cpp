/*
 * Copies a parsed calibration into the row list that the virtual board's cycler steps through,
 * either from a calibration already in memory or straight from its file.
 */
#include "vorlane_board/cycler_table.h"

#include "vorlanelasers/calibration/calibration_parsing.h"
#include "vorlanelasers/calibration/structs.h"

namespace vorlane_board {

std::vector<CyclerRow> cycler_table_from(const vorlanelasers::Calibration& calibration) {
    std::vector<CyclerRow> rows;
    rows.reserve(calibration.entries().size());
    for (const auto& e : calibration.entries()) {
        // Rows keep the order of the entries, because the board addresses them by index.
        rows.push_back(CyclerRow{e.phase_section, e.large_ring, e.small_ring, e.coupler, e.wavelength});
    }
    return rows;
}

std::vector<CyclerRow> load_cycler_table(const std::filesystem::path& calibration_file) {
    return cycler_table_from(vorlanelasers::load_calibration(calibration_file));
}

}  // namespace vorlane_board
