/*
 * Replaces QSlider's own wheel handling with a fixed move, using only the direction of the
 * vertical delta. Events without one are accepted but move nothing.
 */
#include "widget_kit/vl_slider.h"

#include <algorithm>

#include <QGuiApplication>
#include <QWheelEvent>

bool vl_ctrl_held() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ControlModifier); }

VL_Slider::VL_Slider(Qt::Orientation orientation, int scrollWheelStep, int keyCtrlMultiplier, QWidget* parent)
    : QSlider(orientation, parent), scrollWheelStep_(scrollWheelStep), keyCtrlMultiplier_(keyCtrlMultiplier) {}

void VL_Slider::wheelEvent(QWheelEvent* event) {
    event->accept();
    const int delta = event->angleDelta().y();
    if (delta == 0) return;
    // Worked out in long long so that large steps cannot overflow before the clamp to the range.
    const long long move = static_cast<long long>(vl_ctrl_held() ? keyCtrlMultiplier_ : 1) * scrollWheelStep_;
    const long long target = delta > 0 ? std::min<long long>(value() + move, maximum())
                                       : std::max<long long>(value() - move, minimum());
    setValue(static_cast<int>(target));
}
