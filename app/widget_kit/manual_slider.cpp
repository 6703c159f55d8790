#include "widget_kit/manual_slider.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include <QDoubleValidator>
#include <QEvent>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLocale>
#include <QVBoxLayout>
#include <QWheelEvent>

#include "widget_kit/set_field.h"
#include "widget_kit/value_text.h"

namespace {

int checked_decimals(int decimals) {
    if (decimals < 0) throw std::invalid_argument("decimals must be non-negative");
    return decimals;
}

long long power_of_ten(int exponent) {
    long long value = 1;
    for (int i = 0; i < exponent; ++i) value *= 10;
    return value;
}

// Whole steps of a real value. nearbyint rounds exact halves to the even neighbour.
int to_steps(double value, long long scale) { return static_cast<int>(std::nearbyint(value * static_cast<double>(scale))); }

// The numbers an operator types: '.' as decimal point, no group separators, whatever the
// system's locale says.
QLocale typing_locale() {
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::RejectGroupSeparator);
    return locale;
}

}  // namespace

namespace manual {

VL_GaugeLabel::VL_GaugeLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

void VL_GaugeLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        const int height = fontMetrics().boundingRect(QStringLiteral("0123456789")).height();
        setMinimumHeight(height);
        setMaximumHeight(height);
    }
}

}  // namespace manual

ManualTickSlider::ManualTickSlider(int decimals, double minValue, double maxValue, int ticksPerGaugeStep,
                                   int gaugeStepValue, double pageStep, double scrollWheelStep,
                                   double keyCtrlMultiplier, QWidget* parent)
    : QSlider(Qt::Vertical, parent),
      decimals_(checked_decimals(decimals)),
      scale_(power_of_ten(decimals)),
      step_value_(1.0 / static_cast<double>(scale_)),
      integer_mode_(decimals == 0),
      scroll_wheel_step_(scrollWheelStep),
      ctrl_multiplier_(keyCtrlMultiplier) {
    setRange(to_steps(minValue, scale_), to_steps(maxValue, scale_));
    setSingleStep(1);
    setTickPosition(QSlider::TicksLeft);
    setTickInterval(static_cast<int>(scale_ * gaugeStepValue / std::max(1, ticksPerGaugeStep)));
    if (pageStep > 1 && pageStep == std::floor(pageStep)) setPageStep(static_cast<int>(pageStep));
}

// Dividing by the exact power of ten gives the double nearest to the decimal value (29 steps
// of 0.01 are 0.29, not 0.29000000000000004).
double ManualTickSlider::value() const { return static_cast<double>(QSlider::value()) / static_cast<double>(scale_); }

void ManualTickSlider::setValue(double value) { QSlider::setValue(to_steps(value, scale_)); }

void ManualTickSlider::wheelEvent(QWheelEvent* event) { wheelEvent(event, std::nullopt); }

void ManualTickSlider::wheelEvent(QWheelEvent* event, std::optional<double> step) {
    event->accept();
    // The keyboard is asked at this moment: the wheel may turn while Ctrl is already held.
    double factor = QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier) ? ctrl_multiplier_ : 1.0;
    double size = 0.0;
    if (step) {
        size = *step;
    } else {
        size = scroll_wheel_step_;
        factor *= static_cast<double>(scale_);
    }
    // With Alt held Qt reports the turn on the horizontal axis: that moves nothing.
    const int delta = event->angleDelta().y();
    if (delta == 0) return;
    const double direction = delta > 0 ? 1.0 : -1.0;
    const double target = std::nearbyint(static_cast<double>(sliderPosition()) + direction * factor * size);
    setSliderPosition(static_cast<int>(std::clamp(target, static_cast<double>(minimum()), static_cast<double>(maximum()))));
}

SliderLineEdit::SliderLineEdit(int decimals, ManualTickSlider* slider, QWidget* parent)
    : QLineEdit(parent), decimals_(checked_decimals(decimals)), slider_(slider) {}

void SliderLineEdit::setValid(bool valid) {
    valid_ = valid;
    setStyleSheet(valid ? QString() : QStringLiteral("background-color: red"));
}

void SliderLineEdit::setValue(double value) {
    const QString next = vl_value_text::formatRealValue(value, decimals_);
    // The cursor stays on its digit place when the number gains or loses a leading digit.
    int position = cursorPosition();
    if (next.size() > text().size()) {
        ++position;
    } else if (next.size() < text().size()) {
        --position;
    }
    setText(next);
    setCursorPosition(std::clamp(position, 0, static_cast<int>(next.size())));
}

double SliderLineEdit::digitStep() const {
    const QString shown = text();
    const int length = static_cast<int>(shown.size());
    const int cursor = cursorPosition();
    const int point = static_cast<int>(shown.indexOf(QLatin1Char('.')));
    // The last character is worth one slider step; the decimal point has no place value.
    const int exponent = (point < 0 || cursor > point) ? length - cursor : length - 1 - cursor;
    return static_cast<double>(power_of_ten(std::max(0, exponent)));
}

void SliderLineEdit::wheelEvent(QWheelEvent* event) {
    event->accept();
    if (slider_ != nullptr) slider_->wheelEvent(event, digitStep());
}

void SliderLineEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("888.888888")));
    }
}

ManualSlider::ManualSlider(const QString& labelText, int width, int height, double minValue, double maxValue,
                           int decimals, int gaugeStepValue, const QString& unitText, int ticksPerGaugeStep,
                           double pageStep, double scrollWheelStep, double keyCtrlMultiplier, QWidget* parent)
    : QFrame(parent), min_(minValue), max_(maxValue), decimals_(checked_decimals(decimals)), unit_(unitText) {
    setFixedSize(width, height);
    setFrameShape(QFrame::Box);
    setFrameShadow(QFrame::Plain);

    auto* column = new QVBoxLayout(this);
    column->setSpacing(5);

    title_ = new QLabel(labelText, this);
    column->addWidget(title_, 0, Qt::AlignHCenter);

    slider_ = new ManualTickSlider(decimals, minValue, maxValue, ticksPerGaugeStep, gaugeStepValue, pageStep,
                                   scrollWheelStep, keyCtrlMultiplier, this);
    slider_->setAccessibleName(labelText);

    // Ruler: whole numbers from the top of the range down in gauge steps, ending at the first
    // number not above the minimum's whole part. A stretch after each label except the one at
    // the minimum spreads them evenly when the range spans whole gauge steps.
    auto* ruler = new QVBoxLayout;
    if (gaugeStepValue > 0) {
        const long long top = static_cast<long long>(std::trunc(maxValue));
        const long long stop = static_cast<long long>(std::trunc(minValue)) - gaugeStepValue;
        for (long long x = top; x > stop; x -= gaugeStepValue) {
            ruler->addWidget(new manual::VL_GaugeLabel(QString::number(x), this));
            if (static_cast<double>(x) != minValue) ruler->addStretch(1);
        }
    }

    slider_row_ = new QHBoxLayout;
    slider_row_->addStretch(1);
    slider_row_->addLayout(ruler);
    slider_row_->addWidget(slider_);
    slider_row_->addStretch(1);
    column->addLayout(slider_row_);

    set_edit_ = new SliderLineEdit(decimals, slider_, this);
    set_edit_->setFixedWidth(30);
    set_edit_->setAccessibleName(labelText + QStringLiteral(" Set"));
    get_label_ = new QLabel(this);
    get_label_->setIndent(7);
    get_label_->setAccessibleName(labelText + QStringLiteral(" Get"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Set:"), set_edit_);
    form->addRow(QStringLiteral("Get:"), get_label_);
    auto* block = new QHBoxLayout;
    block->addStretch();
    block->addLayout(form);
    block->addStretch();
    column->addLayout(block);

    // The slider starts at 0 clamped into the range.
    set_edit_->setValue(slider_->value());
    set_edit_->setValid(true);
    setCurrentValue(0.0);

    connect(slider_, &QSlider::valueChanged, this, &ManualSlider::onSliderChanged);
    connect(set_edit_, &QLineEdit::editingFinished, this, &ManualSlider::onEditingFinished);

    // The field states what it takes; Escape in a refused field shows the slider's value again,
    // which is the last accepted one (a refused entry never moves the slider).
    set_edit_->setToolTip(vl_set_field::rangeToolTip(min_, max_, decimals_, unit_));
    vl_set_field::onEscape(set_edit_, [this] {
        if (set_edit_->isValid()) return false;
        set_edit_->setValue(slider_->value());
        set_edit_->setValid(true);
        return true;
    });
}

void ManualSlider::setValue(double value) {
    if (value < min_ || value > max_) return;
    blocked_ = true;
    set_edit_->setValue(value);
    slider_->setValue(value);
    blocked_ = false;
}

void ManualSlider::setCurrentValue(double value, bool updateSlider) {
    vl_set_field::showReadBack(get_label_, title_->text() + QStringLiteral(" Get"),
                               vl_value_text::formatRealValue(value, decimals_) + QLatin1Char(' ') + unit_);
    if (updateSlider) setValue(value);
}

void ManualSlider::wheelEvent(QWheelEvent* event) { slider_->wheelEvent(event, std::nullopt); }

// The one place valueChanged is emitted: every handled slider change, whatever moved it.
void ManualSlider::onSliderChanged() {
    if (blocked_) return;
    const double value = slider_->value();
    set_edit_->setValue(value);
    set_edit_->setValid(true);
    Q_EMIT valueChanged(value);
}

void ManualSlider::onEditingFinished() {
    QString text = set_edit_->text().trimmed();
    QDoubleValidator validator(min_, max_, decimals_);
    validator.setLocale(typing_locale());
    validator.setNotation(QDoubleValidator::StandardNotation);
    int position = 0;
    bool converted = false;
    const double value = typing_locale().toDouble(text, &converted);
    if (validator.validate(text, position) != QValidator::Acceptable || !converted) {
        set_edit_->setValid(false);
        vl_set_field::reportRefused("app.widget_kit.manual_slider", title_->text(), text, min_, max_,
                                    decimals_, unit_);
        return;
    }
    set_edit_->setValue(value);
    slider_->setValue(value);
    set_edit_->setValid(true);
}
