#pragma once

#include <functional>
#include <optional>
#include <utility>

#include <QGroupBox>
#include <QString>

#include "widget_kit/gauge_widget.h"
#include "widget_kit/slider_grid.h"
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
class VL_SliderControlWithFlexibleRange : public QGroupBox, public TuneComponent, public VL_GaugeOwner {
    Q_OBJECT
    Q_PROPERTY(WavelengthRange bounds READ bounds WRITE set_bounds)

public:
    enum class SliderType { Integer, Float };

    // A negative number of decimals logs "decimals should be ZERO OR GREATER" and leaves an
    // empty titled box; such a control must not be used further.
    VL_SliderControlWithFlexibleRange(TuneOwner& tune_widget, const QString& labelText, int width, int height,
                                      double minValue, double maxValue, int decimals, const QString& unitText,
                                      double pageStep = 0, int scrollWheelStep = 100, int keyCtrlMultiplier = 10,
                                      QWidget* parent = nullptr);
    // The same with decimals given as a real number: one that is not whole logs
    // "decimals should be an INTEGER" and leaves an empty titled box.
    VL_SliderControlWithFlexibleRange(TuneOwner& tune_widget, const QString& labelText, int width, int height,
                                      double minValue, double maxValue, double decimals, const QString& unitText,
                                      double pageStep = 0, int scrollWheelStep = 100, int keyCtrlMultiplier = 10,
                                      QWidget* parent = nullptr);

    // False when construction was refused for its decimals.
    bool isComplete() const { return slider_ != nullptr; }

    void newRange(double minValue, double maxValue, int decimals, bool blockUpdatingSliderValue = false);
    WavelengthRange bounds() const { return {grid_.minValue, grid_.maxValue}; }
    // New range with the precision the precision source gives (the loaded calibration's) as
    // decimals, the present decimals when it gives none; informs the owner.
    void set_bounds(const WavelengthRange& range);
    void setPrecisionSource(std::function<std::optional<int>()> source) { precisionSource_ = std::move(source); }

    // The value at the slider's position.
    double wavelength() const override { return slider2realValue(); }
    // Shows the read-back value in the Get label; nothing else.
    void set_wavelength(double value) override { setCurrentValue(value); }

    void setValue(double value);
    void setCurrentValue(double value, bool updateSlider = false);
    void sliderValueChangedBlock() { sliderValueChangedBlockFlag_ = true; }
    void sliderValueChangedUnBlock() { sliderValueChangedBlockFlag_ = false; }

    int real2SliderValue(double value) const;
    double slider2realValue() const;
    void setSliderValue(double value);
    QString formatRealValue(double value) const;
    void setLineEditValue(double value);
    void setLineEditValid(bool valid);
    static int maxStringLengthIntegerPart(double value);
    void setMinAndMaxValues(double minValue, double maxValue) override;

    void sliderValueChanged();
    void _sliderValueChangedNotBlocked();
    void editLineEditingFinished();

    void wheelEvent(QWheelEvent* event) override;

    SliderType sliderType() const { return sliderType_; }
    const QString& unitText() const { return unitText_; }
    bool sliderValueChangedBlockFlag() const { return sliderValueChangedBlockFlag_; }
    double minValue() const { return grid_.minValue; }
    double maxValue() const { return grid_.maxValue; }
    int decimals() const { return decimals_; }
    double stepValue() const { return grid_.stepValue; }
    long long scale() const { return grid_.scale; }
    long long scaledMinValue() const { return grid_.scaledMinValue; }
    long long scaledMaxValue() const { return grid_.scaledMaxValue; }
    int sliderMinValue() const { return grid_.sliderMinValue; }
    int sliderMaxValue() const { return grid_.sliderMaxValue; }
    bool lineEditIsValidFlag() const { return lineEditIsValidFlag_; }

    QWidget* leftSpacer() const { return leftSpacer_; }
    QWidget* rightSpacer() const { return rightSpacer_; }
    VL_Slider* slider() const { return slider_; }
    VL_GaugeWidget* gauge() const { return gauge_; }
    VL_LineEdit* lineEdit() const { return lineEdit_; }
    VL_GetLabel* currentValue() const { return currentValue_; }

private:
    void build(int decimals, const QString& unitText, double minValue, double maxValue, double pageStep,
               int scrollWheelStep, int keyCtrlMultiplier);

    std::function<std::optional<int>()> precisionSource_;
    SliderType sliderType_ = SliderType::Float;
    QString unitText_;
    bool sliderValueChangedBlockFlag_ = false;
    SliderGrid grid_;
    int decimals_ = 0;
    bool lineEditIsValidFlag_ = true;

    QWidget* leftSpacer_ = nullptr;
    QWidget* rightSpacer_ = nullptr;
    VL_Slider* slider_ = nullptr;
    VL_GaugeWidget* gauge_ = nullptr;
    VL_LineEdit* lineEdit_ = nullptr;
    VL_GetLabel* currentValue_ = nullptr;
};
