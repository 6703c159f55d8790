/*
 * Adds an on/off switch to the slider control and passes its changes on as a signal. The base
 * constructor builds the title, ruler, slider and fields; this one then puts a column with the
 * switch and its caption into the finished slider row. A click and set_anti_hyst_enabled both go
 * through the checked state of the QCheckBox, and its toggled signal leaves as anti_hyst. The
 * switch paints itself from that same state, so no second copy of it has to be kept in step.
 */
#include "widget_kit/phase_slider.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

VerticalSwitch::VerticalSwitch(QWidget* parent) : QCheckBox(parent) {
    setTristate(false);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Fixing the size sets minimum and maximum alike, so the expanding policy above cannot stretch
    // the switch, and both size hints can simply return size().
    setFixedSize(20, 35);
}

QSize VerticalSwitch::sizeHint() const { return size(); }

QSize VerticalSwitch::minimumSizeHint() const { return size(); }

void VerticalSwitch::paintEvent(QPaintEvent* /*event*/) {
    const int w = width();
    const int h = height();
    const QColor background(isChecked() ? "#551f7a" : "#b0b0b0");
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(background.darker(150));
    painter.setBrush(background);
    painter.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), w / 2.0, w / 2.0);

    // At 20 by 35 pixels the knob is 14 wide with 3 pixels free on either side; its top is at 3
    // when on and at 35 - 14 - 3 = 18 when off.
    const int diameter = w - 6;
    const int top = isChecked() ? 3 : h - diameter - 3;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(3, top, diameter, diameter));
}

// QCheckBox would take clicks by the style's indicator and label area, which this painting does
// not use, so the whole rectangle counts instead.
bool VerticalSwitch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

PhaseSlider::PhaseSlider(const QString& labelText, int width, int height, double minValue, double maxValue,
                         int decimals, int gaugeStepValue, const QString& unitText, int ticksPerGaugeStep,
                         double pageStep, double scrollWheelStep, double keyCtrlMultiplier, QWidget* parent)
    : ManualSlider(labelText, width, height, minValue, maxValue, decimals, gaugeStepValue, unitText,
                   ticksPerGaugeStep, pageStep, scrollWheelStep, keyCtrlMultiplier, parent) {
    auto* column_widget = new QWidget(this);
    column_widget->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    auto* column = new QVBoxLayout(column_widget);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->setAlignment(Qt::AlignTop);

    switch_ = new VerticalSwitch(column_widget);
    switch_->setAccessibleName(QStringLiteral("Anti-Hyst"));
    // The caption's own sheet keeps its small font under the application's 14 pt rule.
    caption_ = new QLabel(QStringLiteral("Anti-Hyst"), column_widget);
    caption_->setAlignment(Qt::AlignHCenter);
    caption_->setStyleSheet(QStringLiteral("font-size: 10px; margin: 0px;"));
    caption_->setContentsMargins(0, 0, 0, 0);
    column->addWidget(switch_, 0, Qt::AlignCenter);
    column->addWidget(caption_);

    // Row: leading stretch, ruler, slider, switch column, trailing stretch.
    sliderRow()->insertWidget(3, column_widget);
    // Stretch 0 keeps the switch column at its own width, while ruler and slider share the spare
    // width equally.
    const int stretches[] = {2, 10, 10, 0, 1};
    for (int i = 0; i < 5; ++i) sliderRow()->setStretch(i, stretches[i]);

    connect(switch_, &QCheckBox::toggled, this, &PhaseSlider::anti_hyst);
}

void PhaseSlider::set_anti_hyst_enabled(bool enabled) { switch_->setChecked(enabled); }
