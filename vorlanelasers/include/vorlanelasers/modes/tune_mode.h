#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "vorlanelasers/calibration/structs.h"
#include "vorlanelasers/laser_components/heaters/phase_section.h"
#include "vorlanelasers/modes/calibrated.h"

namespace vorlanelasers {

// Sets the laser to wavelengths of its calibration table: either by preloading the row's
// four heater values ("DRV:DP" ..., "DRV:U", method FILE) or by having the cycler load the
// row by index ("DRV:CYC:LOAD", method CYCLER).
class TuneMode : public CalibratedMode {
public:
    // Takes a copy of the phase section's present anti-hysteresis ramp. Throws
    // CalibrationError "Invalid tune Method" for a method it does not know.
    TuneMode(LaserContext& laser, std::shared_ptr<const Calibration> calibration);

    // TEC target, then diode current, from the tune settings. The wavelength is not touched.
    void apply_defaults() override;
    LaserMode mode() const override { return LaserMode::TUNE; }
    // The TEC target (°C) and diode current (mA) apply_defaults sends: the table's until an
    // operator's saved values take their place (until another table is loaded). Sends nothing.
    double default_tec_target() const { return tec_temp_; }
    double default_current() const { return current_; }
    void set_default_levels(double tec_target, double current) {
        tec_temp_ = tec_target;
        current_ = current;
    }

    // The table wavelength last applied (the minimum until the first move; not sent).
    double wavelength() const { return wavelength_; }
    double get_wl() override { return wavelength_; }
    // Applies the closest ordinary row. Throws InvalidArgumentError outside
    // [min_wavelength, max_wavelength] before anything is sent.
    void set_wavelength(double wavelength);
    // Moves by delta; a step too small to reach another row goes to the neighbouring
    // ordinary row (longer for delta > 0, shorter otherwise). At the shortest row a delta of
    // 0 has no shorter row to go to and stays there. Returns the new wavelength.
    double set_wl_relative(double delta);

    // Whether moves run the anti-hysteresis ramp. Changing it sends nothing.
    bool antihyst() const { return anti_hyst_enabled_; }
    void set_antihyst(bool enabled) { anti_hyst_enabled_ = enabled; }
    void toggle_antihyst(std::optional<bool> state = std::nullopt);
    // The ramp this mode runs after a move (a copy of the phase section's at construction);
    // the Tune tab runs it on the operator's request.
    const AntiHystProcedure& antihyst_procedure() const { return anti_hyst_; }

    const std::shared_ptr<const Calibration>& calibration() const { return calibration_; }

private:
    double change_by_file(double wavelength);
    double change_by_cycler(double wavelength);

    std::shared_ptr<const Calibration> calibration_;
    double tec_temp_;
    double current_;
    TuneMethod method_;
    bool anti_hyst_enabled_ = true;
    double wavelength_;
    AntiHystProcedure anti_hyst_;
    // Wavelengths of the ordinary rows, ascending and unique, for the neighbour search.
    std::vector<double> ordinary_wavelengths_;
};

}  // namespace vorlanelasers
