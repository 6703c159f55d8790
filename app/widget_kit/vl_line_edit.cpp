/*
 * Lets the wheel change the number in a text field by an amount that depends on where the text
 * cursor stands. Each wheel event reads the number from the text and works out the step; the
 * result is then either written back or only signalled, depending on whether decimals_ is set.
 */
#include "widget_kit/vl_line_edit.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <QEvent>
#include <QWheelEvent>

#include "widget_kit/value_text.h"
#include "widget_kit/vl_slider.h"

// The field's number, or nothing when the text is not a finite number.
std::optional<double> VL_LineEdit::numberOf(const QString& text) {
    // parseNumber also takes inf and nan, which cannot be stepped, hence the second test.
    const std::optional<double> value = vl_value_text::parseNumber(text);
    if (value && std::isfinite(*value)) return value;
    return std::nullopt;
}

VL_LineEdit::VL_LineEdit(const QString& dummyText, QWidget* parent) : QLineEdit(parent) { setMaxStringValue(dummyText); }

VL_LineEdit::VL_LineEdit(const QString& dummyText, int decimals, QWidget* parent)
    : QLineEdit(parent), decimals_(decimals) {
    setMaxStringValue(dummyText);
}

void VL_LineEdit::setMaxStringValue(const QString& maxString) {
    maxString_ = maxString;
    calcWidth();
}

void VL_LineEdit::calcWidth() { setFixedWidth(fontMetrics().horizontalAdvance(maxString_) + 20); }

QString VL_LineEdit::formatRealValue(double value) const {
    return vl_value_text::formatRealValue(value, decimals_.value_or(0));
}

// In "12.34" cursor 1 gives 10, cursor 2 gives 1 and cursor 4 gives 0.1; cursor 3, just after the
// point, still gives 1.
double VL_LineEdit::wheelStep(const QString& text, int cursor) {
    qsizetype point = text.indexOf(QLatin1Char('.'));
    if (point < 0) point = text.size();
    const int p = static_cast<int>(point);
    return std::pow(10.0, cursor <= p ? p - cursor : p - cursor + 1);
}

void VL_LineEdit::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange) calcWidth();
}

void VL_LineEdit::wheelEvent(QWheelEvent* event) {
    event->accept();
    const std::optional<double> present = numberOf(text());
    if (!present) return;
    const int cursor = cursorPosition();
    const double step = wheelStep(text(), cursor) * (vl_ctrl_held() ? 5 : 1);
    const double value = event->angleDelta().y() < 0 ? *present - step : *present + step;

    if (decimals_) {
        const QString written = formatRealValue(value);
        setText(written);
        // setText moves the cursor to the end; going back to the same index lets the next wheel
        // event carry on from there.
        setCursorPosition(std::clamp(cursor, 0, static_cast<int>(written.size())));
        // setText does not emit this signal itself.
        Q_EMIT editingFinished();
        return;
    }
    Q_EMIT wheelStepped(value);
}
