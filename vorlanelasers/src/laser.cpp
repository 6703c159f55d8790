/*
 * Ties one link to the components and operating modes of a laser. Construction checks the identity
 * reply, builds the components and manual mode, and applies a calibration if one is given; tune
 * and sweep mode are built only by calibrate(). All state sits in Impl, where the current mode is
 * a shared pointer to a mode object. Every set_mode overload ends in switch_mode, which checks the
 * target before it changes anything, while manual(), tune() and sweep() throw unless their kind of
 * mode is current.
 */
#include "vorlanelasers/laser.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>
#include <utility>

#include "vorlanelasers/calibration/calibration_parsing.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/exceptions/mode_error.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/laser_components/diode.h"
#include "vorlanelasers/laser_components/heaters/phase_section.h"
#include "vorlanelasers/laser_components/tec.h"
#include "vorlanelasers/log.h"
#include "vorlanelasers/modes/manual_mode.h"
#include "vorlanelasers/modes/sweep_mode.h"
#include "vorlanelasers/modes/tune_mode.h"

namespace vorlanelasers {

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::get_logger("vorlanelasers.laser");
    return instance;
}

// The text must be lower case: it is compared with lowered input, so an entry with a capital could
// never match.
struct ModeAlias {
    std::string_view text;
    LaserMode mode;
};

// Names the operator may type for a mode, compared after lowering.
constexpr std::array<ModeAlias, 14> MODE_ALIASES = {{
    {"manual", LaserMode::MANUAL},
    {"manuel", LaserMode::MANUAL},
    {"manua", LaserMode::MANUAL},
    {"man", LaserMode::MANUAL},
    {"tune", LaserMode::TUNE},
    {"steadi", LaserMode::TUNE},
    {"stead", LaserMode::TUNE},
    {"ste", LaserMode::TUNE},
    {"sweep", LaserMode::SWEEP},
    {"swep", LaserMode::SWEEP},
    {"swp", LaserMode::SWEEP},
    {"sweap", LaserMode::SWEEP},
    {"sweepin", LaserMode::SWEEP},
    {"sweeping", LaserMode::SWEEP},
}};

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

[[noreturn]] void raise_invalid(const std::string& message) {
    VL_ERROR(logger(), "{}", message);
    throw InvalidArgumentError(message);
}

}  // namespace

struct Laser::Impl {
    // Declared first so that it is destroyed last: every component and mode talks through it.
    std::unique_ptr<Communication> comm;
    std::unique_ptr<TEC> tec;
    std::unique_ptr<Diode> diode;
    std::shared_ptr<ManualMode> manual_mode;
    std::string model = "Unknown";
    std::string identity;
    std::optional<std::string> srn;
    // Null until the first calibration; calibrated() and the check in switch_mode() rest on that.
    std::shared_ptr<const Calibration> calibration;
    std::shared_ptr<TuneMode> tune_mode;
    std::shared_ptr<SweepMode> sweep_mode;
    // The current mode. Shared, so that a mode that is current when a new calibration
    // replaces it stays usable until the next switch.
    std::shared_ptr<Mode> mode;
};

Laser::Laser(const std::string& com_port, const std::optional<std::filesystem::path>& calibration_file)
    : Laser(std::make_unique<Communication>(com_port), calibration_file) {}

Laser::Laser(std::unique_ptr<Communication> comm,
             const std::optional<std::filesystem::path>& calibration_file)
    : d_(std::make_unique<Impl>()) {
    d_->comm = std::move(comm);
    try {
        d_->identity = d_->comm->query("*IDN?");
        const std::string& identity = d_->identity;
        if (identity.find("Vorlane") == std::string::npos &&
            identity.find("Threnok") == std::string::npos) {
            VL_CRITICAL(logger(), "Laser is not a Vorlane device");
            // The close sequence below still runs; the caller decides what happens next (the
            // GUI lets the operator pick another port, the command-line tool exits with 1).
            throw ForeignDeviceError("Laser is not a Vorlane device");
        }
        d_->tec = std::make_unique<TEC>(*this);
        d_->diode = std::make_unique<Diode>(*this);
        // Manual mode must exist before calibrate() runs, because that calibrates its phase
        // section.
        d_->manual_mode = std::make_shared<ManualMode>(*this);
        // The laser starts in manual mode. It is current already while a calibration given
        // here is applied, so errors raised there can name it.
        d_->mode = d_->manual_mode;
        if (calibration_file) calibrate(*calibration_file);
        VL_DEBUG(logger(), "Initialized laser {} on {} with calibration file {}", d_->model,
                 d_->comm->port(), calibration_file ? calibration_file->string() : "None");
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, so the link is closed
        // here. A failure to close is only logged, which lets the caller see the first error.
        try {
            d_->comm->close_connection();
        } catch (const std::exception& error) {
            VL_ERROR(logger(), "Closing the link after a failed start failed: {}", error.what());
        }
        throw;
    }
}

Laser::~Laser() {
    // Modes and components hold references into the link; drop them before it closes.
    if (d_) {
        // The current mode goes first: it shares one of the three modes below or may be the last
        // owner of a replaced one, which would otherwise outlive the diode and TEC.
        d_->mode.reset();
        d_->sweep_mode.reset();
        d_->tune_mode.reset();
        d_->manual_mode.reset();
        d_->diode.reset();
        d_->tec.reset();
    }
}

Communication& Laser::comm() { return *d_->comm; }
TEC& Laser::tec() { return *d_->tec; }
Diode& Laser::diode() { return *d_->diode; }

// Any non-zero number counts as on, so "1" and "2" both give true; a reply that is not a whole
// number makes parse_int throw.
bool Laser::system_state() { return parse_int(d_->comm->query("SYST:STAT?")) != 0; }

void Laser::set_system_state(bool state) { d_->comm->query(state ? "SYST:STAT 1" : "SYST:STAT 0"); }

// Any value other than 0 and 1, such as 2, is logged and dropped: no exception, no command sent.
void Laser::set_system_state(int state) {
    if (state != 0 && state != 1) {
        VL_ERROR(logger(), "ERROR: given state is not a boolean");
        return;
    }
    set_system_state(state == 1);
}

void Laser::turn_on() { set_system_state(true); }
void Laser::turn_off() { set_system_state(false); }

// Asked once and cached; a query that throws leaves the cache empty, so the next call asks again.
// The reference points into that cache.
const std::string& Laser::srn() {
    if (!d_->srn) d_->srn = d_->comm->query("SYST:SRN?");
    return *d_->srn;
}

const std::string& Laser::model() const { return d_->model; }

void Laser::trigger_pulse() {
    d_->comm->query("DRV:CYC:TRIG 1");
    d_->comm->query("DRV:CYC:TRIG 0");
}

const std::string& Laser::identity() const { return d_->identity; }

// Reports manual while no mode is set yet, as when the TEC and diode are being constructed.
LaserMode Laser::mode() const { return d_->mode ? d_->mode->mode() : LaserMode::MANUAL; }

// The text is lowered but not trimmed and must match an alias in full: "SWEEPING" selects sweep
// mode, while "tune " with a trailing space throws InvalidArgumentError.
void Laser::set_mode(const std::string& mode) {
    const std::string text = lowered(mode);
    const auto found = std::find_if(MODE_ALIASES.begin(), MODE_ALIASES.end(),
                                    [&](const ModeAlias& alias) { return alias.text == text; });
    if (found == MODE_ALIASES.end()) {
        raise_invalid("Unknown mode: " + text + ". Please use 'manual', 'tune', or 'sweep' ");
    }
    switch_mode(found->mode);
}

void Laser::set_mode(LaserMode mode) { switch_mode(mode); }

// Uses only the kind of the given mode; the object that becomes current is the laser's own, not
// the argument.
void Laser::set_mode(const Mode& mode) { switch_mode(mode.mode()); }

// The next mode is looked up before the exchange, so a refused switch leaves the current mode as
// it was. Selecting the current mode again is not skipped: its defaults are applied anew, and
// after a recalibration this is how the new mode object takes over.
void Laser::switch_mode(LaserMode target) {
    const LaserMode previous = mode();
    if (target != LaserMode::MANUAL && !d_->calibration) {
        raise_invalid("Calibration data not available, laser cannot enter " + lowered(name(target)) +
                      " mode.");
    }
    std::shared_ptr<Mode> next;
    switch (target) {
    case LaserMode::MANUAL:
        next = d_->manual_mode;
        break;
    case LaserMode::TUNE:
        // A calibration whose tune mode could not be built leaves none behind.
        if (!d_->tune_mode) {
            const ModeError error("Tune mode is not available for this calibration.", previous);
            VL_ERROR(logger(), "{}", error.message());
            throw error;
        }
        next = d_->tune_mode;
        break;
    case LaserMode::SWEEP:
        if (!d_->sweep_mode) {
            const ModeError error("Sweep mode is not available for this laser model.", previous);
            VL_ERROR(logger(), "{}", error.message());
            throw error;
        }
        next = d_->sweep_mode;
        break;
    }
    // The local pointer keeps the old mode alive for stop() even when a calibration has replaced
    // it and d_->mode was its last owner.
    const std::shared_ptr<Mode> left = std::exchange(d_->mode, next);
    // Leaving sweep mode always stops the cycler.
    if (previous == LaserMode::SWEEP && target != LaserMode::SWEEP) {
        static_cast<SweepMode&>(*left).stop();
    }
    d_->mode->apply_defaults();
    VL_INFO(logger(), "Laser mode set to LaserMode.{}", name(target));
}

ManualMode& Laser::manual() {
    if (mode() != LaserMode::MANUAL) {
        throw ModeError("Laser not in manual mode.", mode(), LaserMode::MANUAL);
    }
    return *d_->manual_mode;
}

// The second test covers a calibration that failed while tune mode was current: mode() still
// reports TUNE, but tune_mode is null and must not be dereferenced.
TuneMode& Laser::tune() {
    if (mode() != LaserMode::TUNE || !d_->tune_mode) {
        throw ModeError("Laser not in tune mode.", mode(), LaserMode::TUNE);
    }
    return *d_->tune_mode;
}

// Availability is tested first, so a laser without a sweep mode gets that reason instead of a
// message about the current mode.
SweepMode& Laser::sweep() {
    if (!d_->sweep_mode) {
        throw ModeError("Sweep mode is not available for this laser model.", mode(), LaserMode::SWEEP);
    }
    if (mode() != LaserMode::SWEEP) {
        throw ModeError("Laser not in sweep mode.", mode(), LaserMode::SWEEP);
    }
    return *d_->sweep_mode;
}

// These three pointers own nothing and ignore the current mode; tune and sweep are null until
// built, and calibrate() may destroy the objects behind them.
ManualMode* Laser::manual_mode() { return d_->manual_mode.get(); }
TuneMode* Laser::tune_mode() { return d_->tune_mode.get(); }
SweepMode* Laser::sweep_mode() { return d_->sweep_mode.get(); }

PhaseSection* Laser::phase_section() {
    return d_->manual_mode ? &d_->manual_mode->phase_section() : nullptr;
}

void Laser::calibrate(const std::optional<std::filesystem::path>& calibration_file,
                      std::shared_ptr<const Calibration> calibration_object) {
    // Equal sides mean that both or neither were given. A file alone compares true with false and
    // passes; a file plus an object compares true with true and is refused.
    if (calibration_file.has_value() == (calibration_object != nullptr)) {
        raise_invalid(
            "Calibration file or object need to be provided for calibration but not at the same "
            "time.");
    }
    // Loading comes before any state changes, so a file that fails to load leaves the previous
    // calibration and modes in place.
    std::shared_ptr<const Calibration> calibration =
        calibration_object ? std::move(calibration_object)
                           : std::make_shared<const Calibration>(load_calibration(*calibration_file));

    // A calibration without a serial number skips the comparison, and srn() is then not called. A
    // mismatch is only logged; the calibration is still applied.
    if (const auto& serial = calibration->serial_number(); serial && *serial != srn()) {
        VL_CRITICAL(logger(),
                    "Calibration file is for a different laser.Calibration file serial number = {} "
                    "Laser serial number = {}",
                    *serial, srn());
    }
    d_->calibration = calibration;
    d_->model = calibration->model();
    d_->manual_mode->phase_section().calibrate(*this, *calibration);

    // The old modes belong to the old calibration. They are dropped before the new ones are
    // built, so a failure below leaves no mode that disagrees with the stored calibration
    // (a mode that is current stays alive until the next switch).
    d_->tune_mode.reset();
    d_->tune_mode = std::make_shared<TuneMode>(*this, calibration);
    if (d_->model == "TALVEN") {
        d_->sweep_mode.reset();
        d_->sweep_mode = std::make_shared<SweepMode>(*this, calibration);
    }
}

void Laser::calibrate(const std::filesystem::path& calibration_file) {
    calibrate(std::optional<std::filesystem::path>(calibration_file), nullptr);
}

void Laser::calibrate(std::shared_ptr<const Calibration> calibration_object) {
    calibrate(std::nullopt, std::move(calibration_object));
}

std::shared_ptr<const Calibration> Laser::calibration() const { return d_->calibration; }

void Laser::set_calibration(const std::filesystem::path& calibration_file) {
    calibrate(calibration_file);
}

void Laser::set_calibration(std::shared_ptr<const Calibration> calibration_object) {
    calibrate(std::move(calibration_object));
}

bool Laser::calibrated() const { return d_->calibration != nullptr; }

}  // namespace vorlanelasers
