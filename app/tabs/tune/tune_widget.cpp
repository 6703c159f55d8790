#include "tabs/tune/tune_widget.h"

TuneWidget::TuneWidget(QWidget* parent) : QWidget(parent) {}
