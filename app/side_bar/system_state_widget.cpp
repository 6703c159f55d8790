/*
 * Shows whether the laser system is on and lets the operator switch it. A click runs
 * toggleSystemState(), which emits the state read back from the laser, and that signal drives
 * updateSystemState(). Lamp and button text therefore follow the laser's answer, not the click.
 */
#include "side_bar/system_state_widget.h"

#include <QFormLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <vorlanelasers/laser.h>

#include "support/backend.h"
#include "support/event_guard.h"

LaserStateWidget::LaserStateWidget(QWidget* parent) : QGroupBox("System", parent) {
    auto* form = new QFormLayout(this);
    lamp_ = new QLabel(this);
    // The starting picture and text match updateSystemState(false), since no state has been read
    // yet.
    lamp_->setPixmap(QPixmap(":/images/led_red"));
    button_ = new QPushButton("Turn on", this);
    form->addRow(lamp_, button_);

    connect(button_, &QPushButton::clicked, this,
            vl::guard("LaserStateWidget.toggleSystemState", [this] { toggleSystemState(); }));
    connect(this, &LaserStateWidget::sig_laser_state, this,
            vl::guard("LaserStateWidget.updateSystemState", [this](bool state) { updateSystemState(state); }));
}

void LaserStateWidget::toggleSystemState() {
    auto laser = backend::laser();
    if (!laser) return;
    const bool state = laser->system_state();
    laser->set_system_state(!state);
    Q_EMIT sig_laser_state(laser->system_state());
}

void LaserStateWidget::updateSystemState(bool state) {
    lamp_->setPixmap(QPixmap(state ? ":/images/led_green" : ":/images/led_red"));
    button_->setText(state ? "Turn off" : "Turn on");
}
