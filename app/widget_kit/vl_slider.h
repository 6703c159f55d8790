#pragma once

#include <QSlider>

// The kit's slider: every wheel event moves it by the same number of positions (more while
// Ctrl is held), whatever the size of the wheel's delta.
class VL_Slider : public QSlider {
    Q_OBJECT

public:
    explicit VL_Slider(Qt::Orientation orientation = Qt::Vertical, int scrollWheelStep = 100,
                       int keyCtrlMultiplier = 10, QWidget* parent = nullptr);

    int scrollWheelStep() const { return scrollWheelStep_; }
    int keyCtrlMultiplier() const { return keyCtrlMultiplier_; }

    // Public so that the owning control can hand on wheel events that reach it elsewhere.
    void wheelEvent(QWheelEvent* event) override;

private:
    int scrollWheelStep_;
    int keyCtrlMultiplier_;
};

// True while Ctrl is held, from the application's keyboard state at this moment (a wheel
// event's own modifiers are not used).
bool vl_ctrl_held();
