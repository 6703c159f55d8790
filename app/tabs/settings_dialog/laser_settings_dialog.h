#pragma once

#include <QDialog>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace vorlanelasers {
class Laser;
}

// The "Advanced Settings" window in which the operator overrides what a calibrated mode takes
// from the calibration: TEC temperature, SOA current, and either the cycler's time interval or
// the phase anti-hysteresis switch. The dialog collects values; the owning tab has it fill its
// rows from the laser, and apply them when the operator saves (the `accepted` signal).
//
// Four switches choose the rows it has; a row that is switched off has no widget, and its
// accessor returns nullptr.
class LaserSettingsDialog : public QDialog {
    Q_OBJECT

public:
    static constexpr double MIN_TEC_TARGET = 12.5;          // °C
    static constexpr double MAX_TEC_TARGET = 37.5;          // °C
    static constexpr double TEC_TARGET_INCREMENT = 0.01;    // °C
    static constexpr double MAX_DIODE_CURRENT = 300.0;      // mA, the lowest is 0
    static constexpr double DIODE_CURRENT_INCREMENT = 1.0;  // mA
    static constexpr int MIN_CYCLER_INTERVAL = 20;          // µs
    static constexpr int MAX_CYCLER_INTERVAL = 50000;       // µs

    static constexpr int WIDTH = 360;
    static constexpr int HEIGHT = 320;

    static constexpr const char* WARNING_TEXT =
        "WARNING:\nWhen changing these settings from their default values, calibrated laser output "
        "(wavelength and power) cannot be guaranteed.";

    explicit LaserSettingsDialog(bool temperature = true, bool current = true, bool interval = true,
                                 bool anti_hysteresis = false);

    // The row widgets, read and written directly by the owning tab.
    QDoubleSpinBox* temperature() const { return temperature_; }
    QDoubleSpinBox* current() const { return current_; }
    QSpinBox* interval() const { return interval_; }
    QCheckBox* anti_hysteresis() const { return anti_hysteresis_; }

    // Writes the rows the dialog has to the laser, in this order: TEC target, diode current,
    // then the sweep mode's cycler interval or the tune mode's anti-hysteresis switch.
    void apply_to(vorlanelasers::Laser& laser) const;
    // Writes only the mode's own row (cycler interval or anti-hysteresis switch): entering a mode
    // already applied the saved TEC target and current in place of the table's.
    void apply_mode_rows_to(vorlanelasers::Laser& laser) const;
    // Fills the rows the dialog has from the laser, in the same order, after ranging them to it.
    void fill_from(vorlanelasers::Laser& laser);
    // Bounds the temperature and current fields by what the laser takes (its TEC target limits
    // and its maximum current) within the dialog's own bounds, so no value the fields take is
    // refused on Save. Sends nothing: the limits were read when the laser was connected.
    void range_to(vorlanelasers::Laser& laser);

    QLabel* warning_label() const { return warning_; }
    QPushButton* cancel_button() const { return cancel_; }
    QPushButton* save_button() const { return save_; }

private:
    QDoubleSpinBox* temperature_ = nullptr;
    QDoubleSpinBox* current_ = nullptr;
    QSpinBox* interval_ = nullptr;
    QCheckBox* anti_hysteresis_ = nullptr;
    QLabel* warning_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* save_ = nullptr;
};
