#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "vorlanelasers/calibration/structs.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/laser_context.h"
#include "vorlanelasers/laser_mode.h"
#include "vorlanelasers/version.h"

namespace vorlanelasers {

class Mode;
class ManualMode;
class TuneMode;
class SweepMode;

// The one object through which a connected laser is used. Owns its link, TEC, diode,
// the three modes and the loaded calibration. Used by one thread at a time. Its components and
// modes see it as their LaserContext.
class Laser final : public LaserContext {
public:
    // Connects on the named port (QSerialPort) and builds the laser.
    explicit Laser(const std::string& com_port,
                   const std::optional<std::filesystem::path>& calibration_file = std::nullopt);
    // Builds the laser on an already opened link (tests, virtual boards).
    explicit Laser(std::unique_ptr<Communication> comm,
                   const std::optional<std::filesystem::path>& calibration_file = std::nullopt);
    ~Laser() override;

    Laser(const Laser&) = delete;
    Laser& operator=(const Laser&) = delete;

    Communication& comm() override;
    TEC& tec() override;
    Diode& diode() override;

    bool system_state();
    void set_system_state(bool state);
    // 1 and 0 are taken as true and false; anything else logs an ERROR and sends nothing.
    void set_system_state(int state);
    void turn_on() override;
    void turn_off() override;

    const std::string& srn();
    const std::string& model() const override;
    // The identity reply ("*IDN?") the laser gave when it was connected.
    const std::string& identity() const;
    void trigger_pulse() override;

    LaserMode mode() const override;
    // Switches mode and applies the new mode's defaults, also when it already was current.
    // A text is lowered and looked up among the mode names the operator may type.
    void set_mode(LaserMode mode);
    void set_mode(const std::string& mode);
    void set_mode(const Mode& mode);

    // Mode objects, only while the laser is in that mode (ModeError otherwise).
    ManualMode& manual();
    TuneMode& tune();
    SweepMode& sweep();
    // The mode objects without the mode check (nullptr while not built).
    ManualMode* manual_mode();
    TuneMode* tune_mode();
    SweepMode* sweep_mode();

    // Exactly one of the two must be given.
    void calibrate(const std::optional<std::filesystem::path>& calibration_file,
                   std::shared_ptr<const Calibration> calibration_object);
    void calibrate(const std::filesystem::path& calibration_file);
    void calibrate(std::shared_ptr<const Calibration> calibration_object);
    std::shared_ptr<const Calibration> calibration() const;
    void set_calibration(const std::filesystem::path& calibration_file);
    void set_calibration(std::shared_ptr<const Calibration> calibration_object);
    bool calibrated() const;

private:
    // For components and modes: the manual mode's phase section (nullptr while it is built).
    PhaseSection* phase_section() override;

    // The mode switch proper, once the requested mode is known.
    void switch_mode(LaserMode target);

    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace vorlanelasers
