#include "tabs/manual/manual_widget.h"

ManualWidget::ManualWidget(QWidget* parent) : QWidget(parent) {}
