#include "widget_kit/slider_control_flexible_range.h"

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

constexpr const char* LOGGER = "tabs.tune.slider_control_flexible_range";

}  // namespace

VL_SliderControlWithFlexibleRange::VL_SliderControlWithFlexibleRange(TuneOwner& tune_widget, const QString& labelText,
                                                                     int width, int height, double minValue,
                                                                     double maxValue, int decimals,
                                                                     const QString& unitText, double pageStep,
                                                                     int scrollWheelStep, int keyCtrlMultiplier,
                                                                     QWidget* parent)
    : QGroupBox(parent), TuneComponent(tune_widget) {
    setTitle(labelText);
    setFixedSize(width, height);
    if (const auto d = slider_decimals(decimals, LOGGER))
        build(*d, unitText, minValue, maxValue, pageStep, scrollWheelStep, keyCtrlMultiplier);
}

VL_SliderControlWithFlexibleRange::VL_SliderControlWithFlexibleRange(TuneOwner& tune_widget, const QString& labelText,
                                                                     int width, int height, double minValue,
                                                                     double maxValue, double decimals,
                                                                     const QString& unitText, double pageStep,
                                                                     int scrollWheelStep, int keyCtrlMultiplier,
                                                                     QWidget* parent)
    : QGroupBox(parent), TuneComponent(tune_widget) {
    setTitle(labelText);
    setFixedSize(width, height);
    if (const auto d = slider_decimals(decimals, LOGGER))
        build(*d, unitText, minValue, maxValue, pageStep, scrollWheelStep, keyCtrlMultiplier);
}

void VL_SliderControlWithFlexibleRange::build(int decimals, const QString& unitText, double minValue,
                                              double maxValue, double pageStep, int scrollWheelStep,
                                              int keyCtrlMultiplier) {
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
    slider_ = new VL_Slider(Qt::Horizontal, scrollWheelStep, keyCtrlMultiplier, this);
    slider_->setAccessibleName(title());
    setup_slider_steps(*slider_, pageStep);
    connect(slider_, &QSlider::valueChanged, this,
            widget_kit::guard("VL_SliderControlWithFlexibleRange.sliderValueChanged", [this] { sliderValueChanged(); }));
    sliderRow->addWidget(leftSpacer_);
    sliderRow->addWidget(slider_);
    sliderRow->addWidget(rightSpacer_);
    layout->addLayout(sliderRow);

    gauge_ = new VL_GaugeWidget(leftSpacer_, rightSpacer_, this, this);
    layout->addWidget(gauge_);

    auto* setGetRow = new QHBoxLayout;
    setGetRow->addStretch(1);
    setGetRow->addWidget(new QLabel(QStringLiteral("Set:"), this));
    lineEdit_ = new VL_LineEdit(QStringLiteral("888"), this);
    lineEdit_->setAccessibleName(title() + QStringLiteral(" Set"));
    connect(lineEdit_, &QLineEdit::editingFinished, this,
            widget_kit::guard("VL_SliderControlWithFlexibleRange.editLineEditingFinished",
                      [this] { editLineEditingFinished(); }));
    connect(lineEdit_, &VL_LineEdit::wheelStepped, this, [this](double value) {
        setValue(value);
        const std::optional<double> shown = VL_LineEdit::numberOf(lineEdit_->text());
        if (!shown) return;
        widget_kit::guarded("VL_LineEdit.wheelEvent", [&] { tune_widget().set_current_wavelength(*shown); });
    });
    setGetRow->addWidget(lineEdit_);
    setGetRow->addWidget(new QLabel(QStringLiteral("Get:"), this));
    currentValue_ = new VL_GetLabel(QStringLiteral("888"), this);
    currentValue_->setAccessibleName(title() + QStringLiteral(" Get"));
    currentValue_->setIndent(7);
    setGetRow->addWidget(currentValue_);
    setGetRow->addStretch(1);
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

    newRange(minValue, maxValue, decimals, true);
    _sliderValueChangedNotBlocked();
}

void VL_SliderControlWithFlexibleRange::newRange(double minValue, double maxValue, int decimals,
                                                 bool blockUpdatingSliderValue) {
    decimals_ = decimals;
    grid_ = SliderGrid(minValue, maxValue, decimals);
    slider_->setRange(grid_.sliderMinValue, grid_.sliderMaxValue);
    gauge_->newRange(minValue, maxValue, grid_.scaledMinValue, grid_.scaledMaxValue, grid_.scale);
    lineEdit_->setToolTip(vl_set_field::rangeToolTip(grid_.minValue, grid_.maxValue, decimals_, unitText_));
    if (!blockUpdatingSliderValue) sliderValueChanged();
}

void VL_SliderControlWithFlexibleRange::set_bounds(const WavelengthRange& range) {
    int precision = decimals_;
    if (precisionSource_) {
        if (const std::optional<int> given = precisionSource_()) precision = *given;
    }
    newRange(range.first, range.second, precision);
}

void VL_SliderControlWithFlexibleRange::setValue(double value) {
    if (!(grid_.minValue <= value && value <= grid_.maxValue)) return;
    sliderValueChangedBlock();
    setLineEditValue(value);
    setSliderValue(value);
    sliderValueChangedUnBlock();
}

void VL_SliderControlWithFlexibleRange::setCurrentValue(double value, bool updateSlider) {
    vl_set_field::showReadBack(currentValue_, title() + QStringLiteral(" Get"),
                               formatRealValue(value) + QLatin1Char(' ') + unitText_);
    if (updateSlider) setValue(value);
}

int VL_SliderControlWithFlexibleRange::real2SliderValue(double value) const {
    return grid_.toSlider(value);
}

double VL_SliderControlWithFlexibleRange::slider2realValue() const {
    const double value = grid_.toReal(slider_->value());
    return sliderType_ == SliderType::Integer ? std::trunc(value) : value;
}

void VL_SliderControlWithFlexibleRange::setSliderValue(double value) { slider_->setValue(real2SliderValue(value)); }

QString VL_SliderControlWithFlexibleRange::formatRealValue(double value) const {
    return vl_value_text::formatRealValue(value, sliderType_ == SliderType::Integer ? 0 : decimals_);
}

void VL_SliderControlWithFlexibleRange::setLineEditValue(double value) {
    const QString text = formatRealValue(value);
    int cursor = lineEdit_->cursorPosition();
    const qsizetype present = lineEdit_->text().size();
    if (text.size() > present) ++cursor;
    else if (text.size() < present) --cursor;
    lineEdit_->setText(text);
    lineEdit_->setCursorPosition(std::clamp(cursor, 0, static_cast<int>(text.size())));
}

void VL_SliderControlWithFlexibleRange::setLineEditValid(bool valid) {
    if (valid == lineEditIsValidFlag_) return;
    lineEdit_->setStyleSheet(valid ? QString() : QStringLiteral("background-color: red"));
    lineEditIsValidFlag_ = valid;
}

int VL_SliderControlWithFlexibleRange::maxStringLengthIntegerPart(double value) {
    return vl_value_text::maxStringLengthIntegerPart(value);
}

void VL_SliderControlWithFlexibleRange::setMinAndMaxValues(double minValue, double maxValue) {
    const int n = std::max(maxStringLengthIntegerPart(minValue), maxStringLengthIntegerPart(maxValue));
    QString pattern(n, QLatin1Char('8'));
    if (sliderType_ == SliderType::Float) pattern += QLatin1Char('.') + QString(decimals_, QLatin1Char('8'));
    lineEdit_->setMaxStringValue(pattern);
    currentValue_->setMaxStringValue(pattern + QLatin1Char(' ') + unitText_);
    updateGeometry();
}

void VL_SliderControlWithFlexibleRange::sliderValueChanged() {
    if (sliderValueChangedBlockFlag_) return;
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
    const QString text = lineEdit_->text().trimmed();
    QDoubleValidator validator(grid_.minValue, grid_.maxValue, decimals_);
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    validator.setLocale(locale);
    validator.setNotation(QDoubleValidator::StandardNotation);
    QString probe = text;
    int position = 0;
    const std::optional<double> typed = vl_value_text::parseNumber(text);
    if (validator.validate(probe, position) != QValidator::Acceptable || !typed) {
        setLineEditValid(false);
        vl_set_field::reportRefused("vorlane_gui.widget_kit.slider_control_flexible_range", title(), text,
                                    grid_.minValue, grid_.maxValue, decimals_, unitText_);
        return;
    }
    const double value = *typed;
    setLineEditValue(value);
    setSliderValue(value);
    setLineEditValid(true);
}

void VL_SliderControlWithFlexibleRange::wheelEvent(QWheelEvent* event) {
    if (slider_ == nullptr) return QGroupBox::wheelEvent(event);
    slider_->wheelEvent(event);
}
