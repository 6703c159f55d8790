#include "tabs/sweep/sweep_widget.h"

SweepWidget::SweepWidget(QWidget* parent) : QWidget(parent) {}
