#pragma once

#include <vector>

#include <QFont>
#include <QGuiApplication>
#include <QPoint>
#include <QPointF>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

#include "widget_kit/gauge_widget.h"
#include "widget_kit/tune_component.h"

namespace tunetest {

// Records every wavelength a control hands to its owner.
class CountingOwner : public TuneOwner {
public:
    double current_wavelength() const override { return calls.empty() ? 0.0 : calls.back(); }
    void set_current_wavelength(double wavelength) override { calls.push_back(wavelength); }
    std::vector<double> calls;
};

// Records what a gauge reports after drawing.
class RecordingGaugeOwner : public VL_GaugeOwner {
public:
    void setMinAndMaxValues(double minValue, double maxValue) override { reports.push_back({minValue, maxValue}); }
    std::vector<std::pair<double, double>> reports;
};

// The ruler font of the tests, independent of the platform's default.
inline QFont fixed_font() {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(11);
    return font;
}

// One wheel notch (angle delta 120, or 0) delivered to the widget.
inline void wheel(QWidget* widget, int delta) {
    const QPointF pos(widget->width() / 2.0, widget->height() / 2.0);
    QWheelEvent event(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(widget, &event);
}

// Holds Ctrl in the application's keyboard state while alive, as a key press on the widget does.
class CtrlHeld {
public:
    explicit CtrlHeld(QWidget* widget) : widget_(widget) {
        QTest::keyPress(widget_, Qt::Key_Control, Qt::ControlModifier);
    }
    ~CtrlHeld() { QTest::keyRelease(widget_, Qt::Key_Control, Qt::NoModifier); }

private:
    QWidget* widget_;
};

}  // namespace tunetest
