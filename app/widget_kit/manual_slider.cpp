#include "widget_kit/manual_slider.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include <QDoubleValidator>
#include <QEvent>
#include <QFontMetrics>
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

// The "Get:" label keeps at least the room of the widest value of its range, so the control
// keeps its width as read-back values come and go; a wider value (one read back outside the
// range) still gets the room it needs.
class ReadBackLabel : public QLabel {
public:
    ReadBackLabel(QString widest, QWidget* parent) : QLabel(parent), widest_(std::move(widest)) {}

    QSize sizeHint() const override { return QLabel::sizeHint().expandedTo(QSize(room(), 0)); }
    QSize minimumSizeHint() const override { return QLabel::minimumSizeHint().expandedTo(QSize(room(), 0)); }

private:
    int room() const {
        const QMargins margins = contentsMargins();
        return fontMetrics().horizontalAdvance(widest_) + std::max(0, indent()) + 2 * margin() + margins.left() +
               margins.right();
    }

    QString widest_;
};

}  // namespace

namespace manual {

VL_GaugeLabel::VL_GaugeLabel(long long number, QWidget* parent)
    : QLabel(QString::number(number), parent), number_(number) {
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

int VL_GaugeLabel::digitsHeight(const QFont& font) {
    const QFontMetrics metrics(font);
    const QRect digits = metrics.tightBoundingRect(QStringLiteral("0123456789"));
    const int above = metrics.ascent() + digits.top();
    const int below = metrics.height() - (metrics.ascent() + digits.top() + digits.height());
    return metrics.height() - 2 * std::max(0, std::min(above, below));
}

QSize VL_GaugeLabel::sizeHint() const { return {QLabel::sizeHint().width(), digitsHeight(font())}; }

QSize VL_GaugeLabel::minimumSizeHint() const { return {sizeHint().width(), 0}; }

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

QSize SliderLineEdit::sizeHint() const {
    QString widest = vl_value_text::widestText(0.0, 0.0, decimals_);
    if (slider_ != nullptr) {
        const auto scale = static_cast<double>(slider_->scale());
        widest = vl_value_text::widestText(slider_->minimum() / scale, slider_->maximum() / scale, decimals_);
    }
    return {vl_set_field::widthFor(this, widest), QLineEdit::sizeHint().height()};
}

QSize SliderLineEdit::minimumSizeHint() const { return {sizeHint().width(), QLineEdit::minimumSizeHint().height()}; }

ManualSlider::ManualSlider(const QString& labelText, int width, int height, double minValue, double maxValue,
                           int decimals, int gaugeStepValue, const QString& unitText, int ticksPerGaugeStep,
                           double pageStep, double scrollWheelStep, double keyCtrlMultiplier, QWidget* parent)
    : QFrame(parent),
      preferred_(width, height),
      gauge_step_(gaugeStepValue),
      min_(minValue),
      max_(maxValue),
      decimals_(checked_decimals(decimals)),
      unit_(unitText) {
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
    // The stretches space the labels; layout spacing on top would only make the ruler taller.
    ruler->setSpacing(0);
    if (gaugeStepValue > 0) {
        const long long top = static_cast<long long>(std::trunc(maxValue));
        const long long stop = static_cast<long long>(std::trunc(minValue)) - gaugeStepValue;
        for (long long x = top; x > stop; x -= gaugeStepValue) {
            ruler_labels_.push_back(new manual::VL_GaugeLabel(x, this));
            ruler->addWidget(ruler_labels_.back());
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
    set_edit_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    set_edit_->setAccessibleName(labelText + QStringLiteral(" Set"));
    get_label_ = new ReadBackLabel(vl_value_text::widestText(minValue, maxValue, decimals) + QLatin1Char(' ') + unitText,
                                   this);
    get_label_->setIndent(7);
    get_label_->setAccessibleName(labelText + QStringLiteral(" Get"));

    auto* form = new QFormLayout;
    form->setRowWrapPolicy(QFormLayout::WrapAllRows);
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

// Only the width asks for the preferred size: a preferred height would count as needed room in
// a page that lays out text by width (wrapped labels), and scroll a window that has the room
// for every control. The controls still grow to the height their page gives them.
QSize ManualSlider::sizeHint() const {
    const QSize needed = minimumSizeHint();
    return {std::max(preferred_.width(), needed.width()), needed.height()};
}

namespace {
// A ruler keeps at least this many numbers' room, whatever its page leaves it.
constexpr int MIN_RULER_NUMBERS = 5;
}  // namespace

QSize ManualSlider::minimumSizeHint() const {
    QSize size = QFrame::minimumSizeHint();
    if (!ruler_labels_.empty()) {
        const int numbers = std::min(MIN_RULER_NUMBERS, static_cast<int>(ruler_labels_.size()));
        size.rheight() += numbers * manual::VL_GaugeLabel::digitsHeight(ruler_labels_.front()->font());
    }
    return size;
}

bool ManualSlider::event(QEvent* event) {
    const bool handled = QFrame::event(event);
    // The layout has placed the children by now. Showing or hiding numbers asks for a layout
    // once more; the room is the same then, so nothing changes and it rests.
    if (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest) thinRuler();
    return handled;
}

void ManualSlider::thinRuler() {
    if (ruler_labels_.empty() || gauge_step_ <= 0) return;
    // The layout has placed the children for the new size; the slider row's height is the
    // ruler's, and it does not depend on which numbers show.
    const int room = slider_row_->geometry().height();
    const int label_height = manual::VL_GaugeLabel::digitsHeight(ruler_labels_.front()->font());
    // Counted in gauge steps up from the lowest number, so the lowest number always shows.
    const long long lowest = ruler_labels_.back()->number();
    const auto kept = [&](const manual::VL_GaugeLabel* label, int stride) {
        return ((label->number() - lowest) / gauge_step_) % stride == 0;
    };
    int stride = 1;
    for (const int candidate : {1, 2, 5, 10, 20, 50, 100}) {
        stride = candidate;
        const auto shown = std::count_if(ruler_labels_.begin(), ruler_labels_.end(),
                                         [&](const manual::VL_GaugeLabel* label) { return kept(label, candidate); });
        if (shown * label_height <= room) break;
    }
    ruler_stride_ = stride;
    for (manual::VL_GaugeLabel* label : ruler_labels_) label->setVisible(kept(label, stride));
}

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
