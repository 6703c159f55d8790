#pragma once

#include <QWidget>

#include "tabs/tab_page.h"

// The "Mode: Sweep" page, in the tab group only while a TALVEN calibration is loaded.
// The page is still empty; the controller already drives it through its hooks.
class SweepWidget : public QWidget, public TabPage {
    Q_OBJECT

public:
    explicit SweepWidget(QWidget* parent = nullptr);

    void on_activate() override {}
    void on_deactivate() override {}
    void on_create() override {}
};
