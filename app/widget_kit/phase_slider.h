#pragma once

#include <QCheckBox>

#include "widget_kit/manual_slider.h"

// An on/off switch drawn as a vertical pill with a round knob: knob up and purple when on,
// knob down and grey when off. A click anywhere on it toggles it.
class VerticalSwitch : public QCheckBox {
    Q_OBJECT

public:
    explicit VerticalSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
};

// The phase heater's control: a ManualSlider with the anti-hysteresis switch beside the slider.
class PhaseSlider : public ManualSlider {
    Q_OBJECT

public:
    PhaseSlider(const QString& labelText, int width, int height, double minValue, double maxValue, int decimals,
                int gaugeStepValue, const QString& unitText, int ticksPerGaugeStep = 1, double pageStep = 0,
                double scrollWheelStep = 1, double keyCtrlMultiplier = 5, QWidget* parent = nullptr);

    // Puts the switch on or off; a real change emits anti_hyst, the present state emits nothing.
    void set_anti_hyst_enabled(bool enabled);

    VerticalSwitch* antiHystSwitch() const { return switch_; }
    QLabel* antiHystCaption() const { return caption_; }

Q_SIGNALS:
    // The switch changed; true when it is now on.
    void anti_hyst(bool enabled);

private:
    VerticalSwitch* switch_;
    QLabel* caption_;
};
