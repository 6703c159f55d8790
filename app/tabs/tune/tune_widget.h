#pragma once

#include <QWidget>

#include "tabs/tab_page.h"

// The "Mode: Tune" page. Its controls are built the first time the laser is calibrated.
// The page is still empty; the controller already drives it through its hooks.
class TuneWidget : public QWidget, public TabPage {
    Q_OBJECT

public:
    explicit TuneWidget(QWidget* parent = nullptr);

    void on_activate() override {}
    void on_deactivate() override {}
    void _on_laser_calibrated() override {}
};
