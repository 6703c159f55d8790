#include "widget_kit/strict_spin_box.h"

#include <type_traits>

#include <QKeyEvent>
#include <QLineEdit>

#include "widget_kit/set_field.h"
#include "widget_kit/value_text.h"

namespace {

constexpr const char* LOGGER = "app.widget_kit.strict_spin_box";

bool isAsciiDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// A bound as the operator would type it: the box's decimals without trailing zeros, one kept
// after the point (15.0, 0.00001, 100.0); whole-number boxes show integers.
QString boundText(double value, int decimals, bool whole) {
    if (whole) return QString::number(static_cast<long long>(value));
    QString text = vl_value_text::formatRealValue(value, decimals);
    if (!text.contains(QLatin1Char('.'))) return text + QStringLiteral(".0");
    while (text.endsWith(QLatin1Char('0')) && !text.endsWith(QStringLiteral(".0"))) text.chop(1);
    return text;
}

}  // namespace

template <typename Box>
VL_StrictBox<Box>::VL_StrictBox(QWidget* parent) : Box(parent) {
    // A value comes from a finished text only, never from the digits typed so far.
    this->setKeyboardTracking(false);
    this->setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    QObject::connect(this, &Box::valueChanged, this, [this] { setRefused(false); });
    this->setToolTip(rangeText());
}

template <typename Box>
int VL_StrictBox<Box>::boxDecimals() const {
    if constexpr (std::is_same_v<Box, QDoubleSpinBox>) {
        return this->decimals();
    } else {
        return 0;
    }
}

template <typename Box>
QString VL_StrictBox<Box>::boundsText() const {
    constexpr bool whole = std::is_integral_v<Value>;
    QString text = boundText(this->minimum(), boxDecimals(), whole) + QStringLiteral(" to ") +
                   boundText(this->maximum(), boxDecimals(), whole);
    const QString unit = this->suffix().trimmed();
    if (!unit.isEmpty()) text += QLatin1Char(' ') + unit;
    return text;
}

template <typename Box>
QString VL_StrictBox<Box>::rangeText() const {
    return QStringLiteral("Allowed: ") + boundsText() + QStringLiteral(", ") + vl_set_field::decimalsText(boxDecimals()) +
           QLatin1Char('.');
}

namespace {

// The typed part of a box's text: without the box's prefix and suffix, blanks trimmed.
QString typedPart(const QString& input, const QString& prefix, const QString& suffix) {
    QString text = input;
    if (!prefix.isEmpty() && text.startsWith(prefix)) text.remove(0, prefix.size());
    if (!suffix.isEmpty() && text.endsWith(suffix)) text.chop(suffix.size());
    return text.trimmed();
}

// Sign, digits, an optional point and at most `decimals` digits after it; a point only where
// decimals are allowed.
bool plainDecimal(const QString& text, int decimals) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    if (i < n && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) ++i;
    qsizetype digits = 0;
    while (i < n && isAsciiDigit(text[i])) ++i, ++digits;
    if (i < n && text[i] == QLatin1Char('.')) {
        if (decimals == 0) return false;
        ++i;
        qsizetype fraction = 0;
        while (i < n && isAsciiDigit(text[i])) ++i, ++fraction;
        if (fraction > decimals) return false;
        digits += fraction;
    }
    return i == n && digits > 0;
}

}  // namespace

template <typename Box>
std::optional<double> VL_StrictBox<Box>::accepted(const QString& input) const {
    const QString text = typedPart(input, this->prefix(), this->suffix());
    if (!plainDecimal(text, boxDecimals())) return std::nullopt;
    const std::optional<double> value = vl_value_text::parseNumber(text);
    if (!value || !(this->minimum() <= *value && *value <= this->maximum())) return std::nullopt;
    return value;
}

template <typename Box>
QValidator::State VL_StrictBox<Box>::validate(QString& input, int&) const {
    // Never Invalid: every key the operator types stays in the box until the text is finished.
    return accepted(input) ? QValidator::Acceptable : QValidator::Intermediate;
}

// Qt hands a finished text that is not acceptable to fixup() before it goes back to the last
// value; leaving the text unchanged makes it go back. That moment is the refusal. The box is
// never a const object, so the refusal may change its look.
template <typename Box>
void VL_StrictBox<Box>::fixup(QString& input) const {
    const_cast<VL_StrictBox*>(this)->refuse(input);
}

// Called for a finished text that is acceptable, as it is taken.
template <typename Box>
typename VL_StrictBox<Box>::Value VL_StrictBox<Box>::valueFromText(const QString& text) const {
    const std::optional<double> value = accepted(text);
    if (!value) return this->value();
    const_cast<VL_StrictBox*>(this)->setRefused(false);
    return static_cast<Value>(*value);
}

template <typename Box>
QString VL_StrictBox<Box>::textFromValue(Value value) const {
    if constexpr (std::is_integral_v<Value>) {
        return QString::number(value);
    } else {
        return vl_value_text::formatRealValue(value, boxDecimals());
    }
}

template <typename Box>
void VL_StrictBox<Box>::refuse(const QString& input) {
    ++refusals_;
    if (quiet_) return;
    setRefused(true);
    QString text = typedPart(input, this->prefix(), this->suffix());
    if (text.isEmpty()) text = QStringLiteral("\"\"");
    QString name = this->accessibleName();
    if (name.isEmpty()) name = QStringLiteral("Value");
    vl_set_field::reportRefused(LOGGER, name, text, boundsText(), boxDecimals());
}

template <typename Box>
void VL_StrictBox<Box>::setRefused(bool refused) {
    if (refused == refused_) return;
    refused_ = refused;
    this->lineEdit()->setStyleSheet(refused ? QStringLiteral("background-color: red") : QString());
}

template <typename Box>
bool VL_StrictBox<Box>::event(QEvent* event) {
    // The range may have changed since the tooltip was written (a new laser's limits).
    if (event->type() == QEvent::ToolTip) this->setToolTip(rangeText());
    return Box::event(event);
}

template <typename Box>
void VL_StrictBox<Box>::keyPressEvent(QKeyEvent* event) {
    const int before = refusals_;
    Box::keyPressEvent(event);
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && refusals_ != before) event->accept();
}

template <typename Box>
void VL_StrictBox<Box>::hideEvent(QHideEvent* event) {
    quiet_ = true;
    Box::hideEvent(event);
    quiet_ = false;
}

template class VL_StrictBox<QSpinBox>;
template class VL_StrictBox<QDoubleSpinBox>;
