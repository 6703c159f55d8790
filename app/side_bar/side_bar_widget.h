#pragma once

#include <QWidget>

#include "side_bar/calibration_widget.h"
#include "side_bar/io_widget.h"
#include "side_bar/system_state_widget.h"

class QLabel;

// A signal of one of the side bar's groups, named by the side bar: the group's own signal,
// so a receiver connected to it runs after the side bar's own receivers.
template <typename Sender>
struct SideBarSignal {
    Sender* sender;
    void (Sender::*signal)(bool);
};

// The column on the left: Connection, System and Calibration groups and the logo. It is 280
// pixels wide, or as wide as its captions need in their font where that is more, never wider.
class SideBarWidget : public QWidget {
    Q_OBJECT

public:
    static constexpr int WIDTH = 280;

    explicit SideBarWidget(QWidget* parent = nullptr);

    QSize sizeHint() const override;

    // connected / disconnected (Connection group's sig_laser_connected)
    SideBarSignal<ConnectionWidget> sig_laser_connected() const {
        return {connection_, &ConnectionWidget::sig_laser_connected};
    }
    // system on / off (System group's sig_laser_state)
    SideBarSignal<LaserStateWidget> sig_laser_on() const { return {system_, &LaserStateWidget::sig_laser_state}; }
    // calibrated / not calibrated (Calibration group's sig_calibrated)
    SideBarSignal<CalibrationWidget> sig_laser_calibrated() const {
        return {calibration_, &CalibrationWidget::sig_calibrated};
    }

    ConnectionWidget* connection_widget() const { return connection_; }
    LaserStateWidget* system_widget() const { return system_; }
    CalibrationWidget* calibration_widget() const { return calibration_; }
    QLabel* logo() const { return logo_; }

private:
    ConnectionWidget* connection_;
    LaserStateWidget* system_;
    CalibrationWidget* calibration_;
    QLabel* logo_;
};
