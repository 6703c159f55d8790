/*
 * Sends each typed line through the laser's link and writes the reply under a running number. The
 * button and Enter both end in sendCommand, which also feeds the recall list that the event filter
 * reads on Up and Down. Recall only replaces the field's text; nothing goes out until the operator
 * sends it.
 */
#include "tabs/serial/serial_command_widget.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include <vorlanelasers/laser.h>

#include "support/backend.h"
#include "support/event_guard.h"

SerialCommandWidget::SerialCommandWidget(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(10);

    auto* tx = new QGroupBox("Transmit (Tx)", this);
    auto* tx_row = new QHBoxLayout(tx);
    tx_row->setSpacing(10);
    command_ = new QLineEdit(tx);
    command_->setPlaceholderText("Write your command, e.g. *IDN?, and press Enter");
    command_->setClearButtonEnabled(true);
    send_ = new QPushButton("Send", tx);
    send_->setMinimumWidth(120);
    echo_ = new QCheckBox("Echo", tx);
    echo_->setChecked(false);
    tx_row->addWidget(command_);
    tx_row->addWidget(send_);
    tx_row->addWidget(echo_);

    auto* rx = new QGroupBox("Receive (Rx)", this);
    auto* rx_layout = new QVBoxLayout(rx);
    history_ = new QPlainTextEdit(rx);
    history_->setReadOnly(true);
    rx_layout->addWidget(history_);

    layout->addWidget(tx);
    layout->addWidget(rx);

    // Filtering the field's events lets this widget take Up and Down before the line edit handles
    // them.
    command_->installEventFilter(this);

    connect(send_, &QPushButton::clicked, this, vl::guard("SerialCommandWidget.sendCommand", [this] { sendCommand(); }));
    connect(command_, &QLineEdit::returnPressed, this,
            vl::guard("SerialCommandWidget.sendCommand", [this] { sendCommand(); }));
}

void SerialCommandWidget::sendCommand() {
    // The text goes out exactly as typed: leading and trailing blanks are part of the command.
    const QString command = command_->text();
    // An empty field, or no laser, ends the handler before the command is recorded or echoed.
    if (command.isEmpty()) return;
    auto laser = backend::laser();
    if (!laser) return;
    // Recorded before the query, so a command whose query fails can still be recalled and
    // corrected.
    command_history_.add(command);
    // The echo shows the counter before it moves: the first exchange reads "0 | -> ..." and then
    // "1 | <- ...".
    if (echo_->isChecked()) {
        history_->appendPlainText(QStringLiteral("%1 | -> %2").arg(QString::number(_line_counter), command));
    }
    // A failing query (error reply, empty or undecodable reply, non-ASCII text) has been logged
    // by the link; it ends this handler before a reply line is written or the counter moves.
    const std::string value = laser->comm().query(command.toStdString());
    ++_line_counter;
    history_->appendPlainText(QStringLiteral("%1 | <- %2").arg(QString::number(_line_counter), QString::fromStdString(value)));
    // Brings the newest reply into view even when the operator had scrolled up.
    history_->verticalScrollBar()->setValue(history_->verticalScrollBar()->maximum());
}

bool SerialCommandWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == command_ && event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // Arrow keys carry the keypad modifier on some platforms.
        const auto modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (modifiers == Qt::NoModifier && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down)) {
            const auto recalled =
                key->key() == Qt::Key_Up ? command_history_.older(command_->text()) : command_history_.newer();
            if (recalled) command_->setText(*recalled);
            // Consumed even with nothing to recall; the field's text then stays as it is.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
