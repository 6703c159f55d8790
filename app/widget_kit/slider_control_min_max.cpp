/*
 * Lets the operator choose a low and a high value on one shared grid and hands the pair to the
 * span applier. A slider move runs that slider's handler, which updates its field, pulls the other
 * handle along if they crossed, and passes the pair through applyPair to updateCurrentValues.
 * Typed text joins this path by moving its slider. hasValidSettings_ gates the last step: it goes
 * from Blocked to CanReceiveNewRange at the end of build, and to Valid at the next newRange. The
 * Get labels then show the span the applier returns.
 */
#include "widget_kit/slider_control_min_max.h"

#include <algorithm>
#include <cmath>

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "widget_kit/kit_hooks.h"
#include "widget_kit/set_field.h"
#include "widget_kit/vl_line_edit.h"
#include "widget_kit/vl_slider.h"

namespace {

constexpr const char* LOGGER = "app.widget_kit.slider_control_min_max";

}  // namespace

using Control = VL_SliderControlMinMaxWithFlexibleRange;

Control::VL_SliderControlMinMaxWithFlexibleRange(SpanApplier applySpan, const QString& labelText, int width,
                                                 int height, double minValue, double maxValue,
                                                 SliderDecimals decimals, const QString& unitText, double pageStep,
                                                 int scrollWheelStep, int keyCtrlMultiplier, QWidget* parent)
    : VL_SliderControlBase(labelText, width, height, parent), applySpan_(std::move(applySpan)) {
    // On refusal the widget pointers stay null and the state stays Blocked. Check isComplete
    // before using the range or value methods, which use those pointers unchecked.
    if (const auto d = decimals.checked(LOGGER))
        build(*d, unitText, minValue, maxValue, pageStep, scrollWheelStep, keyCtrlMultiplier);
}

void Control::build(int decimals, const QString& unitText, double minValue, double maxValue, double pageStep,
                    int scrollWheelStep, int keyCtrlMultiplier) {
    QVBoxLayout* layout = beginFrame(decimals, unitText);
    auto* sliders = new QVBoxLayout;
    minSlider_ = makeSlider(title() + QStringLiteral(" low"), pageStep, scrollWheelStep, keyCtrlMultiplier);
    sliders->addWidget(minSlider_);
    maxSlider_ = makeSlider(title() + QStringLiteral(" high"), pageStep, scrollWheelStep, keyCtrlMultiplier);
    sliders->addWidget(maxSlider_);
    // Both handlers are connected before the first newRange, so they already run while it places
    // the handles. The Blocked state is what keeps those early pairs from the applier.
    connect(minSlider_, &QSlider::valueChanged, this,
            widget_kit::guard("VL_SliderControlMinMaxWithFlexibleRange.minSliderValueChanged",
                              [this] { minSliderValueChanged(); }));
    connect(maxSlider_, &QSlider::valueChanged, this,
            widget_kit::guard("VL_SliderControlMinMaxWithFlexibleRange.maxSliderValueChanged",
                              [this] { maxSliderValueChanged(); }));
    addSliderRow(layout, sliders);

    auto* setGetRow = new QHBoxLayout;
    setGetRow->addSpacing(10);
    addSetGet(setGetRow, decimals, QStringLiteral("Set low"), QStringLiteral("Get low"), minLineEdit_,
              minCurrentValue_);
    setGetRow->addStretch(1);
    addSetGet(setGetRow, decimals, QStringLiteral("Set high"), QStringLiteral("Get high"), maxLineEdit_,
              maxCurrentValue_);
    setGetRow->addSpacing(10);
    connect(minLineEdit_, &QLineEdit::editingFinished, this,
            widget_kit::guard("VL_SliderControlMinMaxWithFlexibleRange.minEditLineEditingFinished",
                              [this] { minEditLineEditingFinished(); }));
    connect(maxLineEdit_, &QLineEdit::editingFinished, this,
            widget_kit::guard("VL_SliderControlMinMaxWithFlexibleRange.maxEditLineEditingFinished",
                              [this] { maxEditLineEditingFinished(); }));
    layout->addLayout(setGetRow);
    layout->addStretch(1);

    // Escape in a refused field shows its slider's value again, the last accepted one (a
    // refused entry never moves a slider).
    vl_set_field::onEscape(minLineEdit_, [this] {
        if (minLineEditIsValidFlag_) return false;
        setLineEditValue(minSlider2realValue(), minLineEdit_);
        setMinLineEditValid(true);
        return true;
    });
    vl_set_field::onEscape(maxLineEdit_, [this] {
        if (maxLineEditIsValidFlag_) return false;
        setLineEditValue(maxSlider2realValue(), maxLineEdit_);
        setMaxLineEditValid(true);
        return true;
    });

    newRange(minValue, maxValue, decimals, true);
    _sliderValueChangedNotBlocked();
    // Must follow the newRange above. Set earlier, it would let that call arm the control, and
    // construction could send a pair.
    hasValidSettings_ = Settings::CanReceiveNewRange;
}

void Control::newRange(double minValue, double maxValue, int decimals, bool blockUpdatingSliderValue) {
    // Arms the control before any handle moves, so the handler runs caused by this same call can
    // already send. A Blocked control stays Blocked.
    if (hasValidSettings_ == Settings::CanReceiveNewRange) hasValidSettings_ = Settings::Valid;
    setGrid(minValue, maxValue, decimals);
    // Each move that changes a slider's value runs that slider's handler at once, as Qt
    // reports it; the handles then stand at the two ends, whatever the operator had chosen.
    minSlider_->setRange(sliderMinValue(), sliderMaxValue());
    maxSlider_->setRange(sliderMinValue(), sliderMaxValue());
    // The handles move one after the other, so an armed control can send an intermediate pair.
    // With handles at positions 50 and 200 and a new top of 300, the first move sends positions 0
    // and 200, the second 0 and 300. This happens even when blockUpdatingSliderValue is true,
    // which holds back only the two calls at the end.
    minSlider_->setValue(sliderMinValue());
    maxSlider_->setValue(sliderMaxValue());
    gauge()->newRange(minValue, maxValue, scaledMinValue(), scaledMaxValue(), scale());
    minLineEdit_->setToolTip(fieldToolTip());
    maxLineEdit_->setToolTip(fieldToolTip());
    // Handles that already stood at the end positions emit nothing above, although their real
    // values may have changed; these direct calls update the fields and send the pair then.
    if (!blockUpdatingSliderValue) {
        minSliderValueChanged();
        maxSliderValueChanged();
    }
}

double Control::minSlider2realValue() const { return _slider2realValue(minSlider_->value()); }
double Control::maxSlider2realValue() const { return _slider2realValue(maxSlider_->value()); }

// These two setters go through valueChanged, so the handler pulls the other handle and sends the
// pair. setMinValue and setMaxValue move a handle silently.
void Control::setMinSliderValue(double value) { minSlider_->setValue(real2SliderValue(value)); }
void Control::setMaxSliderValue(double value) { maxSlider_->setValue(real2SliderValue(value)); }

void Control::minSliderValueChanged() {
    if (sliderValueChangedBlockFlag()) return;
    const double low = minSlider2realValue();
    setLineEditValue(low, minLineEdit_);
    setMinLineEditValid(true);
    // The pull does not run the other slider's handler, so the pair is handled once. With handles
    // at 450 and 500, moving low to 520 takes high to 520 too; applyPair then gets 520 twice and
    // only warns.
    if (low > maxSlider2realValue()) setMaxValue(low);
    // The high value is read again because the pull may just have changed it.
    applyPair(low, maxSlider2realValue());
}

void Control::maxSliderValueChanged() {
    if (sliderValueChangedBlockFlag()) return;
    const double high = maxSlider2realValue();
    setLineEditValue(high, maxLineEdit_);
    setMaxLineEditValid(true);
    // Mirror of the low handler: with handles at 450 and 500, moving high to 430 takes low down to
    // 430.
    if (high < minSlider2realValue()) setMinValue(high);
    applyPair(minSlider2realValue(), high);
}

void Control::applyPair(double low, double high) {
    // Compares the formatted texts, not the doubles, so two values that print alike count as
    // equal. The applier is then not called and the Get labels keep the last span.
    if (formatRealValue(low) == formatRealValue(high)) {
        widget_kit::log(widget_kit::LogLevel::Warning, LOGGER,
                        "Cannot update sweep range, because the minimum wavelength is equal to the maximum wavelength");
        return;
    }
    // High goes first, as the applier expects; both arguments are doubles, so the compiler would
    // not notice a swap.
    updateCurrentValues(high, low);
    widget_kit::log(widget_kit::LogLevel::Info, LOGGER, "Sweep range updated");
}

void Control::updateCurrentValues(double x, double y) {
    if (hasValidSettings_ != Settings::Valid) return;
    // Calling an empty std::function would throw std::bad_function_call.
    if (!applySpan_) return;
    const std::optional<std::pair<double, double>> taken = applySpan_(x, y);
    // With no span taken, the labels keep what they showed before.
    if (!taken) return;
    const auto [start, end] = *taken;
    // The returned pair may come in either order: for 700 and 400 the low label still gets 400.
    showValue(minCurrentValue_, std::min(start, end));
    showValue(maxCurrentValue_, std::max(start, end));
}

void Control::editingFinished(VL_LineEdit* lineEdit, VL_Slider* slider, bool low) {
    // A reference, so that setLineEditValid updates the member flag of the field being edited,
    // which the Escape handler reads.
    bool& flag = low ? minLineEditIsValidFlag_ : maxLineEditIsValidFlag_;
    // Either handle may be typed anywhere in the whole range; the handlers pull the other
    // handle along.
    const std::optional<double> value = acceptedValue(lineEdit->text().trimmed());
    if (!value) {
        setLineEditValid(lineEdit, flag, false);
        reportRefused(LOGGER, title() + (low ? QStringLiteral(" low") : QStringLiteral(" high")),
                      lineEdit->text().trimmed());
        return;
    }
    setLineEditValue(*value, lineEdit);
    // Runs the handler if the position changes. Typing 600 as low while high is 500 is accepted,
    // and the handler pulls high up to 600.
    slider->setValue(real2SliderValue(*value));
    // Clears the mark also when the slider already stood at the typed value and no handler ran.
    setLineEditValid(lineEdit, flag, true);
}

void Control::minEditLineEditingFinished() { editingFinished(minLineEdit_, minSlider_, true); }
void Control::maxEditLineEditingFinished() { editingFinished(maxLineEdit_, maxSlider_, false); }

void Control::setMinLineEditValid(bool valid) { setLineEditValid(minLineEdit_, minLineEditIsValidFlag_, valid); }
void Control::setMaxLineEditValid(bool valid) { setLineEditValid(maxLineEdit_, maxLineEditIsValidFlag_, valid); }

void Control::setMinValue(double value) { moveHandle(value, minLineEdit_, minSlider_); }
void Control::setMaxValue(double value) { moveHandle(value, maxLineEdit_, maxSlider_); }

void Control::setMinCurrentValue(double value, bool updateSlider) {
    showValue(minCurrentValue_, value);
    // Moves the handle without its handler, so showing a read-back value does not send a pair.
    if (updateSlider) setMinValue(value);
}

void Control::setMaxCurrentValue(double value, bool updateSlider) {
    showValue(maxCurrentValue_, value);
    if (updateSlider) setMaxValue(value);
}

void Control::setMinAndMaxValues(double minValue, double maxValue) {
    fitTexts(minValue, maxValue, {minLineEdit_, maxLineEdit_}, {minCurrentValue_, maxCurrentValue_});
}

// Fills both fields from the sliders whatever the block flag says, and sends nothing.
void Control::_sliderValueChangedNotBlocked() {
    setLineEditValue(minSlider2realValue(), minLineEdit_);
    setLineEditValue(maxSlider2realValue(), maxLineEdit_);
    setMinLineEditValid(true);
    setMaxLineEditValid(true);
}

void Control::wheelEvent(QWheelEvent* event) {
    // The sliders are null when the decimals were refused, and the event then goes to the group
    // box.
    if (minSlider_ == nullptr) return QGroupBox::wheelEvent(event);
    // Above the middle between the two sliders (the title included) the wheel drives the low
    // handle; below it (gauge, Set/Get row) the high handle.
    const double middle =
        std::nearbyint((minSlider_->y() + minSlider_->height() + maxSlider_->y()) / 2.0);
    // The limit lies halfway between the low slider's bottom edge and the high slider's top edge:
    // edges at 40 and 50 give 45, and a pointer at exactly 45 still drives the low handle.
    if (event->position().y() <= middle) {
        minSlider_->wheelEvent(event);
    } else {
        maxSlider_->wheelEvent(event);
    }
}
