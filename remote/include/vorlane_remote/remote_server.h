#pragma once

// The remote interface's TCP server: clients send lines of commands (terminated by LF, an
// optional CR before it is dropped) and get one reply line per line that holds queries. Runs on
// the event loop of the thread that creates it, which must be the thread that uses the laser.
//
// Commands of all clients run one at a time, in the order their lines arrived; the server
// returns to the event loop after every library operation, so a busy client holds the loop no
// longer than one operation. Each client may have one line waiting; further input stays in the
// socket (the client is slowed down by TCP) until that line has run.

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <QHostAddress>
#include <QObject>
#include <QString>
#include <QTimer>

#include "vorlane_remote/instrument.h"

class QTcpServer;
class QTcpSocket;

namespace vorlane_remote {

// An allow-list entry: an address and the number of leading bits that must match.
using Subnet = std::pair<QHostAddress, int>;

struct ServerConfig {
    // Loopback by default: nothing outside this computer can reach the server.
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 5025;  // 0: any free port (see RemoteServer::port())
    // Peers other than loopback addresses are served only when they fall in one of these.
    std::vector<Subnet> allowed;
    int max_clients = 4;
    // A client that sends nothing for this long (while no line of it is waiting) is disconnected.
    std::chrono::milliseconds idle_timeout = std::chrono::minutes(10);
    // Longest line, terminator not counted; a longer one disconnects its client.
    qint64 max_line = 4096;
    // Whether the server logs listening, clients and refusals itself (logger
    // "vorlane_remote.server"). Off for an owner that reports the signals under its own logger.
    bool log_events = true;
};

// "ADDRESS" or "ADDRESS/BITS" (IPv4 or IPv6); nullopt when it is not one.
std::optional<Subnet> parse_subnet(const QString& text);
// "ADDRESS:PORT" or "[IPv6]:PORT"; nullopt when it is not one.
std::optional<std::pair<QHostAddress, quint16>> parse_listen_address(const QString& text);
// "127.0.0.1:5025", "[::1]:5025" (an IPv4 address carried in IPv6 is written as IPv4).
QString endpoint_text(const QHostAddress& address, quint16 port);

class RemoteServer : public QObject {
    Q_OBJECT

public:
    RemoteServer(LaserSource laser, ProgramIdentity identity, ServerConfig config, QObject* parent = nullptr);
    ~RemoteServer() override;

    // Starts listening; false with errorString() when the address cannot be bound.
    bool listen();
    // Disconnects every client (reason "server closed") and stops listening. A line being
    // run finishes its current operation first (operations are never cut).
    void close();
    bool is_listening() const;
    QString errorString() const;
    // The port listened on (the chosen one when the configuration asked for 0).
    quint16 port() const;
    int client_count() const;
    const ServerConfig& config() const { return config_; }

Q_SIGNALS:
    // A client was accepted; its address as "host:port".
    void clientConnected(const QString& address);
    // A client left or was disconnected; why ("closed by the client", "idle for 600 s", ...).
    void clientDisconnected(const QString& address, const QString& reason);
    // A connection was refused (not in the allow-list, too many clients).
    void clientRefused(const QString& address, const QString& reason);
    // A line that held a command (not only queries) has run, or stopped because its client
    // left: the laser may have changed, so views of it should read it back.
    void laserCommanded();

private:
    struct Client;

    void accept_pending();
    bool allowed(const QHostAddress& peer) const;
    void on_ready_read(Client* client);
    // Takes the client's next complete line, if any, into the run queue. False when the
    // client was dropped for an overlong line.
    bool take_line(Client* client);
    void run_next_step();
    void schedule();
    void drop(Client* client, const QString& reason);
    void restart_idle(Client* client);

    LaserSource laser_;
    ProgramIdentity identity_;
    ServerConfig config_;
    QTcpServer* server_;
    std::vector<std::unique_ptr<Client>> clients_;
    // Clients with a line waiting, in arrival order; the front one's line is running.
    std::deque<Client*> queue_;
    std::unique_ptr<MessageRun> running_;
    // Clients that left, kept until no operation of theirs can be running.
    std::vector<std::unique_ptr<Client>> retired_;
    bool in_step_ = false;
    // The running line's client left during its operation.
    bool abandoned_ = false;
    QTimer step_timer_;
};

}  // namespace vorlane_remote
