/*
 * Checks the lookup rules of a calibration table against a small example file, hand-written tables
 * and random ones. The helper table() builds a Calibration from pairs of wavelength and mode-hop
 * flag and numbers the rows by position, so a test can name the expected row by its cycler index.
 * The two linear functions restate the lookup rules as slow scans, and the random test demands the
 * very same row from the indexed lookup. Out-of-range queries log records, so the tests that make
 * many of them hold a log capture for their whole length.
 */
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_handler.h"
#include "vorlanelasers/calibration/calibration_parsing.h"
#include "vorlanelasers/calibration/defaults.h"
#include "vorlanelasers/exceptions/calibration_error.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/format.h"

using namespace vorlanelasers;
using log::Level;

namespace {

Calibration example() { return load_calibration(std::filesystem::path(VL_EXAMPLES_DIR) / "talven_example.csv"); }

TuneSettings tune_defaults() {
    TuneSettings t;
    t.current = Defaults::TUNE_CURRENT;
    t.tec_temp = Defaults::TUNE_TEC_TEMP;
    t.anti_hyst_voltages = Defaults::TUNE_ANTI_HYST_VOLTAGES;
    t.anti_hyst_times = Defaults::TUNE_ANTI_HYST_TIMES;
    return t;
}

// Rows given as (wavelength, mode-hop flag), in file order.
Calibration table(const std::vector<std::pair<double, bool>>& rows) {
    std::vector<CalibrationEntry> entries;
    int index = 0;
    for (const auto& [wl, hop] : rows) {
        // The heater value 0.1 * index and the cycler index both grow with the position, so two
        // rows of equal wavelength still differ. The mode index is left absent.
        entries.emplace_back(wl, 0.1 * index, 1.0, 2.0, 3.0, std::nullopt, hop, index);
        ++index;
    }
    return Calibration(std::move(entries), tune_defaults(), std::nullopt);
}

// The plain rule: walk the direct-access map in its order (ordinary rows, first-met keys, the
// last row of a key as its value) and keep the first key of smallest distance.
const CalibrationEntry* linear_lookup(const std::vector<CalibrationEntry>& entries, double w) {
    // keys and values run in parallel: position k holds a wavelength and the row that answers for
    // it. Rows 1550.5, 1550.0, 1550.5 give the keys {1550.5, 1550.0} and the rows {2, 1}, because
    // the third row replaces the value but not the place.
    std::vector<double> keys;
    std::vector<const CalibrationEntry*> values;
    for (const auto& e : entries) {
        if (e.mode_hop_flag) continue;
        bool found = false;
        for (std::size_t k = 0; k < keys.size(); ++k) {
            if (keys[k] == e.wavelength) {
                values[k] = &e;
                found = true;
            }
        }
        if (!found) {
            keys.push_back(e.wavelength);
            values.push_back(&e);
        }
    }
    for (std::size_t k = 0; k < keys.size(); ++k) {
        if (keys[k] == w) return values[k];
    }
    // The range spans mode-hop rows too, unlike the keys, so a wavelength can lie inside it while
    // no ordinary row exists. front() needs a non-empty table, which the Calibration constructor
    // guarantees by refusing empty ones.
    double lo = entries.front().wavelength;
    double hi = lo;
    for (const auto& e : entries) {
        lo = std::min(lo, e.wavelength);
        hi = std::max(hi, e.wavelength);
    }
    // Written as a negation so that NaN is refused: both comparisons with NaN are false, and the
    // result is not found.
    if (!(lo <= w && w <= hi) || keys.empty()) return nullptr;
    std::size_t best = 0;
    for (std::size_t k = 1; k < keys.size(); ++k) {
        // The strict comparison keeps the earlier key on a tie: for the keys 1550.5 and 1550.0 and
        // w = 1550.25 both distances are 0.25, and 1550.5 stays.
        if (std::abs(keys[k] - w) < std::abs(keys[best] - w)) best = k;
    }
    return values[best];
}

// Goes through the nearest ordinary wavelength first, then takes the first mode-hop row in file
// order with exactly that wavelength. Without such a row the second lookup hits the key exactly
// and returns the ordinary row again.
const CalibrationEntry* linear_mode_hop_start(const std::vector<CalibrationEntry>& entries, double w) {
    const CalibrationEntry* found = linear_lookup(entries, w);
    if (found == nullptr) return nullptr;
    for (const auto& e : entries) {
        if (e.mode_hop_flag && e.wavelength == found->wavelength) return &e;
    }
    return linear_lookup(entries, found->wavelength);
}

}  // namespace

TEST(CalibrationTable, ExampleLookupsAndModeHopStarts) {
    const Calibration c = example();
    struct Case {
        double wavelength;
        int lookup;
        int hop_start;
    };
    // 1564.992 is 0.002 from 1564.99 and 0.003 from 1564.995, so it answers with row 4, whose mode
    // hop starts at row 2. 1564.9974 and 1564.9976 lie on either side of the midpoint 1564.9975
    // and go to rows 1 and 0.
    for (const Case& k : {Case{1565.0, 0, 0}, Case{1564.995, 1, 1}, Case{1564.99, 4, 2}, Case{1564.992, 4, 2},
                          Case{1564.985, 5, 5}, Case{1564.9974, 1, 1}, Case{1564.9976, 0, 0}}) {
        EXPECT_EQ(c[k.wavelength].cycler_index, k.lookup) << k.wavelength;
        EXPECT_EQ(c.get_mode_hop_start(k.wavelength).cycler_index, k.hop_start) << k.wavelength;
    }
}

TEST(CalibrationTable, OutsideTheRangeIsNotFoundAndTheEndsAreInside) {
    vltest::ScopedCapture quiet;
    const Calibration c = example();
    struct Case {
        double wavelength;
        bool inside;
        const char* text;
    };
    for (const Case& k : {Case{1565.0, true, ""}, Case{1564.985, true, ""}, Case{1565.005, false, "1565.005"},
                          Case{1564.98, false, "1564.98"}, Case{1566.0, false, "1566.0"},
                          Case{std::numeric_limits<double>::quiet_NaN(), false, "nan"},
                          Case{std::numeric_limits<double>::infinity(), false, "inf"}}) {
        EXPECT_EQ(c.contains(k.wavelength), k.inside) << k.wavelength;
        if (k.inside) {
            EXPECT_NO_THROW(c[k.wavelength]);
            continue;
        }
        // The unary plus turns each lambda into a plain function pointer. Two lambdas have
        // different types, and the braced list needs one common type.
        for (const auto& call : {+[](const Calibration& cal, double w) { (void)cal[w]; },
                                 +[](const Calibration& cal, double w) { (void)cal.get_mode_hop_start(w); }}) {
            try {
                call(c, k.wavelength);
                ADD_FAILURE() << "no error for " << k.wavelength;
            } catch (const NotFoundError& e) {
                EXPECT_STREQ(e.what(), k.text);
            }
        }
    }
}

TEST(CalibrationTable, DirectAccessMapKeepsFirstPlaceAndLastOrdinaryRow) {
    const Calibration c = example();
    const auto map = c.direct_access();
    // An assertion, because the loop below indexes expected by the size of the map.
    ASSERT_EQ(map.size(), 4u);
    const std::vector<std::pair<double, int>> expected = {{1565.0, 0}, {1564.995, 1}, {1564.99, 4}, {1564.985, 5}};
    for (std::size_t i = 0; i < map.size(); ++i) {
        EXPECT_EQ(map[i].first, expected[i].first);
        EXPECT_EQ(map[i].second->cycler_index, expected[i].second);
    }

    // A repeated ordinary wavelength answers with its later row but keeps the earlier place,
    // which decides ties: 1550.25 is as far from 1550.0 as from 1550.5.
    const Calibration t = table({{1550.5, false}, {1550.0, false}, {1550.5, false}, {1550.0, true}});
    EXPECT_EQ(t[1550.5].cycler_index, 2);
    EXPECT_EQ(t[1550.25].cycler_index, 2);
    EXPECT_EQ(t[1550.0].cycler_index, 1);  // the mode-hop row is never returned
    const auto tmap = t.direct_access();
    ASSERT_EQ(tmap.size(), 2u);
    EXPECT_EQ(tmap[0].first, 1550.5);
    EXPECT_EQ(tmap[0].second->cycler_index, 2);
}

TEST(CalibrationTable, TiesGoToTheKeyMetFirstInTheFile) {
    EXPECT_EQ(table({{1550.5, false}, {1550.0, false}})[1550.25].wavelength, 1550.5);
    EXPECT_EQ(table({{1550.0, false}, {1550.5, false}})[1550.25].wavelength, 1550.0);
}

TEST(CalibrationTable, ModeHopStartWithoutHopRowsIsTheOrdinaryRow) {
    const Calibration c = table({{1550.5, false}, {1550.0, true}, {1550.0, true}, {1550.0, false}, {1549.5, false}});
    // 1550.1 is nearest to the ordinary row 3 at 1550.0, and row 1 is the first mode-hop row
    // there. 1549.5 has no mode-hop row, so row 4 itself answers.
    EXPECT_EQ(c.get_mode_hop_start(1550.1).cycler_index, 1);
    EXPECT_EQ(c.get_mode_hop_start(1549.6).cycler_index, 4);
}

TEST(CalibrationTable, TableOfOnlyModeHopRowsAnswersNothing) {
    const Calibration c = table({{1550.5, true}, {1550.0, true}});
    // The range check counts mode-hop rows, the lookup does not. So 1550.2 is contained, yet
    // neither it nor the exact wavelength 1550.5 has an answer.
    EXPECT_TRUE(c.contains(1550.2));
    EXPECT_THROW(c[1550.2], NotFoundError);
    EXPECT_THROW(c[1550.5], NotFoundError);
}

TEST(CalibrationTable, PrecisionAndStepSize) {
    struct Case {
        std::vector<double> wavelengths;
        int precision;
        double step;
    };
    // Precision is the largest number of decimals in the rows, and a whole number counts as one
    // decimal. The step is the first wavelength minus the second, so later gaps play no part:
    // 1550.0, 1549.9, 1548.0 gives about 0.1. Expected steps repeat the subtraction, because
    // 1565.0 - 1564.985 in floating point is not the same value as 0.015 and the comparison is
    // exact.
    const std::vector<Case> cases = {
        {{1565.0, 1564.0}, 1, 1.0},
        {{1565.0, 1564.985}, 3, 1565.0 - 1564.985},
        {{1550.5, 1550.25, 1550.0}, 2, 0.25},
        {{1550.0, 1550.5, 1551.0}, 1, -0.5},   // ascending rows give a negative step
        {{1550.0, 1550.0, 1549.0}, 1, 0.0},    // a repeated wavelength gives 0
        {{1550.0, 1549.9, 1548.0}, 1, 1550.0 - 1549.9},
        {{0.00001, 0.0}, 5, 0.00001},
        {{1550.125, 1550.1, 1550.0}, 3, 1550.125 - 1550.1},
        {{1550.0, 0.1 + 0.2}, 17, 1550.0 - (0.1 + 0.2)},
        {{1527.6 + 0.001, 1527.6}, 13, (1527.6 + 0.001) - 1527.6},
    };
    for (const Case& k : cases) {
        std::vector<std::pair<double, bool>> rows;
        for (double w : k.wavelengths) rows.emplace_back(w, false);
        const Calibration c = table(rows);
        EXPECT_EQ(c.precision(), k.precision) << k.wavelengths.back();
        EXPECT_EQ(c.step_size(), k.step) << k.wavelengths.back();
    }
}

TEST(CalibrationTable, SingleRowWarnsAndHasNoStep) {
    vltest::ScopedCapture capture;
    const Calibration c = table({{1550.0, false}});
    EXPECT_EQ(c.step_size(), 0.0);
    EXPECT_EQ(c.min_wl(), 1550.0);
    EXPECT_EQ(c.max_wl(), 1550.0);
    EXPECT_EQ(c[1550.0].cycler_index, 0);
    EXPECT_EQ(capture->messages(Level::warning), (std::vector<std::string>{"Calibration loaded with less than 2 entries"}));
}

TEST(CalibrationTable, ConstructionRefusesEmptyAndNonFiniteTables) {
    try {
        table({});
        FAIL() << "no error";
    } catch (const CalibrationError& e) {
        EXPECT_STREQ(e.what(), "Empty calibration received!");
    }
    for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
        // The bad value sits in the second row, so checking just the first row would not be
        // enough.
        EXPECT_THROW(table({{1550.0, false}, {bad, false}}), CalibrationError) << bad;
    }
}

// A row packs its mode index beside the mode-hop flag: every index in range, and its absence,
// must come back as given without disturbing the flag or the neighbouring cycler index.
TEST(CalibrationEntryRow, ModeIndexAndFlagsComeBackAsGiven) {
    for (const std::optional<int> index : {std::optional<int>{}, std::optional<int>{0}, std::optional<int>{1},
                                           std::optional<int>{-1}, std::optional<int>{CalibrationEntry::MAX_MODE_INDEX},
                                           std::optional<int>{CalibrationEntry::MIN_MODE_INDEX}}) {
        for (const bool hop : {false, true}) {
            // The negative cycler index has its high bits set, so a neighbouring field spilling
            // into it would change the value.
            const CalibrationEntry e(1550.0, 1.0, 2.0, 3.0, 4.0, index, hop, -7);
            EXPECT_EQ(e.mode_index(), index);
            EXPECT_EQ(e.mode_hop_flag, hop);
            EXPECT_EQ(e.cycler_index, -7);
            EXPECT_EQ(e.heater_values(), (std::array<double, 4>{1.0, 2.0, 3.0, 4.0}));
        }
    }
    // An absent mode index and index 0 must stay distinct after packing, or two different rows
    // would compare equal.
    EXPECT_NE(CalibrationEntry(1550.0, 1, 2, 3, 4, std::nullopt, false, 0),
              CalibrationEntry(1550.0, 1, 2, 3, 4, 0, false, 0));
    for (const int bad : {CalibrationEntry::MAX_MODE_INDEX + 1, CalibrationEntry::MIN_MODE_INDEX - 1}) {
        EXPECT_THROW(CalibrationEntry(1550.0, 1, 2, 3, 4, bad, false, 0), InvalidArgumentError) << bad;
    }
}

TEST(CalibrationTable, ContainsEntryIterationAndLength) {
    const Calibration c = example();
    EXPECT_EQ(c.size(), 6u);
    for (const auto& e : c) EXPECT_TRUE(c.contains(e));
    CalibrationEntry changed = c.entries()[2];
    changed.coupler += 0.01;
    EXPECT_FALSE(c.contains(changed));
    // An equal entry is found wherever it sits, not only at its cycler index.
    CalibrationEntry moved = c.entries()[2];
    moved.cycler_index = 7;
    // The cycler index takes part in the comparison, so the changed copy equals no row of the
    // example. In the one-row table it is found at position 0 although its cycler index is 7.
    EXPECT_FALSE(c.contains(moved));
    const Calibration t(std::vector<CalibrationEntry>{moved}, tune_defaults(), std::nullopt);
    EXPECT_TRUE(t.contains(moved));
    std::size_t n = 0;
    for (auto it = c.begin(); it != c.end(); ++it, ++n) EXPECT_EQ(it->cycler_index, static_cast<int>(n));
    EXPECT_EQ(n, c.size());
}

TEST(CalibrationTable, CopiesAndMovesKeepAWorkingIndex) {
    Calibration original = example();
    Calibration copy(original);
    // Starts with rows of its own, so the assignment has to replace an existing index as well as
    // the rows.
    Calibration assigned = table({{1.0, false}, {2.0, false}});
    assigned = original;
    Calibration moved(std::move(original));
    for (const Calibration* c : {&copy, &assigned, &moved}) {
        EXPECT_EQ(c->get_mode_hop_start(1564.992).cycler_index, 2);
        EXPECT_EQ(&(*c)[1564.992], &c->entries()[4]);  // answers point into its own rows
    }
}

// The index must give exactly what the plain rule gives: random tables on a coarse grid make
// repeated wavelengths and exact ties common; mixed magnitudes make rounded distances collide.
TEST(CalibrationTable, IndexedLookupMatchesThePlainRuleOnRandomTables) {
    vltest::ScopedCapture quiet;  // keeps the not-found records off the console
    std::mt19937_64 rng(20261215);
    for (int round = 0; round < 300; ++round) {
        const int kind = round % 3;
        std::uniform_int_distribution<int> size_dist(1, kind == 2 ? 12 : 60);
        const int n = size_dist(rng);
        std::vector<std::pair<double, bool>> rows;
        std::uniform_int_distribution<int> grid(0, 40);
        std::bernoulli_distribution hop(0.25);
        // Seen from 1e17, the keys 1.0 and 2.0 are both 1e17 away after rounding, because
        // neighbouring doubles there are 16 apart. The place in the file must then decide.
        std::vector<double> magnitudes = {1e-300, 1e-20, 3e-20, 1.0, 2.0, 1e16, 1e17, 3e17, 1.7e308};
        for (int i = 0; i < n; ++i) {
            double w = 0.0;
            if (kind == 0) w = 1550.0 + 0.25 * grid(rng);                               // ties and repeats
            else if (kind == 1 && round % 2 == 0) w = 1527.6 + std::uniform_real_distribution<double>(0, 40)(rng);
            else if (kind == 1) w = 1527.6 + grid(rng) * 0.001 + (grid(rng) % 7) * 1e-7;  // few decimals, some more
            else w = magnitudes[static_cast<std::size_t>(grid(rng)) % magnitudes.size()] * (grid(rng) % 2 ? 1 : -1);
            rows.emplace_back(w, hop(rng));
        }
        // Sorting through reverse iterators gives descending order. Pairs compare the flag second,
        // so among equal wavelengths the mode-hop rows come first.
        if (round % 5 == 0) std::sort(rows.rbegin(), rows.rend());  // the usual longest-first order
        const Calibration c = table(rows);
        int precision = 0;
        for (const auto& [w, h] : rows) precision = std::max(precision, decimal_places(w));
        ASSERT_EQ(c.precision(), precision) << "round " << round;

        std::vector<double> queries;
        for (const auto& [w, h] : rows) {
            queries.push_back(w);
            queries.push_back(std::nextafter(w, 1e308));
            queries.push_back(std::nextafter(w, -1e308));
        }
        // Midpoints of adjacent rows can be exact ties on the coarse grid. The sum of two rows at
        // 1.7e308 overflows to infinity, which must be reported as not found.
        for (std::size_t i = 0; i + 1 < rows.size(); ++i) queries.push_back((rows[i].first + rows[i + 1].first) / 2);
        for (int q = 0; q < 40; ++q) {
            // Halved ends keep the width of the interval finite for the widest tables.
            queries.push_back(std::uniform_real_distribution<double>(c.min_wl() / 2, c.max_wl() / 2)(rng) * 2);
            // Steps of 0.125 from 1549.75 to 1554.75 put about half of these queries midway
            // between two grid points.
            if (kind == 0) queries.push_back(1550.0 + 0.125 * grid(rng) - 0.25);
        }
        for (const double w : queries) {
            const CalibrationEntry* expected = linear_lookup(c.entries(), w);
            const CalibrationEntry* expected_hop = linear_mode_hop_start(c.entries(), w);
            if (expected == nullptr) {
                EXPECT_THROW(c[w], NotFoundError) << "round " << round << " w " << w;
                EXPECT_THROW(c.get_mode_hop_start(w), NotFoundError);
                continue;
            }
            // Compares addresses, so an equal row elsewhere in the table does not pass.
            ASSERT_EQ(&c[w], expected) << "round " << round << " w " << w;
            ASSERT_EQ(&c.get_mode_hop_start(w), expected_hop) << "round " << round << " w " << w;
        }
    }
}
