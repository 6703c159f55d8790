#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>
#include <vector>

#include <QGroupBox>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vorlanelasers/comm.h>

class QComboBox;
class QLabel;
class QPushButton;
class QThread;

namespace vorlanelasers {
class Laser;
}

// Pauses of a connection attempt. The product uses the defaults; tests shorten them.
struct ConnectionTiming {
    // Before every attempt to build the laser.
    std::chrono::milliseconds before_attempt{1000};
    // After a busy board (E032/E033) refused an attempt: before and after "Reattempting connection.".
    std::chrono::milliseconds before_retry_record{1000};
    std::chrono::milliseconds after_retry_record{2000};
};

// Lets the GUI end a connection attempt at its next pause or reply (Cancel, closing the
// window). Shared by the Connection group and its worker; thread-safe.
class ConnectionStop {
public:
    void request();
    bool requested() const { return source_.stop_requested(); }
    // Given to the link: its next exchange ends the attempt once a stop was requested.
    std::stop_token token() const { return source_.get_token(); }
    // Waits for the given time; false when a stop was requested.
    bool pause(std::chrono::milliseconds duration);

private:
    std::mutex mutex_;
    std::condition_variable requested_;
    std::stop_source source_;
    bool stopped_ = false;
};

// Builds the Laser for one port on its own thread (one worker and one thread per attempt).
// A busy board is tried again without limit; any other failure ends the attempt.
// On success the laser's port is handed to the GUI thread and the laser is published in the
// application's laser handle before finished(true) is emitted. A stop request ends the attempt
// at its next pause or reply ("Connection attempt cancelled") with finished(false).
class LaserConnectionWorker : public QObject {
    Q_OBJECT

public:
    LaserConnectionWorker(QString port, QThread* gui_thread, ConnectionTiming timing = {},
                          std::shared_ptr<ConnectionStop> stop = std::make_shared<ConnectionStop>());

    // Runs on the worker thread.
    void run();

Q_SIGNALS:
    void finished(bool success);

private:
    bool attempt();

    QString port_;
    QThread* gui_thread_;
    ConnectionTiming timing_;
    std::shared_ptr<ConnectionStop> stop_;
};

// The "Connection" group of the side bar: port list, lamp and the Connect/Disconnect button.
class ConnectionWidget : public QGroupBox {
    Q_OBJECT

public:
    // The port list is filled once, from the ports present (list_comports) unless given.
    explicit ConnectionWidget(QWidget* parent = nullptr,
                              std::vector<std::string> ports = vorlanelasers::list_comports());
    ~ConnectionWidget() override;

    void updateConnectionState(bool state);
    // Connect, Cancel (while an attempt runs) or Disconnect.
    void _toggle_laser_connection();
    void _on_connection_finished(bool success);
    // Ends a running attempt and waits for its thread (closing the window). The attempt stops
    // at its next pause or reply, so this returns within about a second.
    void end_attempt();

    bool connection_state() const { return _connection_state; }
    // True while a connection attempt runs.
    bool attempt_running() const { return attempt_running_; }
    void set_timing(ConnectionTiming timing) { timing_ = timing; }

    QComboBox* port_list() const { return ports_; }
    QPushButton* connect_button() const { return button_; }
    QLabel* lamp() const { return lamp_; }
    // The connected laser's identity reply and port; empty while disconnected.
    QLabel* identity_label() const { return identity_; }

Q_SIGNALS:
    void sig_laser_connected(bool connected);

private:
    void connect_laser();
    void show_identity(vorlanelasers::Laser& laser);
    void cancel_attempt();
    void disconnect_laser();
    // The device behind the connected laser's port is gone: back to the disconnected state.
    void on_link_lost(const vorlanelasers::Communication* link);
    // Empties the handle and shows the disconnected state.
    void show_disconnected();

    QComboBox* ports_;
    QLabel* lamp_;
    QPushButton* button_;
    QLabel* identity_;
    bool _connection_state = false;
    bool attempt_running_ = false;
    ConnectionTiming timing_;
    // The thread of the running or last attempt (it deletes itself once finished) and the
    // stop request shared with its worker. The worker is deleted on its own thread as that ends.
    QPointer<QThread> thread_;
    std::shared_ptr<ConnectionStop> stop_;
};
