// libFuzzer target for the calibration reader: any byte string must end in a Calibration or in
// one of the library's own errors. Anything else (a crash, a sanitizer report, an escaping
// std::bad_alloc or other exception, a hang caught by -timeout) is a finding.
//
// When a table loads, the answers are checked against what every table must satisfy: a lookup
// inside the range returns an ordinary row within the range, a mode-hop start carries the
// wavelength of the row it was reached from, and every row is contained in its own table.

#include <cstddef>
#include <numeric>
#include <cstdint>
#include <string_view>

#include "vorlanelasers/calibration/calibration_parsing.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/log.h"

using namespace vorlanelasers;

namespace {

void check(bool condition) {
    if (!condition) __builtin_trap();
}

void exercise(const Calibration& c) {
    check(c.size() == c.entries().size() && c.size() > 0);
    check(c.min_wl() <= c.max_wl());
    const double probes[] = {c.min_wl(), c.max_wl(), std::midpoint(c.min_wl(), c.max_wl()), c.entries().front().wavelength,
                             c.entries().back().wavelength};
    for (const double w : probes) {
        check(c.contains(w));
        try {
            const CalibrationEntry& row = c[w];
            check(!row.mode_hop_flag);
            check(c.min_wl() <= row.wavelength && row.wavelength <= c.max_wl());
            const CalibrationEntry& start = c.get_mode_hop_start(w);
            check(start.wavelength == row.wavelength);
        } catch (const NotFoundError&) {
            // Only a table without a single ordinary row has nothing to answer inside its range.
            for (const auto& e : c) check(e.mode_hop_flag);
        }
    }
    check(c.contains(c.entries().back()));
    check(c.direct_access().size() <= c.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // Warnings of malformed inputs would otherwise go to standard error on every run.
    log::set_last_resort_enabled(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        const Calibration c = parse_calibration(text);
        exercise(c);
    } catch (const VorlaneError&) {
        // Malformed input, reported with a typed error: the expected outcome.
    }
    return 0;
}
