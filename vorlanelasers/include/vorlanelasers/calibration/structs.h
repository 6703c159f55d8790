#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vorlanelasers {

enum class TuneMethod { FILE, CYCLER };
// "FILE" / "CYCLER"
std::string to_string(TuneMethod method);

// One table row. A large table holds millions of them, so a row is kept to 48 bytes: the four
// heater values are stored once (heater_values() gives them as one array) and the mode index
// shares a word with the mode-hop flag instead of carrying an optional's flag and padding.
struct CalibrationEntry {
    // Throws InvalidArgumentError for a mode index outside MIN_MODE_INDEX..MAX_MODE_INDEX.
    CalibrationEntry(double wavelength, double phase_section, double large_ring, double small_ring,
                     double coupler, std::optional<int> mode_index, bool mode_hop_flag, int cycler_index);

    // Range of a mode index. A table counts its modes from 1, and even the largest file read
    // (MAX_CALIBRATION_FILE_SIZE) cannot hold more than about 45 million of them.
    static constexpr int MAX_MODE_INDEX = (1 << 29) - 1;
    static constexpr int MIN_MODE_INDEX = -(1 << 29);

    double wavelength;
    double phase_section;
    double large_ring;
    double small_ring;
    double coupler;
    int cycler_index;         // 0-based row position, the cycler's row index
    bool mode_hop_flag : 1;   // row belongs to a mode-hop sequence ("TALVEN" only)

    // "TALVEN" tables only.
    std::optional<int> mode_index() const {
        return has_mode_index_ ? std::optional<int>(mode_index_) : std::nullopt;
    }
    // (phase_section, large_ring, small_ring, coupler)
    std::array<double, 4> heater_values() const { return {phase_section, large_ring, small_ring, coupler}; }

    bool operator==(const CalibrationEntry& other) const = default;

private:
    bool has_mode_index_ : 1;
    int mode_index_ : 30;
};

struct ModeSetting {
    double current;   // diode current, mA
    double tec_temp;  // TEC target, °C
};

struct TuneSettings : ModeSetting {
    std::vector<double> anti_hyst_voltages;  // V², added to the square of the phase voltage
    std::vector<double> anti_hyst_times;     // ms
    TuneMethod method = TuneMethod::FILE;
};

// The pause after each of `steps` anti-hysteresis steps, ms, from an interval list as a
// calibration gives it: a single interval repeats for every step but the last, which waits 0;
// a longer list is taken entry by entry, the step after the last entry waiting 0, and entries
// beyond the steps are never used. A list of two or more entries that is shorter than
// steps - 1 leaves the later steps without a pause (the ramp stops there with an error).
std::vector<double> anti_hyst_waits(const std::vector<double>& intervals, std::size_t steps);

struct SweepSettings : ModeSetting {
    int interval;  // cycler dwell per row, µs
};

// A loaded calibration: built once, then shared read-only (std::shared_ptr<const Calibration>).
class Calibration {
public:
    // Throws CalibrationError "Empty calibration received!" for an empty table, and for a
    // wavelength that is NaN or infinite (it could be neither ordered nor measured against).
    Calibration(std::vector<CalibrationEntry> entries, TuneSettings tune_settings,
                std::optional<SweepSettings> sweep_settings,
                std::optional<std::string> serial_number = std::nullopt,
                std::string model = "KORRIN");
    ~Calibration();
    Calibration(const Calibration&);
    Calibration& operator=(const Calibration&);
    Calibration(Calibration&&) noexcept;
    Calibration& operator=(Calibration&&) noexcept;

    const std::string& model() const { return model_; }
    const std::optional<std::string>& serial_number() const { return serial_number_; }
    const std::vector<CalibrationEntry>& entries() const { return entries_; }
    double min_wl() const { return min_wl_; }
    double max_wl() const { return max_wl_; }
    int precision() const { return precision_; }
    // Smallest wavelength difference between consecutive rows (row minus next row). A table of a
    // single row has no pair to measure and reports 0.0, as a table of repeated wavelengths does.
    double step_size() const { return step_size_; }
    const TuneSettings& tune_settings() const { return tune_settings_; }
    const std::optional<SweepSettings>& sweep_settings() const { return sweep_settings_; }

    // Closest ordinary row to the wavelength: exact key first, then smallest distance, ties to
    // the key met first in the file. Throws NotFoundError (text: the wavelength) outside
    // [min_wl, max_wl]. O(log n).
    const CalibrationEntry& operator[](double wavelength) const;
    const CalibrationEntry& lookup(double wavelength) const { return (*this)[wavelength]; }
    // Row at which a move to the wavelength through a mode-hop sequence begins.
    const CalibrationEntry& get_mode_hop_start(double wavelength) const;

    bool contains(const CalibrationEntry& entry) const;
    bool contains(double wavelength) const;  // min_wl <= wavelength <= max_wl

    std::size_t size() const { return entries_.size(); }
    std::vector<CalibrationEntry>::const_iterator begin() const { return entries_.begin(); }
    std::vector<CalibrationEntry>::const_iterator end() const { return entries_.end(); }

    // The direct-access map's keys in map order (first-met order), with the entry each maps to.
    std::vector<std::pair<double, const CalibrationEntry*>> direct_access() const;

private:
    struct Index;
    static void build_index(Index& index, const std::vector<CalibrationEntry>& entries);

    std::string model_;
    std::optional<std::string> serial_number_;
    std::vector<CalibrationEntry> entries_;
    double min_wl_ = 0.0;
    double max_wl_ = 0.0;
    int precision_ = 0;
    double step_size_ = 0.0;
    TuneSettings tune_settings_;
    std::optional<SweepSettings> sweep_settings_;
    std::unique_ptr<Index> index_;
};

}  // namespace vorlanelasers
