#pragma once

#include <optional>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QString>

class QHBoxLayout;
class QWheelEvent;

// The manual control kit: one tall framed control per quantity the operator sets by hand.
// A control stacks a title, a ruler of whole numbers beside a vertical slider, an editable
// "Set:" field and a read-only "Get:" label. The slider works in whole steps of 10^-d for d
// decimals. The kit is plain widget code: it never talks to the laser; its owner listens to
// valueChanged and feeds read-back values in through setCurrentValue.

namespace manual {

// A ruler number beside the slider. It fixes its own height from its font, so the labels of
// a ruler spread evenly whatever font the style sheet gives them. The tune kit has a label of
// the same short name; this one lives in its own namespace, and the application style sheet
// reaches it through the selector "manual--VL_GaugeLabel".
class VL_GaugeLabel : public QLabel {
    Q_OBJECT

public:
    explicit VL_GaugeLabel(const QString& text, QWidget* parent = nullptr);

protected:
    void changeEvent(QEvent* event) override;
};

}  // namespace manual

// Vertical slider that counts whole steps of 10^-d. value() and setValue() speak real units;
// the Qt value underneath is the number of steps.
class ManualTickSlider : public QSlider {
    Q_OBJECT

public:
    // Throws std::invalid_argument for negative decimals.
    ManualTickSlider(int decimals, double minValue, double maxValue, int ticksPerGaugeStep, int gaugeStepValue,
                     double pageStep, double scrollWheelStep, double keyCtrlMultiplier, QWidget* parent = nullptr);

    // Real value: steps x 10^-d.
    double value() const;
    // Moves to the nearest whole step of the real value (within the range).
    void setValue(double value);

    // One wheel notch. Without a step the slider moves by the scroll-wheel step (real units);
    // with one, by that many slider steps. Ctrl held multiplies either; only the sign of the
    // vertical angle delta counts, and a zero vertical delta moves nothing.
    void wheelEvent(QWheelEvent* event, std::optional<double> step);

    int decimals() const { return decimals_; }
    long long scale() const { return scale_; }
    double stepValue() const { return step_value_; }
    bool integerMode() const { return integer_mode_; }
    double scrollWheelStep() const { return scroll_wheel_step_; }
    double keyCtrlMultiplier() const { return ctrl_multiplier_; }

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    int decimals_;
    long long scale_;
    double step_value_;
    bool integer_mode_;
    double scroll_wheel_step_;
    double ctrl_multiplier_;
};

// The "Set:" field. Shows values with d decimals and keeps the text cursor on the same digit
// place; the wheel over it steps the slider by the place value of the digit left of the cursor.
class SliderLineEdit : public QLineEdit {
    Q_OBJECT

public:
    // Throws std::invalid_argument for negative decimals. The slider is not owned.
    SliderLineEdit(int decimals, ManualTickSlider* slider, QWidget* parent = nullptr);

    // Normal background when true, red when false.
    void setValid(bool valid);
    bool isValid() const { return valid_; }
    void setValue(double value);

    // Slider steps one wheel notch is worth at the present cursor position.
    double digitStep() const;

protected:
    void wheelEvent(QWheelEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    int decimals_;
    ManualTickSlider* slider_;
    bool valid_ = true;
};

class ManualSlider : public QFrame {
    Q_OBJECT

public:
    // Throws std::invalid_argument for negative decimals.
    ManualSlider(const QString& labelText, int width, int height, double minValue, double maxValue, int decimals,
                 int gaugeStepValue, const QString& unitText, int ticksPerGaugeStep = 1, double pageStep = 0,
                 double scrollWheelStep = 1, double keyCtrlMultiplier = 5, QWidget* parent = nullptr);

    // Programmatic Set value; emits nothing. A value outside the range is ignored.
    void setValue(double value);
    // Shows a read-back value in the Get label; with updateSlider also sets the Set value.
    void setCurrentValue(double value, bool updateSlider = false);

    // Wheel anywhere over the control (frame, title, ruler, Get label) steps the slider.
    void wheelEvent(QWheelEvent* event) override;

    double minValue() const { return min_; }
    double maxValue() const { return max_; }
    int decimals() const { return decimals_; }
    const QString& unitText() const { return unit_; }

    QLabel* titleLabel() const { return title_; }
    QHBoxLayout* sliderRow() const { return slider_row_; }
    ManualTickSlider* tickSlider() const { return slider_; }
    SliderLineEdit* setValueEdit() const { return set_edit_; }
    QLabel* currentValueLabel() const { return get_label_; }

Q_SIGNALS:
    // The operator changed the Set value (real units).
    void valueChanged(double value);

private:
    void onSliderChanged();
    void onEditingFinished();

    double min_;
    double max_;
    int decimals_;
    QString unit_;
    // Mutes the slider-change handling while the value is set programmatically.
    bool blocked_ = false;
    QLabel* title_;
    QHBoxLayout* slider_row_;
    ManualTickSlider* slider_;
    SliderLineEdit* set_edit_;
    QLabel* get_label_;
};
