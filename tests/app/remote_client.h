#pragma once

#include <string>

#include <QHostAddress>
#include <QTcpSocket>
#include <QTest>

namespace apptest {

// A remote control client on the test's event loop (the server runs on the same loop, so
// every wait lets it work).
class RemoteClient {
public:
    static constexpr int WAIT_MS = 10000;

    explicit RemoteClient(quint16 port) {
        socket_.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
        connected_ = QTest::qWaitFor([&] { return socket_.state() == QAbstractSocket::ConnectedState; }, WAIT_MS);
    }
    bool connected() const { return connected_; }
    void send(const std::string& line) { socket_.write(QByteArray::fromStdString(line + "\n")); }
    // The next reply line; "<no reply>" when none comes in time.
    std::string read_line() {
        if (!QTest::qWaitFor([&] { return socket_.canReadLine(); }, WAIT_MS)) return "<no reply>";
        QByteArray line = socket_.readLine();
        line.chop(1);
        return line.toStdString();
    }
    std::string query(const std::string& line) {
        send(line);
        return read_line();
    }
    // Whether the server has closed the connection (waiting for it at most WAIT_MS).
    bool closed_by_server() {
        return QTest::qWaitFor([&] { return socket_.state() == QAbstractSocket::UnconnectedState; }, WAIT_MS);
    }
    void close() { socket_.disconnectFromHost(); }
    quint16 local_port() const { return socket_.localPort(); }

private:
    QTcpSocket socket_;
    bool connected_ = false;
};

}  // namespace apptest
