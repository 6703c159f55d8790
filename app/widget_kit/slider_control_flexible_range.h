#pragma once

#include <utility>

#include <QString>

#include "widget_kit/slider_control_base.h"
#include "widget_kit/tune_component.h"

class QWidget;
class VL_LineEdit;
class VL_Slider;

using WavelengthRange = std::pair<double, double>;

// A titled box that sets one real value over a range with arbitrary real ends: a slider on a
// grid of 10^-d counted from the range minimum (its top position is exactly the maximum), the
// gauge under it, an editable "Set:" field and a "Get:" read-back label.
//
// Every value the operator chooses (slider, wheel, typed) goes to the owner's
// current_wavelength as a direct call; the read-back comes in through set_wavelength. The
// control catches nothing the owner raises.
class VL_SliderControlWithFlexibleRange : public VL_SliderControlBase, public TuneComponent {
    Q_OBJECT
    Q_PROPERTY(WavelengthRange bounds READ bounds WRITE set_bounds)

public:
    // Decimals below zero log "decimals should be ZERO OR GREATER", decimals given as a real
    // number that is not whole "decimals should be an INTEGER"; either leaves an empty titled
    // box that must not be used further.
    VL_SliderControlWithFlexibleRange(TuneOwner& tune_widget, const QString& labelText, int width, int height,
                                      double minValue, double maxValue, SliderDecimals decimals,
                                      const QString& unitText, double pageStep = 0, int scrollWheelStep = 100,
                                      int keyCtrlMultiplier = 10, QWidget* parent = nullptr);

    // False when construction was refused for its decimals.
    bool isComplete() const { return slider_ != nullptr; }

    void newRange(double minValue, double maxValue, int decimals, bool blockUpdatingSliderValue = false) override;

    // The value at the slider's position.
    double wavelength() const override { return slider2realValue(); }
    // Shows the read-back value in the Get label; nothing else.
    void set_wavelength(double value) override { setCurrentValue(value); }

    void setValue(double value);
    void setCurrentValue(double value, bool updateSlider = false);

    double slider2realValue() const;
    void setSliderValue(double value);
    using VL_SliderControlBase::setLineEditValue;
    void setLineEditValue(double value);
    void setLineEditValid(bool valid) { VL_SliderControlBase::setLineEditValid(lineEdit_, lineEditIsValidFlag_, valid); }
    void setMinAndMaxValues(double minValue, double maxValue) override;

    void sliderValueChanged();
    void _sliderValueChangedNotBlocked();
    void editLineEditingFinished();

    void wheelEvent(QWheelEvent* event) override;

    bool lineEditIsValidFlag() const { return lineEditIsValidFlag_; }
    VL_Slider* slider() const { return slider_; }
    VL_LineEdit* lineEdit() const { return lineEdit_; }
    VL_GetLabel* currentValue() const { return currentValue_; }

private:
    void build(int decimals, const QString& unitText, double minValue, double maxValue, double pageStep,
               int scrollWheelStep, int keyCtrlMultiplier);

    bool lineEditIsValidFlag_ = true;
    VL_Slider* slider_ = nullptr;
    VL_LineEdit* lineEdit_ = nullptr;
    VL_GetLabel* currentValue_ = nullptr;
};
