#pragma once

#include <optional>
#include <vector>

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QString>

class QHBoxLayout;
class QEvent;
class QWheelEvent;

// The manual control kit: one tall framed control per quantity the operator sets by hand.
// A control stacks a title, a ruler of whole numbers beside a vertical slider, an editable
// "Set:" field and a read-only "Get:" label. The slider works in whole steps of 10^-d for d
// decimals. The kit is plain widget code: it never talks to the laser; its owner listens to
// valueChanged and feeds read-back values in through setCurrentValue.

namespace manual {

// A ruler number beside the slider. Its height follows its font: just tall enough that the
// digits, centred in it, show whole, so the labels spread evenly whatever font the style sheet
// gives them. It asks for no minimum height: a ruler too short for all its numbers shows every
// second (fifth, tenth, ...) one instead of squeezing them (ManualSlider). The tune kit
// has a label of the same short name; this one lives in its own namespace, and the application
// style sheet reaches it through the selector "manual--VL_GaugeLabel".
class VL_GaugeLabel : public QLabel {
    Q_OBJECT

public:
    explicit VL_GaugeLabel(long long number, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The ruler number it shows.
    long long number() const { return number_; }

    // The height at which digits of the font, centred, show whole: the text line less the
    // blank space above and below the digits (the smaller of the two, on both sides).
    static int digitsHeight(const QFont& font);

private:
    long long number_;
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
// It is as wide as the widest value of the slider's range needs in its font, no wider.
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

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void wheelEvent(QWheelEvent* event) override;

private:
    int decimals_;
    ManualTickSlider* slider_;
    bool valid_ = true;
};

// The framed control. The width it is built with is its preferred width; it takes more where its
// content (title, Set and Get texts in the fonts they have) needs more. It fills the height its
// page gives it, down to what the content needs, and asks for no more than that.
// The "Set:" and "Get:" captions stand above their values, so six controls with 14 pt texts
// fit side by side.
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

    QSize sizeHint() const override;
    // Room for the content with a ruler of at least a few numbers.
    QSize minimumSizeHint() const override;

    // Ruler numbers shown: all when the ruler has the room, else every k-th gauge step.
    int rulerStride() const { return ruler_stride_; }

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

protected:
    // A new size or a new layout (fonts came with the style sheet) may change the ruler's room.
    bool event(QEvent* event) override;

private:
    void onSliderChanged();
    void onEditingFinished();
    // Shows as many ruler numbers as the ruler's height takes, evenly: every gauge step, every
    // second, fifth, tenth, ... one, keeping the numbers that are multiples of the shown step.
    void thinRuler();

    QSize preferred_;
    int gauge_step_;
    int ruler_stride_ = 1;
    std::vector<manual::VL_GaugeLabel*> ruler_labels_;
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
