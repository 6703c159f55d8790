#include "tabs/software_settings/software_settings_widget.h"

SoftwareSettingsWidget::SoftwareSettingsWidget(QWidget* parent) : QWidget(parent) {}
