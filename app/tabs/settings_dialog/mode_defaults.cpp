#include "tabs/settings_dialog/mode_defaults.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "vorlanelasers/calibration/structs.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/log.h"
#include "vorlanelasers/modes/sweep_mode.h"
#include "vorlanelasers/modes/tune_mode.h"

namespace vl {
namespace {

auto logger() {
    static auto l = vorlanelasers::log::get_logger("vorlane_gui.tabs.settings_dialog.mode_defaults");
    return l;
}

}  // namespace

void use_as_mode_defaults(vorlanelasers::Laser& laser, vorlanelasers::LaserMode mode, double tec_target,
                          double current) {
    using vorlanelasers::LaserMode;
    const std::shared_ptr<const vorlanelasers::Calibration> table = laser.calibration();
    if (!table || mode == LaserMode::MANUAL) return;
    vorlanelasers::TuneSettings tune = table->tune_settings();
    std::optional<vorlanelasers::SweepSettings> sweep = table->sweep_settings();
    vorlanelasers::ModeSetting* setting = &tune;
    if (mode == LaserMode::SWEEP) {
        if (!sweep) return;
        setting = &*sweep;
    }
    if (setting->tec_temp == tec_target && setting->current == current) return;
    setting->tec_temp = tec_target;
    setting->current = current;

    // A serial number that does not match the laser was reported when the table was loaded;
    // the copy leaves it out so that the rebuild does not report it again.
    std::optional<std::string> serial = table->serial_number();
    if (serial && *serial != laser.srn()) serial.reset();

    vorlanelasers::TuneMode* old_tune = laser.tune_mode();
    const std::optional<bool> antihyst = old_tune ? std::optional<bool>(old_tune->antihyst()) : std::nullopt;
    const std::optional<bool> auto_trig = old_tune ? std::optional<bool>(old_tune->autoTrig()) : std::nullopt;
    vorlanelasers::SweepMode* old_sweep = laser.sweep_mode();
    const std::optional<int> count = old_sweep ? std::optional<int>(old_sweep->number_sweeps()) : std::nullopt;

    laser.calibrate(std::make_shared<const vorlanelasers::Calibration>(table->entries(), std::move(tune),
                                                                       std::move(sweep), serial, table->model()));

    if (vorlanelasers::TuneMode* tune_mode = laser.tune_mode()) {
        if (antihyst) tune_mode->set_antihyst(*antihyst);
        if (auto_trig) tune_mode->set_autoTrig(*auto_trig);
    }
    if (vorlanelasers::SweepMode* sweep_mode = laser.sweep_mode(); sweep_mode && count) {
        sweep_mode->set_number_sweeps(*count);
    }
}

void switch_mode(vorlanelasers::Laser& laser, vorlanelasers::LaserMode mode) {
    using vorlanelasers::LaserMode;
    laser.set_mode(mode);
    const std::shared_ptr<const vorlanelasers::Calibration> table = laser.calibration();
    if (!table) return;
    const vorlanelasers::ModeSetting* applied = nullptr;
    const char* name = nullptr;
    if (mode == LaserMode::TUNE) {
        applied = &table->tune_settings();
        name = "Tune";
    } else if (mode == LaserMode::SWEEP && table->sweep_settings()) {
        applied = &*table->sweep_settings();
        name = "Sweep";
    }
    if (applied == nullptr) return;
    VL_INFO(logger(), "{} mode: TEC target {} °C, SOA current {} mA", name,
            vorlanelasers::format_number(applied->tec_temp), vorlanelasers::format_number(applied->current));
}

}  // namespace vl
