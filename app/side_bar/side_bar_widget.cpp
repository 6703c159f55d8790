#include "side_bar/side_bar_widget.h"

#include <algorithm>
#include <initializer_list>

#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QPixmap>
#include <QVBoxLayout>

#include "support/event_guard.h"

SideBarWidget::SideBarWidget(QWidget* parent) : QWidget(parent) {
    connection_ = new ConnectionWidget(this);
    system_ = new LaserStateWidget(this);
    calibration_ = new CalibrationWidget(this);
    system_->setEnabled(false);
    calibration_->setEnabled(false);
    setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);

    logo_ = new QLabel(this);
    logo_->setMaximumSize(173, 79);
    logo_->setScaledContents(true);
    logo_->setPixmap(QPixmap(":/images/vorlane_logo"));

    auto* column = new QVBoxLayout(this);
    column->setAlignment(Qt::AlignTop);
    column->setSpacing(10);
    // The window's own border surrounds the column.
    column->setContentsMargins(0, 0, 0, 0);
    // Narrow borders above and below each group's rows, so the column with 14 pt texts fits the
    // height of the window's default size.
    for (QWidget* group : std::initializer_list<QWidget*>{connection_, system_, calibration_}) {
        QMargins margins = group->layout()->contentsMargins();
        margins.setTop(4);
        margins.setBottom(4);
        group->layout()->setContentsMargins(margins);
    }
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

QSize SideBarWidget::sizeHint() const {
    return {std::max(WIDTH, minimumSizeHint().width()), QWidget::sizeHint().height()};
}
