#pragma once

#include <functional>

#include <QGroupBox>
#include <QString>

class QLabel;
class QPushButton;

// The "Calibration Lookup Table" group of the side bar: has the connected laser load the
// calibration file the operator picks and announces success with sig_calibrated(true).
class CalibrationWidget : public QGroupBox {
    Q_OBJECT

public:
    // Asks the operator for a calibration file; an empty text means cancelled.
    using FileChooser = std::function<QString(QWidget* parent)>;

    explicit CalibrationWidget(QWidget* parent = nullptr);

    void updateCalibrationState(bool calibration_state);
    void _load_calibration_file();

    // Replaces the open-file dialog (tests).
    void set_file_chooser(FileChooser chooser) { choose_file_ = std::move(chooser); }

    QPushButton* load_button() const { return button_; }
    QLabel* lamp() const { return lamp_; }
    // The loaded table's model and serial number; empty while not calibrated.
    QLabel* table_label() const { return table_; }

Q_SIGNALS:
    void sig_calibrated(bool calibrated);

private:
    QLabel* lamp_;
    QPushButton* button_;
    QLabel* table_;
    FileChooser choose_file_;
};
