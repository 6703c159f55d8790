#include "side_bar/side_bar_widget.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>

#include "support/event_guard.h"

SideBarWidget::SideBarWidget(QWidget* parent) : QWidget(parent) {
    connection_ = new ConnectionWidget(this);
    system_ = new LaserStateWidget(this);
    calibration_ = new CalibrationWidget(this);
    system_->setEnabled(false);
    calibration_->setEnabled(false);

    logo_ = new QLabel(this);
    logo_->setMaximumSize(173, 79);
    logo_->setScaledContents(true);
    logo_->setPixmap(QPixmap(":/images/vorlane_logo"));

    auto* column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignTop);
    column->setSpacing(10);
    column->addWidget(connection_);
    column->addWidget(system_);
    column->addWidget(calibration_);
    column->addStretch();
    auto* logo_row = new QHBoxLayout;
    logo_row->addStretch();
    logo_row->addWidget(logo_);
    logo_row->addStretch();
    column->addLayout(logo_row);

    // Receivers of sig_laser_connected run in the order they were connected: the Connection
    // group's own look (connected in its constructor), then these, then the tab controller.
    // On disconnection the System and Calibration groups fall back to their off look, and the
    // calibrated state is withdrawn before the tab controller hears of the disconnection.
    connect(connection_, &ConnectionWidget::sig_laser_connected, this,
            vl::guard("SideBarWidget.system_enabled", [this](bool connected) { system_->setEnabled(connected); }));
    connect(connection_, &ConnectionWidget::sig_laser_connected, this,
            vl::guard("SideBarWidget.calibration_enabled",
                      [this](bool connected) { calibration_->setEnabled(connected); }));
    connect(connection_, &ConnectionWidget::sig_laser_connected, this,
            vl::guard("SideBarWidget.system_off_look", [this](bool connected) {
                if (!connected) system_->updateSystemState(false);
            }));
    connect(connection_, &ConnectionWidget::sig_laser_connected, this,
            vl::guard("SideBarWidget.calibration_off_look", [this](bool connected) {
                if (!connected) calibration_->updateCalibrationState(false);
            }));
    connect(connection_, &ConnectionWidget::sig_laser_connected, this,
            vl::guard("SideBarWidget.withdraw_calibration", [this](bool connected) {
                if (!connected) Q_EMIT calibration_->sig_calibrated(false);
            }));
}
