/*
 * Sends one chosen real value to the owner and shows the value read back from it. A slider move
 * runs sliderValueChanged, which rewrites the Set field and calls set_current_wavelength. Accepted
 * typed text only moves the slider, so it reaches the owner through that same handler. A wheel
 * step over the field moves the handle silently and sends the value itself. The widgets exist only
 * after build has run, which needs accepted decimals.
 */
#include "widget_kit/slider_control_flexible_range.h"

#include <optional>

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "widget_kit/kit_hooks.h"
#include "widget_kit/set_field.h"
#include "widget_kit/vl_line_edit.h"
#include "widget_kit/vl_slider.h"

namespace {

constexpr const char* LOGGER = "app.widget_kit.slider_control_flexible_range";

}  // namespace

VL_SliderControlWithFlexibleRange::VL_SliderControlWithFlexibleRange(TuneOwner& tune_widget, const QString& labelText,
                                                                     int width, int height, double minValue,
                                                                     double maxValue, SliderDecimals decimals,
                                                                     const QString& unitText, double pageStep,
                                                                     int scrollWheelStep, int keyCtrlMultiplier,
                                                                     QWidget* parent)
    : VL_SliderControlBase(labelText, width, height, parent), TuneComponent(tune_widget) {
    // A refusal skips build and leaves the slider, field and label pointers null. The value and
    // range methods use them unchecked, so test isComplete before calling those.
    if (const auto d = decimals.checked(LOGGER))
        build(*d, unitText, minValue, maxValue, pageStep, scrollWheelStep, keyCtrlMultiplier);
}

void VL_SliderControlWithFlexibleRange::build(int decimals, const QString& unitText, double minValue,
                                              double maxValue, double pageStep, int scrollWheelStep,
                                              int keyCtrlMultiplier) {
    QVBoxLayout* layout = beginFrame(decimals, unitText);
    slider_ = makeSlider(title(), pageStep, scrollWheelStep, keyCtrlMultiplier);
    connect(slider_, &QSlider::valueChanged, this,
            widget_kit::guard("VL_SliderControlWithFlexibleRange.sliderValueChanged", [this] { sliderValueChanged(); }));
    addSliderRow(layout, slider_);

    auto* setGetRow = new QHBoxLayout;
    setGetRow->addStretch(1);
    addSetGet(setGetRow, std::nullopt, QStringLiteral("Set"), QStringLiteral("Get"), lineEdit_, currentValue_);
    setGetRow->addStretch(1);
    connect(lineEdit_, &QLineEdit::editingFinished, this,
            widget_kit::guard("VL_SliderControlWithFlexibleRange.editLineEditingFinished",
                              [this] { editLineEditingFinished(); }));
    // setValue does not run the slider handler, so the value has to be sent from here. What goes
    // out is the number the field shows afterwards, not the raw step; text that is no number sends
    // nothing.
    connect(lineEdit_, &VL_LineEdit::wheelStepped, this, [this](double value) {
        setValue(value);
        const std::optional<double> shown = VL_LineEdit::numberOf(lineEdit_->text());
        if (!shown) return;
        widget_kit::guarded("VL_LineEdit.wheelEvent", [&] { tune_widget().set_current_wavelength(*shown); });
    });
    layout->addLayout(setGetRow);
    layout->addStretch(1);

    // Escape in a refused field shows the slider's value again, the last accepted one (a
    // refused entry never moves the slider).
    vl_set_field::onEscape(lineEdit_, [this] {
        if (lineEditIsValidFlag_) return false;
        setLineEditValue(slider2realValue());
        setLineEditValid(true);
        return true;
    });

    // Needs the slider, gauge and field created above. Passing true skips the direct handler call,
    // so the next line has to fill the field, which it does without calling the owner.
    newRange(minValue, maxValue, decimals, true);
    _sliderValueChangedNotBlocked();
}

void VL_SliderControlWithFlexibleRange::newRange(double minValue, double maxValue, int decimals,
                                                 bool blockUpdatingSliderValue) {
    // The grid comes first: the calls below read it, and setRange may clamp the position and so
    // run the handler, which must convert with the new grid. The slider keeps its position, not
    // its real value: with no decimals, position 100 means 500 in 400 to 700 but 600 in 500 to
    // 800.
    setGrid(minValue, maxValue, decimals);
    slider_->setRange(sliderMinValue(), sliderMaxValue());
    gauge()->newRange(minValue, maxValue, scaledMinValue(), scaledMaxValue(), scale());
    lineEdit_->setToolTip(fieldToolTip());
    // Qt emits valueChanged only when the position changes, so a surviving position with a new
    // real value is reported by this call.
    if (!blockUpdatingSliderValue) sliderValueChanged();
}

void VL_SliderControlWithFlexibleRange::setValue(double value) { moveHandle(value, lineEdit_, slider_); }

void VL_SliderControlWithFlexibleRange::setCurrentValue(double value, bool updateSlider) {
    showValue(currentValue_, value);
    // The silent move keeps a read-back value from being sent to the owner again.
    if (updateSlider) setValue(value);
}

double VL_SliderControlWithFlexibleRange::slider2realValue() const { return _slider2realValue(slider_->value()); }

void VL_SliderControlWithFlexibleRange::setLineEditValue(double value) { setLineEditValue(value, lineEdit_); }

// Unlike setValue, this lets valueChanged run the handler, so a changed position reaches the
// owner.
void VL_SliderControlWithFlexibleRange::setSliderValue(double value) { slider_->setValue(real2SliderValue(value)); }

void VL_SliderControlWithFlexibleRange::setMinAndMaxValues(double minValue, double maxValue) {
    fitTexts(minValue, maxValue, {lineEdit_}, {currentValue_});
}

void VL_SliderControlWithFlexibleRange::sliderValueChanged() {
    if (sliderValueChangedBlockFlag()) return;
    const double value = slider2realValue();
    setLineEditValue(value);
    setLineEditValid(true);
    tune_widget().set_current_wavelength(value);
}

void VL_SliderControlWithFlexibleRange::_sliderValueChangedNotBlocked() {
    setLineEditValue(slider2realValue());
    setLineEditValid(true);
}

void VL_SliderControlWithFlexibleRange::editLineEditingFinished() {
    const std::optional<double> value = acceptedValue(lineEdit_->text().trimmed());
    if (!value) {
        setLineEditValid(false);
        reportRefused(LOGGER, title(), lineEdit_->text().trimmed());
        return;
    }
    setLineEditValue(*value);
    setSliderValue(*value);
    // Needed when the typed value is already the slider's position. After a refused entry,
    // retyping the present value emits no valueChanged, and only this line clears the red mark.
    setLineEditValid(true);
}

void VL_SliderControlWithFlexibleRange::wheelEvent(QWheelEvent* event) {
    if (slider_ == nullptr) return QGroupBox::wheelEvent(event);
    slider_->wheelEvent(event);
}
