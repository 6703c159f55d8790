/*
 * Gives the numeric entry fields their shared wording, Escape handling and width calculation. The
 * tooltip and the refusal record draw on the same range and decimals texts, so the operator and
 * the log read the same limits. Escape is caught by an event filter that asks a callback supplied
 * by the field's owner whether there was anything to restore. Apart from that callback nothing is
 * stored here; the other functions work from their arguments alone.
 */
#include "widget_kit/set_field.h"

#include <utility>

#include <QEvent>
#include <QFontMetrics>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

#include "widget_kit/kit_hooks.h"
#include "widget_kit/value_text.h"

namespace vl_set_field {
namespace {

// An empty unit adds no space either, so the text can be followed directly by a comma or by
// "with".
QString allowed(double minValue, double maxValue, const QString& unitText) {
    QString text = vl_value_text::shortestText(minValue) + QStringLiteral(" to ") +
                   vl_value_text::shortestText(maxValue);
    if (!unitText.isEmpty()) text += QLatin1Char(' ') + unitText;
    return text;
}

class EscapeFilter : public QObject {
public:
    // The field is the filter's parent, so filter and callback live exactly as long as the field.
    // Whatever the callback captures must stay valid for that time.
    EscapeFilter(QLineEdit* field, std::function<bool()> restore) : QObject(field), restore_(std::move(restore)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
            // Starts as false so that a callback that gives no answer leaves Escape to its usual
            // handling, such as closing a dialog.
            bool restored = false;
            widget_kit::guarded("SetField.escape", [&] { restored = restore_(); });
            // Returning true ends the event here; the field and its parents never see this key
            // press.
            if (restored) return true;
        }
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool()> restore_;
};

}  // namespace

QString rangeToolTip(double minValue, double maxValue, int decimals, const QString& unitText) {
    return QStringLiteral("Allowed: ") + allowed(minValue, maxValue, unitText) + QStringLiteral(", ") +
           decimalsText(decimals) + QStringLiteral(". Escape restores the last accepted value.");
}

QString decimalsText(int decimals) {
    if (decimals == 0) return QStringLiteral("whole numbers");
    return QStringLiteral("at most %1 decimal%2").arg(decimals).arg(decimals == 1 ? "" : "s");
}

void reportRefused(const char* logger, const QString& control, const QString& text, double minValue, double maxValue,
                   int decimals, const QString& unitText) {
    reportRefused(logger, control, text, allowed(minValue, maxValue, unitText), decimals);
}

void reportRefused(const char* logger, const QString& control, const QString& text, const QString& allowedText,
                   int decimals) {
    const QString record = control + QStringLiteral(": ") + text + QStringLiteral(" refused, allowed ") + allowedText +
                           QStringLiteral(" with ") + decimalsText(decimals);
    widget_kit::log(widget_kit::LogLevel::Warning, logger, record.toStdString());
}

void onEscape(QLineEdit* field, std::function<bool()> restore) {
    // Each call installs one more filter, and Qt asks the latest one first, so a second call on a
    // field adds to the first callback rather than replacing it.
    field->installEventFilter(new EscapeFilter(field, std::move(restore)));
}

int widthFor(const QLineEdit* field, const QString& text) {
    // QLineEdit keeps 2 pixels beside the text on either side and one for the cursor.
    constexpr int SIDE_MARGIN = 2;
    constexpr int CURSOR_WIDTH = 1;
    const QFontMetrics metrics = field->fontMetrics();
    const QMargins text_margins = field->textMargins();
    const QMargins margins = field->contentsMargins();
    // A text 40 pixels wide in a field without margins gives 40 + 2 * 2 + 1 = 45; the style adds
    // its frame to that below.
    const int inner = metrics.horizontalAdvance(text) + 2 * SIDE_MARGIN + CURSOR_WIDTH + text_margins.left() +
                      text_margins.right() + margins.left() + margins.right();
    QStyleOptionFrame option;
    option.initFrom(field);
    option.rect = field->rect();
    // A frameless field must pass 0 here, or the style would reserve room for a border that is not
    // drawn.
    option.lineWidth = field->hasFrame() ? field->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, field) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    option.features = QStyleOptionFrame::None;
    return field->style()->sizeFromContents(QStyle::CT_LineEdit, &option, QSize(inner, metrics.height()), field).width();
}

void showReadBack(QLabel* label, const QString& name, const QString& text) {
    // Text and accessible name are set together, so a screen reader does not announce an older
    // value than the label shows.
    label->setText(text);
    label->setAccessibleName(name + QStringLiteral(": ") + text);
}

}  // namespace vl_set_field
