#include "vorlanelasers/calibration/structs.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "vorlanelasers/exceptions/calibration_error.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/log.h"
#include "memory_advice.h"

namespace vorlanelasers {

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::get_logger("vorlanelasers.calibration.structs");
    return instance;
}

// A group of rows sharing one wavelength, as (wavelength, row) pairs sorted by wavelength; the
// order inside a group does not matter to the callers.
std::vector<std::pair<double, std::uint32_t>> sorted_by_wavelength(std::vector<std::pair<double, std::uint32_t>> rows) {
    // Tables are written from the longest wavelength to the shortest, so the common case is a
    // reversal, not a sort.
    const auto wl_less = [](const auto& a, const auto& b) { return a.first < b.first; };
    const auto wl_greater = [](const auto& a, const auto& b) { return a.first > b.first; };
    if (std::is_sorted(rows.begin(), rows.end(), wl_greater)) {
        std::reverse(rows.begin(), rows.end());
    } else if (!std::is_sorted(rows.begin(), rows.end(), wl_less)) {
        std::sort(rows.begin(), rows.end(), wl_less);
    }
    return rows;
}

// True when the wavelength is certainly written with at most `decimals` digits after the point
// in its shortest form: the decimal with that many places nearest to it reads back to it (the
// integer and the power of ten are exact, so the division rounds as reading the text would). A
// false answer only means "ask decimal_places()", which is exact but slower.
bool fits_decimals(double wavelength, int decimals) {
    static constexpr double POW10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    if (decimals < 1 || decimals > 15) return false;
    const double scaled = std::nearbyint(wavelength * POW10[decimals]);
    if (!(std::fabs(scaled) < 9007199254740992.0)) return false;  // 2^53: beyond it integers are not exact
    return scaled / POW10[decimals] == wavelength;
}

}  // namespace

std::string to_string(TuneMethod method) { return method == TuneMethod::CYCLER ? "CYCLER" : "FILE"; }

std::vector<double> anti_hyst_waits(const std::vector<double>& intervals, std::size_t steps) {
    if (intervals.size() == 1) {
        if (steps == 0) return {};
        std::vector<double> waits(steps - 1, intervals.front());
        waits.push_back(0.0);
        return waits;
    }
    std::vector<double> waits(intervals.begin(),
                              intervals.begin() + static_cast<std::ptrdiff_t>(std::min(intervals.size(), steps)));
    if (waits.size() < steps) waits.push_back(0.0);
    return waits;
}

CalibrationEntry::CalibrationEntry(double wavelength_, double phase_section_, double large_ring_, double small_ring_,
                                   double coupler_, std::optional<int> mode_index_value, bool mode_hop_flag_,
                                   int cycler_index_)
    : wavelength(wavelength_),
      phase_section(phase_section_),
      large_ring(large_ring_),
      small_ring(small_ring_),
      coupler(coupler_),
      cycler_index(cycler_index_),
      mode_hop_flag(mode_hop_flag_),
      has_mode_index_(mode_index_value.has_value()),
      mode_index_(0) {
    if (mode_index_value) {
        if (*mode_index_value < MIN_MODE_INDEX || *mode_index_value > MAX_MODE_INDEX) {
            throw InvalidArgumentError("Mode index " + std::to_string(*mode_index_value) + " is out of range");
        }
        mode_index_ = *mode_index_value;
    }
}

#if defined(_WIN32)
// Microsoft's bit-field layout (MSVC, and MinGW by default) gives the one-bit flags a unit of
// their own beside the mode index, so a row takes a word more there.
static_assert(sizeof(CalibrationEntry) <= 56, "a table row is meant to take at most 56 bytes");
#elif defined(__GNUC__) || defined(__clang__)
// The flag, the presence bit and the mode index share one word after the cycler index.
static_assert(sizeof(CalibrationEntry) == 48, "a table row is meant to take 48 bytes");
#endif

// Closest-row index over the direct-access map.
//
// The map's keys are the distinct wavelengths of the ordinary rows. Each key remembers the row
// that first brought it into the map (its place in the map's order) and the last ordinary row
// with that wavelength (the row it answers with). Keys are kept sorted so that a lookup is two
// binary searches; a segment tree over the first-met rows settles distance ties in favour of
// the key met first in the file without walking the tied keys.
struct Calibration::Index {
    std::vector<double> keys;            // ascending, distinct
    std::vector<std::uint32_t> first;    // row that introduced the key (map order)
    std::vector<std::uint32_t> value;    // row the key maps to (the last ordinary row)
    std::vector<std::uint32_t> tree;     // min of `first` over key ranges, 2 * size slots
    std::vector<double> hop_keys;        // ascending, distinct wavelengths of mode-hop rows
    std::vector<std::uint32_t> hop_first;  // first mode-hop row of each of those wavelengths

    // Position (into keys) of the smallest `first` in [lo, hi].
    std::size_t first_met(std::size_t lo, std::size_t hi) const {
        const std::size_t n = keys.size();
        std::uint32_t best_first = UINT32_MAX;
        std::size_t best = lo;
        const auto take = [&](std::size_t slot) {
            const std::uint32_t pos = tree[slot];
            if (first[pos] < best_first) {
                best_first = first[pos];
                best = pos;
            }
        };
        for (std::size_t l = lo + n, r = hi + n + 1; l < r; l >>= 1, r >>= 1) {
            if (l & 1) take(l++);
            if (r & 1) take(--r);
        }
        return best;
    }

    void build_tree() {
        const std::size_t n = keys.size();
        tree.reserve(2 * n);
        detail::advise_huge_pages(tree.data(), tree.capacity() * sizeof(std::uint32_t));
        tree.assign(2 * n, 0);
        for (std::size_t i = 0; i < n; ++i) tree[n + i] = static_cast<std::uint32_t>(i);
        for (std::size_t i = n - 1; i >= 1 && n > 1; --i) {
            const std::uint32_t a = tree[2 * i];
            const std::uint32_t b = tree[2 * i + 1];
            tree[i] = first[a] < first[b] ? a : b;
        }
    }

    // Row answering a lookup of w, which is known to be no key and to lie inside the table's
    // range; `up` is the position of the first key above w.
    std::optional<std::size_t> closest(double w, std::size_t up) const {
        if (keys.empty()) return std::nullopt;
        const bool has_below = up > 0;
        const bool has_above = up < keys.size();
        // |k - w| written as the subtraction that yields it without a sign change; a difference of
        // doubles and its negation round alike, so this is the distance the plain rule compares.
        const double below = has_below ? w - keys[up - 1] : 0.0;
        const double above = has_above ? keys[up] - w : 0.0;
        double d = 0.0;
        if (has_below && has_above) d = std::min(below, above);
        else d = has_below ? below : above;

        // Far from the keys, rounding can give several keys the same distance. Distances grow
        // monotonically away from w, so the tied keys form one run around w; find its ends.
        std::size_t lo = up;
        std::size_t hi = up;  // run is [lo, hi), empty so far
        if (has_below && below == d) {
            lo = up - 1;
            if (lo > 0 && w - keys[lo - 1] == d) {
                lo = static_cast<std::size_t>(
                    std::partition_point(keys.begin(), keys.begin() + static_cast<std::ptrdiff_t>(lo),
                                         [&](double k) { return w - k > d; }) -
                    keys.begin());
            }
        }
        if (has_above && above == d) {
            hi = up + 1;
            if (hi < keys.size() && keys[hi] - w == d) {
                hi = static_cast<std::size_t>(
                    std::partition_point(keys.begin() + static_cast<std::ptrdiff_t>(hi), keys.end(),
                                         [&](double k) { return k - w <= d; }) -
                    keys.begin());
            }
        }
        if (hi - lo == 1) return value[lo];
        return value[first_met(lo, hi - 1)];
    }
};

namespace {

// Appends a row to a run of keys built in ascending order: a wavelength equal to the last key
// joins it (keeping the earliest row as its place and the latest as its answer).
void add_key(std::vector<double>& keys, std::vector<std::uint32_t>& first, std::vector<std::uint32_t>* value,
             double wl, std::uint32_t row) {
    if (!keys.empty() && keys.back() == wl) {
        first.back() = std::min(first.back(), row);
        if (value != nullptr) value->back() = std::max(value->back(), row);
        return;
    }
    keys.push_back(wl);
    first.push_back(row);
    if (value != nullptr) value->push_back(row);
}

}  // namespace

void Calibration::build_index(Index& ix, const std::vector<CalibrationEntry>& entries) {
    const std::size_t n = entries.size();
    ix.keys.reserve(n);
    ix.first.reserve(n);
    ix.value.reserve(n);
    detail::advise_huge_pages(ix.keys.data(), ix.keys.capacity() * sizeof(double));
    detail::advise_huge_pages(ix.first.data(), ix.first.capacity() * sizeof(std::uint32_t));
    detail::advise_huge_pages(ix.value.data(), ix.value.capacity() * sizeof(std::uint32_t));
    bool descending = true;
    for (std::size_t i = 0; i + 1 < n && descending; ++i) descending = entries[i].wavelength >= entries[i + 1].wavelength;

    if (descending) {
        // The usual order, longest wavelength first: walking the rows backwards gives the keys in
        // ascending order directly.
        for (std::size_t i = n; i-- > 0;) {
            const auto row = static_cast<std::uint32_t>(i);
            if (entries[i].mode_hop_flag) add_key(ix.hop_keys, ix.hop_first, nullptr, entries[i].wavelength, row);
            else add_key(ix.keys, ix.first, &ix.value, entries[i].wavelength, row);
        }
    } else {
        std::vector<std::pair<double, std::uint32_t>> ordinary;
        std::vector<std::pair<double, std::uint32_t>> hops;
        ordinary.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            (entries[i].mode_hop_flag ? hops : ordinary).emplace_back(entries[i].wavelength, static_cast<std::uint32_t>(i));
        }
        for (const auto& [wl, row] : sorted_by_wavelength(std::move(ordinary))) add_key(ix.keys, ix.first, &ix.value, wl, row);
        for (const auto& [wl, row] : sorted_by_wavelength(std::move(hops))) add_key(ix.hop_keys, ix.hop_first, nullptr, wl, row);
    }
    // A key keeps the wavelength of the row that introduced it (0.0 and -0.0 are one key).
    for (std::size_t k = 0; k < ix.keys.size(); ++k) ix.keys[k] = entries[ix.first[k]].wavelength;
    ix.build_tree();
}

Calibration::Calibration(std::vector<CalibrationEntry> entries, TuneSettings tune_settings,
                         std::optional<SweepSettings> sweep_settings, std::optional<std::string> serial_number,
                         std::string model)
    : model_(std::move(model)),
      serial_number_(std::move(serial_number)),
      entries_(std::move(entries)),
      tune_settings_(std::move(tune_settings)),
      sweep_settings_(std::move(sweep_settings)) {
    if (entries_.empty()) {
        VL_ERROR(logger(), "Empty calibration received!");
        throw CalibrationError("Empty calibration received!");
    }
    if (entries_.size() > UINT32_MAX / 2) throw CalibrationError("Calibration table too large!");

    // Wavelengths are the keys of every lookup; NaN has no place in an ordering and infinities
    // have no distance, so such a table is refused rather than answering nonsense.
    min_wl_ = entries_.front().wavelength;
    max_wl_ = entries_.front().wavelength;
    precision_ = std::isfinite(min_wl_) ? decimal_places(min_wl_) : 0;
    // One pass over the rows for the range, the display precision and the smallest step.
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        const CalibrationEntry& e = entries_[i];
        if (!std::isfinite(e.wavelength)) {
            const std::string text = "Invalid wavelength " + format_number(e.wavelength) + " in calibration data!";
            VL_ERROR(logger(), "{}", text);
            throw CalibrationError(text);
        }
        min_wl_ = std::min(min_wl_, e.wavelength);
        max_wl_ = std::max(max_wl_, e.wavelength);
        if (!fits_decimals(e.wavelength, precision_)) precision_ = std::max(precision_, decimal_places(e.wavelength));
        if (i >= 1) {
            const double step = entries_[i - 1].wavelength - e.wavelength;
            step_size_ = i == 1 ? step : std::min(step_size_, step);
        }
    }

    // With a single row there is no spacing to measure; a step of 0.0 says the table offers no
    // move, the same as rows that repeat a wavelength.
    if (entries_.size() < 2) {
        VL_WARNING(logger(), "Calibration loaded with less than 2 entries");
        step_size_ = 0.0;
    }

    index_ = std::make_unique<Index>();
    build_index(*index_, entries_);
}

Calibration::~Calibration() = default;

Calibration::Calibration(const Calibration& other)
    : model_(other.model_),
      serial_number_(other.serial_number_),
      entries_(other.entries_),
      min_wl_(other.min_wl_),
      max_wl_(other.max_wl_),
      precision_(other.precision_),
      step_size_(other.step_size_),
      tune_settings_(other.tune_settings_),
      sweep_settings_(other.sweep_settings_),
      index_(other.index_ ? std::make_unique<Index>(*other.index_) : nullptr) {}

Calibration& Calibration::operator=(const Calibration& other) {
    if (this != &other) {
        Calibration copy(other);
        *this = std::move(copy);
    }
    return *this;
}

Calibration::Calibration(Calibration&&) noexcept = default;
Calibration& Calibration::operator=(Calibration&&) noexcept = default;

const CalibrationEntry& Calibration::operator[](double wavelength) const {
    const auto not_found = [&]() {
        const std::string text = format_number(wavelength);
        VL_ERROR(logger(), "Wavelength {} not in calibration table", text);
        return NotFoundError(text);
    };
    if (!index_) throw not_found();  // a moved-from record
    const Index& ix = *index_;
    const auto it = std::lower_bound(ix.keys.begin(), ix.keys.end(), wavelength);
    if (it != ix.keys.end() && *it == wavelength) return entries_[ix.value[static_cast<std::size_t>(it - ix.keys.begin())]];
    // NaN fails both comparisons and so is never inside the range.
    if (!(min_wl_ <= wavelength && wavelength <= max_wl_)) throw not_found();
    // Inside the range but no ordinary row at all (a table made only of mode-hop rows).
    const auto row = ix.closest(wavelength, static_cast<std::size_t>(it - ix.keys.begin()));
    if (!row) throw not_found();
    return entries_[*row];
}

const CalibrationEntry& Calibration::get_mode_hop_start(double wavelength) const {
    const CalibrationEntry& found = (*this)[wavelength];
    const Index& ix = *index_;
    const auto it = std::lower_bound(ix.hop_keys.begin(), ix.hop_keys.end(), found.wavelength);
    if (it != ix.hop_keys.end() && *it == found.wavelength) {
        return entries_[ix.hop_first[static_cast<std::size_t>(it - ix.hop_keys.begin())]];
    }
    return (*this)[found.wavelength];
}

bool Calibration::contains(const CalibrationEntry& entry) const {
    // Rows read from a file sit at their cycler index; look there before walking the table.
    if (entry.cycler_index >= 0 && static_cast<std::size_t>(entry.cycler_index) < entries_.size() &&
        entries_[static_cast<std::size_t>(entry.cycler_index)] == entry) {
        return true;
    }
    return std::find(entries_.begin(), entries_.end(), entry) != entries_.end();
}

bool Calibration::contains(double wavelength) const { return min_wl_ <= wavelength && wavelength <= max_wl_; }

std::vector<std::pair<double, const CalibrationEntry*>> Calibration::direct_access() const {
    std::vector<std::pair<double, const CalibrationEntry*>> out;
    if (!index_) return out;
    const Index& ix = *index_;
    std::vector<std::size_t> order(ix.keys.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return ix.first[a] < ix.first[b]; });
    out.reserve(order.size());
    for (std::size_t k : order) out.emplace_back(ix.keys[k], &entries_[ix.value[k]]);
    return out;
}

}  // namespace vorlanelasers
