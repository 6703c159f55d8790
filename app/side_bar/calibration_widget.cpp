/*
 * Lets the operator load a calibration table into the connected laser and shows the result as a
 * lamp and a text line. A button click runs the file chooser, hands the path to the laser and, on
 * success, emits sig_calibrated(true). The widget listens to its own signal, so the display is
 * refreshed by the same announcement that outside receivers get. The table itself stays with the
 * laser and is read back from it for each refresh.
 */
#include "side_bar/calibration_widget.h"

#include <exception>
#include <filesystem>

#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include <vorlanelasers/format.h>
#include <vorlanelasers/laser.h>
#include <vorlanelasers/log.h>

#include "support/backend.h"
#include "support/event_guard.h"

namespace {

auto logger() {
    static auto l = vorlanelasers::log::get_logger("app.side_bar.calibration_widget");
    return l;
}

QString open_file_dialog(QWidget* parent) {
    return QFileDialog::getOpenFileName(parent, "Select Calibration Lookup Table", QDir::homePath(),
                                        "Comma Separated Values (*.csv)");
}

}  // namespace

CalibrationWidget::CalibrationWidget(QWidget* parent)
    : QGroupBox("Calibration Lookup Table", parent), choose_file_(open_file_dialog) {
    auto* form = new QFormLayout(this);
    lamp_ = new QLabel(this);
    lamp_->setPixmap(QPixmap(":/images/led_red"));
    button_ = new QPushButton("Load File", this);
    button_->setToolTip("Load file with calibration lookup table");
    auto* row = new QHBoxLayout;
    row->addWidget(button_);
    form->addRow(lamp_, row);
    table_ = new QLabel(this);
    table_->setWordWrap(true);
    table_->setAccessibleName("Loaded table");
    form->addRow(table_);

    connect(button_, &QPushButton::clicked, this,
            vl::guard("CalibrationWidget._load_calibration_file", [this] { _load_calibration_file(); }));
    // Connected in the constructor, so lamp and label are updated before receivers that connect
    // later run.
    connect(this, &CalibrationWidget::sig_calibrated, this,
            vl::guard("CalibrationWidget.updateCalibrationState",
                      [this](bool calibrated) { updateCalibrationState(calibrated); }));
}

void CalibrationWidget::updateCalibrationState(bool calibration_state) {
    lamp_->setPixmap(QPixmap(calibration_state ? ":/images/led_green" : ":/images/led_red"));
    const auto laser = backend::laser();
    // Null when the state is false, no laser is connected or the laser holds no table; the label
    // is then emptied, while the lamp follows the argument alone.
    const auto calibration = calibration_state && laser ? laser->calibration() : nullptr;
    if (!calibration) {
        table_->clear();
        return;
    }
    const auto& serial = calibration->serial_number();
    // A model "M1" without a serial number reads "M1, serial not given".
    table_->setText(QString::fromStdString(calibration->model()) + ", serial " +
                    (serial ? QString::fromStdString(*serial) : QString("not given")));
}

void CalibrationWidget::_load_calibration_file() {
    const QString path = choose_file_(this);
    if (path.isEmpty()) {
        VL_INFO(logger(), "Calibration file loading cancelled by user.");
        return;
    }
    auto laser = backend::laser();
    // Without a laser the chosen path is dropped, with no record and no signal.
    if (!laser) return;
    try {
        // UTF-16 keeps non-ASCII characters of the path intact whatever the platform's narrow
        // encoding.
        laser->calibrate(std::filesystem::path(path.toStdU16String()));
    } catch (const std::exception& e) {
        // Lamp and tabs stay as they were; the operator sees the record in the status bar.
        VL_ERROR(logger(), "Error loading calibration file: {}", e.what());
        return;
    }
    Q_EMIT sig_calibrated(true);
    // Announced after the tabs have followed the new state, so the status bar ends on it.
    if (const auto calibration = laser->calibration()) {
        VL_INFO(logger(), "Calibration loaded from {}: model {}, {} to {} nm", path.toStdString(), calibration->model(),
                vorlanelasers::format_number(calibration->min_wl()), vorlanelasers::format_number(calibration->max_wl()));
    }
}
