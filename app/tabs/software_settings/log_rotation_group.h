#pragma once

#include <QGroupBox>

class QSpinBox;

// "Log Rotation": the group's title check box switches the deletion of old log files on and
// off; the spin box sets the age limit in months (1 to 12). Days, hours and years of the
// limit are kept only in the settings file. Every change is written to the settings store at
// once; with rotation on, the store deletes old files right away.
class LogRotationGroup : public QGroupBox {
    Q_OBJECT

public:
    explicit LogRotationGroup(QWidget* parent = nullptr);

    // Sets the check box and the spin box from the store. A value that differs from the one
    // shown is handled as an edit: it is written back to the store and announced.
    void refresh_display();

    QSpinBox* months_box() const { return months_; }

private:
    void on_rotation_toggled(bool enabled);
    void on_months_changed(int months);

    QSpinBox* months_;
};
