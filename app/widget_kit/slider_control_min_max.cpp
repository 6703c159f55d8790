#include "widget_kit/slider_control_min_max.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include <QDoubleValidator>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "widget_kit/kit_hooks.h"
#include "widget_kit/set_field.h"
#include "widget_kit/value_text.h"
#include "widget_kit/vl_line_edit.h"
#include "widget_kit/vl_slider.h"

namespace {

constexpr const char* LOGGER = "vorlane_gui.tabs.sweep.slider_control_min_max";

}  // namespace

using Control = VL_SliderControlMinMaxWithFlexibleRange;

Control::VL_SliderControlMinMaxWithFlexibleRange(SpanApplier applySpan, const QString& labelText, int width,
                                                 int height, double minValue, double maxValue, int decimals,
                                                 const QString& unitText, double pageStep, int scrollWheelStep,
                                                 int keyCtrlMultiplier, QWidget* parent)
    : QGroupBox(parent), applySpan_(std::move(applySpan)) {
    setTitle(labelText);
    hasValidSettings_ = Settings::Blocked;
    setFixedSize(width, height);
    if (const auto d = slider_decimals(decimals, LOGGER))
        build(*d, unitText, minValue, maxValue, pageStep, scrollWheelStep, keyCtrlMultiplier);
}

Control::VL_SliderControlMinMaxWithFlexibleRange(SpanApplier applySpan, const QString& labelText, int width,
                                                 int height, double minValue, double maxValue, double decimals,
                                                 const QString& unitText, double pageStep, int scrollWheelStep,
                                                 int keyCtrlMultiplier, QWidget* parent)
    : QGroupBox(parent), applySpan_(std::move(applySpan)) {
    setTitle(labelText);
    hasValidSettings_ = Settings::Blocked;
    setFixedSize(width, height);
    if (const auto d = slider_decimals(decimals, LOGGER))
        build(*d, unitText, minValue, maxValue, pageStep, scrollWheelStep, keyCtrlMultiplier);
}

void Control::build(int decimals, const QString& unitText, double minValue, double maxValue, double pageStep,
                    int scrollWheelStep, int keyCtrlMultiplier) {
    sliderType_ = decimals == 0 ? SliderType::Integer : SliderType::Float;
    unitText_ = unitText;
    sliderValueChangedBlockFlag_ = false;

    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(1);

    auto* sliderRow = new QHBoxLayout;
    leftSpacer_ = new QWidget(this);
    leftSpacer_->setFixedSize(1, 10);
    rightSpacer_ = new QWidget(this);
    rightSpacer_->setFixedSize(1, 10);
    auto* sliders = new QVBoxLayout;
    auto makeSlider = [&](const QString& name) {
        auto* slider = new VL_Slider(Qt::Horizontal, scrollWheelStep, keyCtrlMultiplier, this);
        slider->setAccessibleName(name);
        setup_slider_steps(*slider, pageStep);
        sliders->addWidget(slider);
        return slider;
    };
    minSlider_ = makeSlider(title() + QStringLiteral(" low"));
    maxSlider_ = makeSlider(title() + QStringLiteral(" high"));
    connect(minSlider_, &QSlider::valueChanged, this,
            widget_kit::guard("VL_SliderControlMinMaxWithFlexibleRange.minSliderValueChanged",
                      [this] { minSliderValueChanged(); }));
    connect(maxSlider_, &QSlider::valueChanged, this,
            widget_kit::guard("VL_SliderControlMinMaxWithFlexibleRange.maxSliderValueChanged",
                      [this] { maxSliderValueChanged(); }));
    sliderRow->addWidget(leftSpacer_);
    sliderRow->addLayout(sliders);
    sliderRow->addWidget(rightSpacer_);
    layout->addLayout(sliderRow);

    gauge_ = new VL_GaugeWidget(leftSpacer_, rightSpacer_, this, this);
    layout->addWidget(gauge_);

    auto* setGetRow = new QHBoxLayout;
    auto makePair = [&](VL_LineEdit*& field, VL_GetLabel*& label, const QString& which) {
        setGetRow->addWidget(new QLabel(QStringLiteral("Set:"), this));
        field = new VL_LineEdit(QStringLiteral("888"), decimals, this);
        field->setAccessibleName(title() + QStringLiteral(" Set ") + which);
        setGetRow->addWidget(field);
        setGetRow->addWidget(new QLabel(QStringLiteral("Get:"), this));
        label = new VL_GetLabel(QStringLiteral("888"), this);
        label->setAccessibleName(title() + QStringLiteral(" Get ") + which);
        label->setIndent(7);
        setGetRow->addWidget(label);
    };
    setGetRow->addSpacing(10);
    makePair(minLineEdit_, minCurrentValue_, QStringLiteral("low"));
    setGetRow->addStretch(1);
    makePair(maxLineEdit_, maxCurrentValue_, QStringLiteral("high"));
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
    hasValidSettings_ = Settings::CanReceiveNewRange;
}

void Control::newRange(double minValue, double maxValue, int decimals, bool blockUpdatingSliderValue) {
    if (hasValidSettings_ == Settings::CanReceiveNewRange) hasValidSettings_ = Settings::Valid;
    decimals_ = decimals;
    grid_ = SliderGrid(minValue, maxValue, decimals);
    // Each move that changes a slider's value runs that slider's handler at once, as Qt
    // reports it; the handles then stand at the two ends, whatever the operator had chosen.
    minSlider_->setRange(grid_.sliderMinValue, grid_.sliderMaxValue);
    maxSlider_->setRange(grid_.sliderMinValue, grid_.sliderMaxValue);
    minSlider_->setValue(grid_.sliderMinValue);
    maxSlider_->setValue(grid_.sliderMaxValue);
    gauge_->newRange(minValue, maxValue, grid_.scaledMinValue, grid_.scaledMaxValue, grid_.scale);
    const QString tip = vl_set_field::rangeToolTip(grid_.minValue, grid_.maxValue, decimals_, unitText_);
    minLineEdit_->setToolTip(tip);
    maxLineEdit_->setToolTip(tip);
    if (!blockUpdatingSliderValue) {
        minSliderValueChanged();
        maxSliderValueChanged();
    }
}

void Control::set_bounds(const std::pair<double, double>& range) {
    int precision = decimals_;
    if (precisionSource_) {
        if (const std::optional<int> given = precisionSource_()) precision = *given;
    }
    newRange(range.first, range.second, precision);
}

double Control::_slider2realValue(int sliderValue) const {
    const double value = grid_.toReal(sliderValue);
    return sliderType_ == SliderType::Integer ? std::trunc(value) : value;
}

double Control::minSlider2realValue() const { return _slider2realValue(minSlider_->value()); }
double Control::maxSlider2realValue() const { return _slider2realValue(maxSlider_->value()); }

int Control::real2SliderValue(double value) const {
    return grid_.toSlider(value);
}

QString Control::formatRealValue(double value) const {
    return vl_value_text::formatRealValue(value, sliderType_ == SliderType::Integer ? 0 : decimals_);
}

int Control::maxStringLengthIntegerPart(double value) { return vl_value_text::maxStringLengthIntegerPart(value); }

void Control::setMinSliderValue(double value) { minSlider_->setValue(real2SliderValue(value)); }
void Control::setMaxSliderValue(double value) { maxSlider_->setValue(real2SliderValue(value)); }

void Control::setLineEditValue(double value, QLineEdit* lineEdit) {
    const QString text = formatRealValue(value);
    int cursor = lineEdit->cursorPosition();
    const qsizetype present = lineEdit->text().size();
    if (text.size() > present) ++cursor;
    else if (text.size() < present) --cursor;
    lineEdit->setText(text);
    lineEdit->setCursorPosition(std::clamp(cursor, 0, static_cast<int>(text.size())));
}

void Control::minSliderValueChanged() {
    if (sliderValueChangedBlockFlag_) return;
    const double low = minSlider2realValue();
    setLineEditValue(low, minLineEdit_);
    setMinLineEditValid(true);
    if (low > maxSlider2realValue()) setMaxValue(low);
    applyPair(low, maxSlider2realValue());
}

void Control::maxSliderValueChanged() {
    if (sliderValueChangedBlockFlag_) return;
    const double high = maxSlider2realValue();
    setLineEditValue(high, maxLineEdit_);
    setMaxLineEditValid(true);
    if (high < minSlider2realValue()) setMinValue(high);
    applyPair(minSlider2realValue(), high);
}

void Control::applyPair(double low, double high) {
    if (formatRealValue(low) == formatRealValue(high)) {
        widget_kit::log(widget_kit::LogLevel::Warning, LOGGER,
                        "Cannot update sweep range, because the minimum wavelength is equal to the maximum wavelength");
        return;
    }
    updateCurrentValues(high, low);
    widget_kit::log(widget_kit::LogLevel::Info, LOGGER, "Sweep range updated");
}

void Control::updateCurrentValues(double x, double y) {
    if (hasValidSettings_ != Settings::Valid) return;
    if (!applySpan_) return;
    const std::optional<std::pair<double, double>> taken = applySpan_(x, y);
    if (!taken) return;
    const auto [start, end] = *taken;
    vl_set_field::showReadBack(minCurrentValue_, title() + QStringLiteral(" Get low"),
                               formatRealValue(std::min(start, end)) + QLatin1Char(' ') + unitText_);
    vl_set_field::showReadBack(maxCurrentValue_, title() + QStringLiteral(" Get high"),
                               formatRealValue(std::max(start, end)) + QLatin1Char(' ') + unitText_);
}

void Control::editingFinished(VL_LineEdit* lineEdit, VL_Slider* slider, bool low) {
    bool& flag = low ? minLineEditIsValidFlag_ : maxLineEditIsValidFlag_;
    const QString text = lineEdit->text().trimmed();
    // Either handle may be typed anywhere in the whole range; the handlers pull the other
    // handle along.
    QDoubleValidator validator(grid_.minValue, grid_.maxValue, decimals_);
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    validator.setLocale(locale);
    validator.setNotation(QDoubleValidator::StandardNotation);
    QString probe = text;
    int position = 0;
    const std::optional<double> typed = vl_value_text::parseNumber(text);
    if (validator.validate(probe, position) != QValidator::Acceptable || !typed) {
        setLineEditValid(lineEdit, flag, false);
        vl_set_field::reportRefused(LOGGER, title() + (low ? QStringLiteral(" low") : QStringLiteral(" high")), text,
                                    grid_.minValue, grid_.maxValue, decimals_, unitText_);
        return;
    }
    const double value = *typed;
    setLineEditValue(value, lineEdit);
    slider->setValue(real2SliderValue(value));
    setLineEditValid(lineEdit, flag, true);
}

void Control::minEditLineEditingFinished() { editingFinished(minLineEdit_, minSlider_, true); }
void Control::maxEditLineEditingFinished() { editingFinished(maxLineEdit_, maxSlider_, false); }

void Control::setLineEditValid(VL_LineEdit* lineEdit, bool& flag, bool valid) {
    if (valid == flag) return;
    lineEdit->setStyleSheet(valid ? QString() : QStringLiteral("background-color: red"));
    flag = valid;
}

void Control::setMinLineEditValid(bool valid) { setLineEditValid(minLineEdit_, minLineEditIsValidFlag_, valid); }
void Control::setMaxLineEditValid(bool valid) { setLineEditValid(maxLineEdit_, maxLineEditIsValidFlag_, valid); }

void Control::setMinValue(double value) {
    if (!(grid_.minValue <= value && value <= grid_.maxValue)) return;
    sliderValueChangedBlock();
    setLineEditValue(value, minLineEdit_);
    setMinSliderValue(value);
    sliderValueChangedUnBlock();
}

void Control::setMaxValue(double value) {
    if (!(grid_.minValue <= value && value <= grid_.maxValue)) return;
    sliderValueChangedBlock();
    setLineEditValue(value, maxLineEdit_);
    setMaxSliderValue(value);
    sliderValueChangedUnBlock();
}

void Control::setMinCurrentValue(double value, bool updateSlider) {
    vl_set_field::showReadBack(minCurrentValue_, title() + QStringLiteral(" Get low"),
                               formatRealValue(value) + QLatin1Char(' ') + unitText_);
    if (updateSlider) setMinValue(value);
}

void Control::setMaxCurrentValue(double value, bool updateSlider) {
    vl_set_field::showReadBack(maxCurrentValue_, title() + QStringLiteral(" Get high"),
                               formatRealValue(value) + QLatin1Char(' ') + unitText_);
    if (updateSlider) setMaxValue(value);
}

void Control::setMinAndMaxValues(double minValue, double maxValue) {
    const int n = std::max(maxStringLengthIntegerPart(minValue), maxStringLengthIntegerPart(maxValue));
    QString pattern(n, QLatin1Char('8'));
    if (sliderType_ == SliderType::Float) pattern += QLatin1Char('.') + QString(decimals_, QLatin1Char('8'));
    minLineEdit_->setMaxStringValue(pattern);
    maxLineEdit_->setMaxStringValue(pattern);
    minCurrentValue_->setMaxStringValue(pattern + QLatin1Char(' ') + unitText_);
    maxCurrentValue_->setMaxStringValue(pattern + QLatin1Char(' ') + unitText_);
    updateGeometry();
}

void Control::_sliderValueChangedNotBlocked() {
    setLineEditValue(minSlider2realValue(), minLineEdit_);
    setLineEditValue(maxSlider2realValue(), maxLineEdit_);
    setMinLineEditValid(true);
    setMaxLineEditValid(true);
}

void Control::wheelEvent(QWheelEvent* event) {
    if (minSlider_ == nullptr) return QGroupBox::wheelEvent(event);
    // Above the middle between the two sliders (the title included) the wheel drives the low
    // handle; below it (gauge, Set/Get row) the high handle.
    const double middle =
        std::nearbyint((minSlider_->y() + minSlider_->height() + maxSlider_->y()) / 2.0);
    if (event->position().y() <= middle) {
        minSlider_->wheelEvent(event);
    } else {
        maxSlider_->wheelEvent(event);
    }
}
