#pragma once

#include <QWidget>

#include "tabs/serial/command_history.h"
#include "tabs/tab_page.h"

class QCheckBox;
class QLineEdit;
class QPushButton;
class QPlainTextEdit;

// The "Serial Commander" tab: a raw console to the driver board. One typed command line goes
// through the laser's link like any library command; the reply's value is appended to the
// history, numbered by a counter that only ever grows. Up and Down in the command field
// recall the commands sent in this run.
class SerialCommandWidget : public QWidget, public TabPage {
    Q_OBJECT

public:
    explicit SerialCommandWidget(QWidget* parent = nullptr);

    void on_activate() override {}
    void on_deactivate() override {}

    // Send button and Enter in the command field.
    void sendCommand();

    QLineEdit* command_field() const { return command_; }
    QPushButton* send_button() const { return send_; }
    QCheckBox* echo_box() const { return echo_; }
    QPlainTextEdit* history() const { return history_; }
    int line_counter() const { return _line_counter; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit* command_;
    QPushButton* send_;
    QCheckBox* echo_;
    QPlainTextEdit* history_;
    int _line_counter = 0;
    CommandHistory command_history_;
};
