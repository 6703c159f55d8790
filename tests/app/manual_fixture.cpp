#include "manual_fixture.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QWheelEvent>
#include <QWidget>

namespace manualtest {

void wheel(QWidget* target, QPoint angle_delta) {
    const QPointF pos = QRectF(target->rect()).center();
    QWheelEvent event(pos, target->mapToGlobal(pos), QPoint(), angle_delta, Qt::NoButton,
                      QGuiApplication::keyboardModifiers(), Qt::NoScrollPhase, false);
    // Marked as coming from the window system, so Qt passes an ignored event on to the parent
    // (sendEvent would clear the mark; QTest delivers its input events the same way).
    QSpontaneKeyEvent::setSpontaneous(&event);
    qApp->notify(target, &event);
}

CtrlHeld::CtrlHeld(QWidget* window) : window_(window) {
    QTest::keyPress(window_->windowHandle(), Qt::Key_Control, Qt::ControlModifier);
}

CtrlHeld::~CtrlHeld() { QTest::keyRelease(window_->windowHandle(), Qt::Key_Control, Qt::NoModifier); }

QStringList ruler_items(const QLayout* ruler) {
    QStringList items;
    for (int i = 0; i < ruler->count(); ++i) {
        QLayoutItem* item = ruler->itemAt(i);
        if (auto* label = qobject_cast<QLabel*>(item->widget())) {
            items << label->text();
        } else if (item->spacerItem() != nullptr) {
            items << "|";
        }
    }
    return items;
}

void ClockTimer::start() {
    active_ = true;
    since_start_ms_ = 0;
}

void ClockTimer::advance(std::chrono::milliseconds by) {
    for (long long ms = 0; ms < by.count(); ++ms) {
        if (!active_ || interval_ <= 0) return;
        if (++since_start_ms_ % interval_ == 0) Q_EMIT timeout();
    }
}

}  // namespace manualtest
