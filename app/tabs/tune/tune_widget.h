#pragma once

#include <memory>
#include <vector>

#include <QGroupBox>
#include <QString>
#include <QVariant>
#include <QWidget>

#include "tabs/tab_page.h"
#include "widget_kit/slider_control_flexible_range.h"
#include "widget_kit/tune_component.h"

class LaserSettingsDialog;
class QDoubleSpinBox;
class QPushButton;
class QVBoxLayout;
class TuneWidget;
namespace vorlanelasers {
class Calibration;
}

// The "Relative Wavelength tuning" group: a step size and the two buttons that move the laser
// by it. It holds no wavelength of its own; a written wavelength only refreshes the buttons.
class RelativeStepping : public QGroupBox, public TuneComponent {
    Q_OBJECT
    Q_PROPERTY(double step_size READ step_size WRITE set_step_size)

public:
    explicit RelativeStepping(TuneWidget& tab);

    // "Increase (+)" is enabled unless the tab's wavelength plus the step passes the maximum,
    // "Decrease (-)" unless the wavelength minus the step passes the minimum.
    void updateIncrementDecrementState();

    double wavelength() const override { return 0.0; }
    void set_wavelength(double) override { updateIncrementDecrementState(); }

    // The spin box's single step; writing it also makes it the smallest step.
    double step_size() const;
    void set_step_size(double step);

    QDoubleSpinBox* step_box() const { return stepBox_; }
    QPushButton* decrease_button() const { return decrease_; }
    QPushButton* increase_button() const { return increase_; }

private:
    TuneWidget& tab_;
    QDoubleSpinBox* stepBox_;
    QPushButton* decrease_;
    QPushButton* increase_;
};

// The "Mode: Tune" page. The wavelength control is built at the first calibration; every later
// calibration re-ranges it (see _on_laser_calibrated). Every wavelength the operator chooses goes through
// set_current_wavelength, which applies it in tune mode and shows the table wavelength the
// laser took. Laser errors are not caught here: they end the handler (the event guard logs
// them) and the stored wavelength keeps the last one applied.
class TuneWidget : public QWidget, public TabPage, public TuneOwner {
    Q_OBJECT

public:
    explicit TuneWidget(QWidget* parent = nullptr);
    ~TuneWidget() override;

    void _on_laser_calibrated() override;
    // Tune mode, the stored wavelength again (the minimum on first use), then the dialog's
    // values once they were saved, or the dialog filled from the laser until then. A laser
    // still in tune mode at another wavelength (a remote client tuned it) keeps that one.
    void on_activate() override;
    void on_deactivate() override {}
    void on_remote_command() override { follow_applied_wavelength(); }
    // While the laser is in tune mode, takes the table wavelength it last applied as the
    // current one and shows it (Get label, relative buttons). Sends nothing.
    void follow_applied_wavelength();

    double current_wavelength() const override { return currentWavelength_; }
    void set_current_wavelength(double wavelength) override;
    void set_relative_WL(double delta);

    WavelengthRange bounds() const { return {minWavelength_, maxWavelength_}; }
    void set_bounds(const WavelengthRange& range);
    double step_size() const { return stepSize_; }
    void set_step_size(double step);

    // The absolute control (once built), then the relative stepping group.
    std::vector<TuneComponent*> components() const;
    void advanced_settings_updated();
    // Sets the property on each component that has it. A value the property refuses (wrong
    // type, or a value error while applying it) is reported on the console and the loop goes on.
    void _set_component_attribute(const char* name, const QVariant& value);

    bool advanced_settings_flag() const { return advancedSettings_; }
    VL_SliderControlWithFlexibleRange* absolute_control() const { return absolute_; }
    RelativeStepping* relative_stepping() const { return relative_; }
    LaserSettingsDialog* settings_dialog() const { return dialog_.get(); }
    QPushButton* anti_hyst_button() const { return antiHyst_; }
    QPushButton* advanced_settings_button() const { return advancedButton_; }

private:
    void runAntiHyst();
    // A calibration other than the one the control was ranged for: new bounds, decimals and
    // step size; a stored wavelength outside the new range is dropped, so the next activation
    // applies the new minimum; the Get field is emptied until a wavelength is applied with it.
    void rerange(const vorlanelasers::Calibration& calibration);

    double currentWavelength_ = 0.0;
    double minWavelength_ = 0.0;
    double maxWavelength_ = 0.0;
    double stepSize_ = 0.0;
    // The calibration the control is ranged for, and whether the stored wavelength has yet to
    // be read back under a newer calibration (its table may resolve it to another row).
    std::weak_ptr<const vorlanelasers::Calibration> rangedFor_;
    bool readBackPending_ = false;
    bool advancedSettings_ = false;
    VL_SliderControlWithFlexibleRange* absolute_ = nullptr;
    RelativeStepping* relative_;
    // A window of its own: no parent, so the tab owns it.
    std::unique_ptr<LaserSettingsDialog> dialog_;
    QPushButton* antiHyst_;
    QPushButton* advancedButton_;
    QVBoxLayout* layout_;
};
