#pragma once

#include <QWidget>

#include "tabs/tab_page.h"

// The "Mode: Manual" page. Its controls are built the first time the laser system is switched on.
// The page is still empty; the controller already drives it through its hooks.
class ManualWidget : public QWidget, public TabPage {
    Q_OBJECT

public:
    explicit ManualWidget(QWidget* parent = nullptr);

    void on_activate() override {}
    void on_deactivate() override {}
    void _on_laser_connected() override {}
};
