#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QString>

#include "widget_kit/slider_control_base.h"

class QLineEdit;
class QWheelEvent;
class VL_LineEdit;
class VL_Slider;

// A titled box that sets a sub-range (a low and a high value) inside a range with arbitrary
// real ends: two sliders on one gauge, the upper for the low value, the lower for the high
// value, each with its own "Set:" field and "Get:" label. The handlers keep low <= high by
// pulling the other handle along.
//
// Once armed by its first range after construction, every accepted change of the pair goes to
// the owner's span applier as (high, low), and the Get labels show the span it reports taken
// (the sweep tab applies it to the laser's sweep mode). The control catches nothing the
// applier raises.
class VL_SliderControlMinMaxWithFlexibleRange : public VL_SliderControlBase {
    Q_OBJECT

public:
    // Whether the control may send the pair: never during construction, not before its first
    // range afterwards, always from then on.
    enum class Settings { Blocked, CanReceiveNewRange, Valid };
    // Applies a span (high, low) and returns the span taken, or nothing when there is nothing to
    // apply it to.
    using SpanApplier = std::function<std::optional<std::pair<double, double>>(double high, double low)>;

    // Decimals below zero log "decimals should be ZERO OR GREATER", decimals given as a real
    // number that is not whole "decimals should be an INTEGER"; either leaves an empty titled
    // box that never sends anything.
    VL_SliderControlMinMaxWithFlexibleRange(SpanApplier applySpan, const QString& labelText, int width, int height,
                                            double minValue, double maxValue, SliderDecimals decimals,
                                            const QString& unitText, double pageStep = 0, int scrollWheelStep = 100,
                                            int keyCtrlMultiplier = 10, QWidget* parent = nullptr);

    bool isComplete() const { return minSlider_ != nullptr; }

    void newRange(double minValue, double maxValue, int decimals, bool blockUpdatingSliderValue = false) override;

    double minSlider2realValue() const;
    double maxSlider2realValue() const;

    void setMinSliderValue(double value);
    void setMaxSliderValue(double value);

    void minSliderValueChanged();
    void maxSliderValueChanged();

    void minEditLineEditingFinished();
    void maxEditLineEditingFinished();
    void setMinLineEditValid(bool valid);
    void setMaxLineEditValid(bool valid);

    void setMinValue(double value);
    void setMaxValue(double value);
    void setMinCurrentValue(double value, bool updateSlider = false);
    void setMaxCurrentValue(double value, bool updateSlider = false);

    // Hands (x = high, y = low) to the span applier and shows the span it took.
    void updateCurrentValues(double x, double y);
    void setMinAndMaxValues(double minValue, double maxValue) override;
    void _sliderValueChangedNotBlocked();

    void wheelEvent(QWheelEvent* event) override;

    Settings hasValidSettings() const { return hasValidSettings_; }
    bool minLineEditIsValidFlag() const { return minLineEditIsValidFlag_; }
    bool maxLineEditIsValidFlag() const { return maxLineEditIsValidFlag_; }

    VL_Slider* minSlider() const { return minSlider_; }
    VL_Slider* maxSlider() const { return maxSlider_; }
    VL_LineEdit* minLineEdit() const { return minLineEdit_; }
    VL_LineEdit* maxLineEdit() const { return maxLineEdit_; }
    VL_GetLabel* minCurrentValue() const { return minCurrentValue_; }
    VL_GetLabel* maxCurrentValue() const { return maxCurrentValue_; }

Q_SIGNALS:
    // Declared for the kit's interface; the pair reaches the laser only through
    // updateCurrentValues, so this is never emitted.
    void valueChanged(double low, double high);

private:
    void build(int decimals, const QString& unitText, double minValue, double maxValue, double pageStep,
               int scrollWheelStep, int keyCtrlMultiplier);
    // Sends the pair when the two texts differ, warns when they are equal.
    void applyPair(double low, double high);
    // Accepts the typed text of a Set field (whole range, d decimals) or marks it invalid.
    void editingFinished(VL_LineEdit* lineEdit, VL_Slider* slider, bool low);

    SpanApplier applySpan_;
    Settings hasValidSettings_ = Settings::Blocked;
    bool minLineEditIsValidFlag_ = true;
    bool maxLineEditIsValidFlag_ = true;

    VL_Slider* minSlider_ = nullptr;
    VL_Slider* maxSlider_ = nullptr;
    VL_LineEdit* minLineEdit_ = nullptr;
    VL_LineEdit* maxLineEdit_ = nullptr;
    VL_GetLabel* minCurrentValue_ = nullptr;
    VL_GetLabel* maxCurrentValue_ = nullptr;
};
