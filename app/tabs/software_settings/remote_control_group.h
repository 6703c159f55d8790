#pragma once

#include <memory>
#include <optional>

#include <QGroupBox>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QSpinBox;

namespace vorlane_remote {
class RemoteServer;
}

// "Remote control": the SCPI server that lets programs on this computer (and, when allowed,
// on others) drive the connected laser. Each edit is written to the settings store at once
// and the server is started, restarted or stopped to match; the clients of a server that
// restarts are disconnected. The server runs on the GUI thread's event loop and reaches the
// laser through the application's laser handle, so remote commands and the tabs act on the
// same laser; while none is connected, commands get "Hardware missing".
//
// Clients connecting and leaving are logged at INFO, refusals and a port that cannot be
// listened on at WARNING. A port that cannot be listened on switches remote control off again.
class RemoteControlGroup : public QGroupBox {
    Q_OBJECT

public:
    explicit RemoteControlGroup(QWidget* parent = nullptr);
    ~RemoteControlGroup() override;

    // Sets the widgets from the store, then brings the server in line with it.
    void refresh_display();

    QCheckBox* enable_box() const { return enable_; }
    QSpinBox* port_box() const { return port_; }
    QCheckBox* allow_other_box() const { return allow_other_; }
    QLineEdit* allow_list_field() const { return allow_list_; }
    QSpinBox* idle_timeout_box() const { return idle_timeout_; }
    QLabel* status_label() const { return status_; }
    // The running server, or nullptr while remote control is off.
    vorlane_remote::RemoteServer* server() const { return server_.get(); }
    // The port listened on (the chosen one when the setting is 0); 0 while off.
    quint16 listening_port() const;

Q_SIGNALS:
    // A remote line that held a command has run: the laser may have changed.
    void laserCommanded();

private:
    // What the server is started with, as stored.
    struct Wanted {
        bool enabled = false;
        int port = 0;
        bool allow_other = false;
        QString allow_list;
        int idle_timeout_s = 0;
        bool operator==(const Wanted&) const = default;
    };
    static Wanted stored();

    // Starts, restarts or stops the server to match the store.
    void apply();
    void start(const Wanted& wanted);
    void stop();
    void show_state();

    QCheckBox* enable_;
    QSpinBox* port_;
    QCheckBox* allow_other_;
    QLineEdit* allow_list_;
    QSpinBox* idle_timeout_;
    QLabel* status_;
    std::unique_ptr<vorlane_remote::RemoteServer> server_;
    // What the running server was started with.
    std::optional<Wanted> running_;
};
