/*
 * Passes a repeating QTimer's timeouts on as the base class's signal.
 */
#include "tabs/manual/read_back_timer.h"

QtReadBackTimer::QtReadBackTimer(QObject* parent) : ReadBackTimer(parent) {
    timer_.setSingleShot(false);
    connect(&timer_, &QTimer::timeout, this, &ReadBackTimer::timeout);
}
