#include "vorlane_remote/remote_server.h"

#include <algorithm>

#include <QTcpServer>
#include <QTcpSocket>

#include "vorlanelasers/format.h"
#include "vorlanelasers/log.h"

namespace vorlane_remote {

namespace {

auto logger = vorlanelasers::log::get_logger("vorlane_remote.server");

// An IPv4 peer of a dual-stack socket arrives as ::ffff:a.b.c.d; compare and show it as IPv4.
QHostAddress plain(const QHostAddress& address) {
    bool is_v4 = false;
    const quint32 v4 = address.toIPv4Address(&is_v4);
    return is_v4 ? QHostAddress(v4) : address;
}

}  // namespace

struct RemoteServer::Client {
    Client(QTcpSocket* s, QString a, LaserSource laser, ProgramIdentity identity)
        : socket(s), address(std::move(a)), session(std::move(laser), std::move(identity)) {}

    QTcpSocket* socket;
    QString address;
    Session session;
    // Owned by the socket, which outlives the client until the event loop deletes it.
    QTimer* idle = nullptr;
    // The line waiting to run (or running), without its terminator.
    std::optional<std::string> line;
    // Bytes received after it, not yet a line.
    std::string input;
};

std::optional<Subnet> parse_subnet(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.contains('/')) {
        const auto subnet = QHostAddress::parseSubnet(trimmed);
        if (subnet.first.isNull()) return std::nullopt;
        return Subnet{subnet.first, subnet.second};
    }
    const QHostAddress address(trimmed);
    if (address.isNull()) return std::nullopt;
    const QHostAddress p = plain(address);
    return Subnet{p, p.protocol() == QAbstractSocket::IPv4Protocol ? 32 : 128};
}

std::optional<std::pair<QHostAddress, quint16>> parse_listen_address(const QString& text) {
    const QString t = text.trimmed();
    const qsizetype colon = t.lastIndexOf(':');
    if (colon <= 0) return std::nullopt;
    QString host = t.left(colon);
    if (host.startsWith('[') && host.endsWith(']')) {
        host = host.mid(1, host.size() - 2);
    } else if (host.contains(':')) {
        return std::nullopt;  // an IPv6 address needs its brackets before ":PORT"
    }
    bool ok = false;
    const uint port = t.mid(colon + 1).toUInt(&ok);
    const QHostAddress address(host);
    if (!ok || port > 65535 || address.isNull()) return std::nullopt;
    return std::pair{address, static_cast<quint16>(port)};
}

QString endpoint_text(const QHostAddress& address, quint16 port) {
    const QHostAddress p = plain(address);
    const QString host = p.protocol() == QAbstractSocket::IPv6Protocol ? "[" + p.toString() + "]" : p.toString();
    return host + ":" + QString::number(port);
}

RemoteServer::RemoteServer(LaserSource laser, ProgramIdentity identity, ServerConfig config, QObject* parent)
    : QObject(parent),
      laser_(std::move(laser)),
      identity_(std::move(identity)),
      config_(std::move(config)),
      server_(new QTcpServer(this)) {
    step_timer_.setSingleShot(true);
    step_timer_.setInterval(0);
    connect(&step_timer_, &QTimer::timeout, this, &RemoteServer::run_next_step);
    connect(server_, &QTcpServer::newConnection, this, &RemoteServer::accept_pending);
}

RemoteServer::~RemoteServer() {
    // Quietly: whoever listens to the signals may be going away as well.
    for (auto& client : clients_) {
        client->socket->disconnect(this);
        client->socket->abort();
    }
}

bool RemoteServer::listen() {
    if (!server_->listen(config_.address, config_.port)) {
        if (config_.log_events) {
            VL_ERROR(logger, "Remote control cannot listen on {}: {}",
                     endpoint_text(config_.address, config_.port).toStdString(), server_->errorString().toStdString());
        }
        return false;
    }
    if (config_.log_events) {
        VL_INFO(logger, "Remote control listening on {}", endpoint_text(server_->serverAddress(), port()).toStdString());
    }
    return true;
}

void RemoteServer::close() {
    server_->close();
    while (!clients_.empty()) drop(clients_.front().get(), "server closed");
}

bool RemoteServer::is_listening() const { return server_->isListening(); }
QString RemoteServer::errorString() const { return server_->errorString(); }
quint16 RemoteServer::port() const { return server_->serverPort(); }
int RemoteServer::client_count() const { return static_cast<int>(clients_.size()); }

bool RemoteServer::allowed(const QHostAddress& peer) const {
    const QHostAddress p = plain(peer);
    if (p.isLoopback()) return true;
    for (const auto& subnet : config_.allowed) {
        if (p.isInSubnet(subnet.first, subnet.second)) return true;
    }
    return false;
}

void RemoteServer::accept_pending() {
    while (QTcpSocket* socket = server_->nextPendingConnection()) {
        const QString address = endpoint_text(socket->peerAddress(), socket->peerPort());
        QString refusal;
        if (!allowed(socket->peerAddress())) {
            refusal = "address not in the allow-list";
        } else if (client_count() >= config_.max_clients) {
            refusal = QString("already %1 clients connected").arg(config_.max_clients);
        }
        if (!refusal.isEmpty()) {
            if (config_.log_events) {
                VL_WARNING(logger, "Remote client {} refused: {}", address.toStdString(), refusal.toStdString());
            }
            socket->abort();
            socket->deleteLater();
            Q_EMIT clientRefused(address, refusal);
            continue;
        }
        // Room for one line and its CR LF: the rest stays in the kernel until it has room here.
        socket->setReadBufferSize(config_.max_line + 2);
        auto client = std::make_unique<Client>(socket, address, laser_, identity_);
        Client* c = client.get();
        clients_.push_back(std::move(client));
        c->idle = new QTimer(socket);
        c->idle->setSingleShot(true);
        c->idle->setInterval(config_.idle_timeout);
        connect(c->idle, &QTimer::timeout, this, [this, c] {
            const auto ms = static_cast<long long>(config_.idle_timeout.count());
            const std::string seconds = ms % 1000 == 0 ? vorlanelasers::format_number(ms / 1000)
                                                       : vorlanelasers::format_number(static_cast<double>(ms) / 1000.0);
            drop(c, QString("idle for more than %1 s").arg(QString::fromStdString(seconds)));
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, c] { on_ready_read(c); });
        connect(socket, &QTcpSocket::disconnected, this, [this, c] { drop(c, "closed by the client"); });
        c->idle->start();
        if (config_.log_events) VL_INFO(logger, "Remote client {} connected", address.toStdString());
        Q_EMIT clientConnected(address);
        // Bytes may have come with the connection.
        if (socket->bytesAvailable() > 0) on_ready_read(c);
    }
}

void RemoteServer::restart_idle(Client* client) {
    if (client->line) {
        client->idle->stop();  // waiting for the server, not idle
    } else {
        client->idle->start();
    }
}

void RemoteServer::on_ready_read(Client* client) {
    if (!client->line && !take_line(client)) return;
    restart_idle(client);
}

bool RemoteServer::take_line(Client* client) {
    // The socket keeps at most one line; this buffer takes it over while it has room. Reading
    // the socket out lets it read on from the kernel; while the buffer is full the rest waits
    // there, and TCP slows the client down.
    if (static_cast<qint64>(client->input.size()) <= config_.max_line + 1) {
        client->input += client->socket->readAll().toStdString();
    }
    const QString too_long = QString("line longer than %1 bytes").arg(config_.max_line);
    const std::size_t lf = client->input.find('\n');
    if (lf == std::string::npos) {
        // No terminator within the longest line and its CR LF: the line is too long.
        if (static_cast<qint64>(client->input.size()) > config_.max_line + 1) {
            drop(client, too_long);
            return false;
        }
        return true;
    }
    std::string line = client->input.substr(0, lf);
    client->input.erase(0, lf + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (static_cast<qint64>(line.size()) > config_.max_line) {
        drop(client, too_long);
        return false;
    }
    client->line = std::move(line);
    queue_.push_back(client);
    schedule();
    return true;
}

void RemoteServer::run_next_step() {
    // A library operation that lets the event loop run (a dialog in the GUI) must not start
    // another one inside it.
    if (in_step_) {
        schedule();
        return;
    }
    retired_.clear();
    if (queue_.empty()) return;
    Client* client = queue_.front();
    if (!running_) running_ = std::make_unique<MessageRun>(client->session, *client->line);
    in_step_ = true;
    const bool more = running_->step();
    in_step_ = false;
    // Read before the run goes: a finished or abandoned line that held a command is announced.
    const bool commanded = (abandoned_ || !more) && running_->commanded();
    if (abandoned_) {
        // The client left during the operation; its remaining units do not run.
        abandoned_ = false;
        running_.reset();
        retired_.clear();
    } else if (!more) {
        if (const auto reply = running_->reply()) {
            client->socket->write(QByteArray::fromStdString(*reply + "\n"));
        }
        running_.reset();
        queue_.pop_front();
        client->line.reset();
        if (take_line(client)) restart_idle(client);
    }
    schedule();
    if (commanded) Q_EMIT laserCommanded();
}

void RemoteServer::drop(Client* client, const QString& reason) {
    const auto it = std::find_if(clients_.begin(), clients_.end(), [client](const auto& c) { return c.get() == client; });
    if (it == clients_.end()) return;
    // Kept until no operation of it runs: the running line refers to its session.
    retired_.push_back(std::move(*it));
    clients_.erase(it);
    // A line of this client that has started stops after its current operation (operations
    // run whole between two returns to the event loop); its other units do not run.
    bool commanded = false;
    if (!queue_.empty() && queue_.front() == client) {
        if (in_step_) {
            abandoned_ = true;
        } else if (running_) {
            commanded = running_->commanded();
            running_.reset();
        }
    }
    queue_.erase(std::remove(queue_.begin(), queue_.end(), client), queue_.end());
    client->idle->stop();
    client->idle->disconnect(this);
    client->socket->disconnect(this);
    if (client->socket->state() != QAbstractSocket::UnconnectedState) {
        client->socket->flush();
        client->socket->disconnectFromHost();
    }
    client->socket->deleteLater();
    if (config_.log_events) {
        VL_INFO(logger, "Remote client {} left: {}", client->address.toStdString(), reason.toStdString());
    }
    Q_EMIT clientDisconnected(client->address, reason);
    schedule();
    if (commanded) Q_EMIT laserCommanded();
}

void RemoteServer::schedule() {
    if ((!queue_.empty() || !retired_.empty()) && !step_timer_.isActive()) step_timer_.start();
}

}  // namespace vorlane_remote
