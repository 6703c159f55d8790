#pragma once

#include <QGroupBox>

class QLabel;
class QPushButton;

// The "System" group of the side bar: lamp and the Turn on / Turn off button.
class LaserStateWidget : public QGroupBox {
    Q_OBJECT

public:
    explicit LaserStateWidget(QWidget* parent = nullptr);

    // Inverts whatever system state the board reports, whatever the button says, and announces
    // the state read back afterwards. A failing read or write announces nothing.
    void toggleSystemState();
    void updateSystemState(bool state);

    QPushButton* toggle_button() const { return button_; }
    QLabel* lamp() const { return lamp_; }

Q_SIGNALS:
    void sig_laser_state(bool on);

private:
    QLabel* lamp_;
    QPushButton* button_;
};
