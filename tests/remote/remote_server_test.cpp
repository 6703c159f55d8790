// The remote server on this process's event loop, driving a laser on vorlane-board-sim over a
// pseudo-terminal; clients are QTcpSockets on the same loop.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>
#include <QNetworkInterface>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "vorlane_board/board_process.h"
#include "vorlane_remote/remote_server.h"
#include "vorlanelasers/laser.h"

using testing::ElementsAre;
using vorlane_board::BoardProcess;
using vorlane_remote::RemoteServer;
using vorlane_remote::ServerConfig;

namespace {

const std::string TALVEN_EXAMPLE = VL_EXAMPLES_DIR "/calibration/talven_example.csv";
constexpr int WAIT_MS = 10000;

// A client socket on the test's event loop.
class Client {
public:
    explicit Client(quint16 port, const QHostAddress& host = QHostAddress(QHostAddress::LocalHost)) {
        socket_.connectToHost(host, port);
        connected_ = QTest::qWaitFor([&] { return socket_.state() == QAbstractSocket::ConnectedState; }, WAIT_MS);
    }
    bool connected() const { return connected_; }
    void send(const std::string& line) { socket_.write(QByteArray::fromStdString(line + "\n")); }
    void send_raw(const QByteArray& bytes) { socket_.write(bytes); }
    // The next reply line; "<no reply>" when none comes in time.
    std::string read_line(int ms = WAIT_MS) {
        if (!QTest::qWaitFor([&] { return socket_.canReadLine(); }, ms)) return "<no reply>";
        QByteArray line = socket_.readLine();
        line.chop(1);
        return line.toStdString();
    }
    std::string query(const std::string& line) {
        send(line);
        return read_line();
    }
    // Whether the server closed the connection within the time.
    bool closed_by_server(int ms = WAIT_MS) {
        return QTest::qWaitFor([&] { return socket_.state() == QAbstractSocket::UnconnectedState; }, ms);
    }
    void close() { socket_.abort(); }

private:
    QTcpSocket socket_;
    bool connected_ = false;
};

// One simulated board with the example calibration, a laser on it and a server for it.
class RemoteServerTest : public testing::Test {
protected:
    void SetUp() override {
        board_ = std::make_unique<BoardProcess>(std::vector<std::string>{"--calibration", TALVEN_EXAMPLE});
        laser_ = std::make_unique<vorlanelasers::Laser>(board_->port(), TALVEN_EXAMPLE);
    }
    void start(ServerConfig config = {}) {
        config.port = 0;
        server_ = std::make_unique<RemoteServer>([this] { return connected_ ? laser_.get() : nullptr; },
                                                 vorlane_remote::ProgramIdentity{"remote-test", "9.8.7"}, config);
        ASSERT_TRUE(server_->listen()) << server_->errorString().toStdString();
    }
    void TearDown() override {
        server_.reset();
        if (laser_) laser_->comm().close_connection();
    }
    quint16 port() const { return server_->port(); }
    // Board lines since the mark.
    std::vector<std::string> traffic_since(std::size_t mark) const {
        const auto trace = board_->trace_lines();
        return {trace.begin() + static_cast<std::ptrdiff_t>(std::min(mark, trace.size())), trace.end()};
    }
    std::size_t mark() const { return board_->trace_lines().size(); }

    std::unique_ptr<BoardProcess> board_;
    std::unique_ptr<vorlanelasers::Laser> laser_;
    std::unique_ptr<RemoteServer> server_;
    bool connected_ = true;
};

TEST_F(RemoteServerTest, CommandsAnswerAsTheTableSaysAndPutTheirCommandsOnTheWire) {
    start();
    Client client(port());
    ASSERT_TRUE(client.connected());
    struct Case {
        std::string line;
        std::string reply;  // "" for a line without queries
        std::vector<std::string> wire;  // board lines the line must cause (in order, among others)
    };
    const std::vector<Case> cases = {
        {"*IDN?", "Vorlane,TALVEN,VB000001,remote-test 9.8.7", {}},
        {"*OPC?", "1", {}},
        {"SYST:STAT?", "0", {"SYST:STAT?"}},
        {"system:state on;:SYST:STAT?", "1", {"SYST:STAT 1", "SYST:STAT?"}},
        {"TEC:TARG 24.5;TARG?", "24.5", {"TEC:TTGT 24.500"}},
        {"DIOD:CURR 120;CURRENT?", "120.0", {"LSR:ILEV 120.000"}},
        {"HEAT:PHAS 1.5;PHAS?;:HEATER:COUPLER 3;COUP?", "1.5;3.0", {"DRV:D 3 3.000"}},
        {"HEAT:SMAL 10;LARG 12.5", "", {"DRV:D 1 10.000", "DRV:D 2 12.500"}},
        {"MODE TUNE;MODE?", "TUNE", {}},
        {"TUNE:WAV 1564.99;WAV?", "1564.99", {}},
        {"TUNE:WAV:REL -0.005;:TUNE:WAV?", "1564.985", {}},
        {"CAL?", "1", {}},
        {"DIAG:RAW? \"TEC:TTGT?\"", "\"24.500\"", {"TEC:TTGT?"}},
        {"MODE SWEEP;SWE:RANG 1565,1564.985;RANG?", "1565.0,1564.985", {}},
        {"SWE:COUN 3;COUN?;RUNN?", "3;0", {}},
        {"SWE:COUN 0;STAR;RUNN?", "1", {"DRV:CYC:RUN 0"}},
        {"SWE:STOP;RUNN?", "0", {"DRV:CYC:ABRT"}},
        {"MODE MAN;SYST:STAT OFF;*OPC?", "1", {"SYST:STAT 0"}},
        {"SYST:ERR?", "0,\"No error\"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::size_t before = mark();
        client.send(c.line);
        if (!c.reply.empty()) {
            EXPECT_EQ(client.read_line(), c.reply);
        } else {
            EXPECT_EQ(client.query("*OPC?"), "1");
        }
        const auto wire = traffic_since(before);
        auto from = wire.begin();
        for (const std::string& expected : c.wire) {
            from = std::find(from, wire.end(), expected);
            EXPECT_NE(from, wire.end()) << "missing on the wire: " << expected;
        }
    }
    EXPECT_EQ(client.query("SYST:ERR?"), "0,\"No error\"");
}

// Errors queue oldest first per client; a query that fails answers nothing (its error is queued).
TEST_F(RemoteServerTest, ErrorQueueKeepsOrderClearsAndOverflows) {
    start();
    Client client(port());
    client.send("BOGUS;TEC:TARG 99;TUNE:WAV 1565");  // unknown header, out of range, wrong mode
    EXPECT_EQ(client.query("SYST:ERR:COUN?"), "3");
    EXPECT_EQ(client.query("SYST:ERR?"), "-113,\"Undefined header;BOGUS\"");
    EXPECT_THAT(client.query("SYST:ERR?"), testing::StartsWith("-222,\"Data out of range;Target temperature value 99.0"));
    EXPECT_THAT(client.query("SYST:ERROR:NEXT?"), testing::StartsWith("-221,\"Settings conflict;ModeError"));
    EXPECT_EQ(client.query("SYST:ERR?"), "0,\"No error\"");

    client.send("TEC:TARG 99;*CLS");
    EXPECT_EQ(client.query("SYST:ERR?"), "0,\"No error\"");

    std::string many;
    for (int i = 0; i < 20; ++i) many += "X;";
    client.send(many);
    EXPECT_EQ(client.query("SYST:ERR:COUN?"), "16");
    for (int i = 0; i < 15; ++i) EXPECT_EQ(client.query("SYST:ERR?"), "-113,\"Undefined header;X\"");
    EXPECT_EQ(client.query("SYST:ERR?"), "-350,\"Queue overflow\"");
    EXPECT_EQ(client.query("SYST:ERR?"), "0,\"No error\"");
}

TEST_F(RemoteServerTest, BadInputIsAnErrorNotACrash) {
    ServerConfig config;
    config.idle_timeout = std::chrono::milliseconds(300);
    start(config);
    QSignalSpy left(server_.get(), &RemoteServer::clientDisconnected);
    Client client(port());
    struct Case {
        QByteArray line;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"FOO:BAR?", "-113,\"Undefined header;FOO:BAR?\""},
        {"TEC:TARG abc", "-148,\"Character data not allowed;abc\""},
        {"TEC:TARG 2x5", "-121,\"Invalid character in number;2x5\""},
        {"TEC:TARG", "-109,\"Missing parameter;needs 1\""},
        {"*OPC? 1", "-108,\"Parameter not allowed;takes none\""},
        {"TEC:TARG 1e400", "-222,\"Data out of range;1e400\""},
        {"SYST:STAT 2", "-224,\"Illegal parameter value;2 (use ON, OFF, 1 or 0)\""},
        {QByteArray("\x00\xff\xfe\x80garbage", 11), "-101,\"Invalid character;byte 0\""},
        {"MODE SIDEWAYS", "-224,\"Illegal parameter value;SIDEWAYS (use MANual, TUNE or SWEep)\""},
        {"CAL:LOAD \"/nonexistent/cal.csv\"", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        client.send_raw(c.line + "\r\n");
        const std::string error = client.query("SYST:ERR?");
        if (c.error.empty()) {
            EXPECT_THAT(error, testing::StartsWith("-2"));  // an execution error of some kind
        } else {
            EXPECT_EQ(error, c.error);
        }
    }
    EXPECT_EQ(client.query("*OPC?"), "1");

    // A line of exactly the limit is served; one byte more disconnects with the reason.
    const std::string longest = "*OPC?;" + std::string(4096 - 12, ' ') + ";*OPC?";
    ASSERT_EQ(longest.size(), 4096u);
    EXPECT_EQ(client.query(longest), "1;1");
    client.send(std::string(4097, 'A'));
    EXPECT_TRUE(client.closed_by_server());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !left.isEmpty(); }, WAIT_MS));
    EXPECT_EQ(left.takeFirst().at(1).toString().toStdString(), "line longer than 4096 bytes");

    // A client that connects and sends nothing is disconnected once idle for longer than allowed.
    Client silent(port());
    ASSERT_TRUE(silent.connected());
    EXPECT_TRUE(silent.closed_by_server());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !left.isEmpty(); }, WAIT_MS));
    EXPECT_EQ(left.takeFirst().at(1).toString().toStdString(), "idle for more than 0.3 s");

    // Without a laser, commands get an error and *IDN? still names the program.
    connected_ = false;
    Client late(port());
    EXPECT_EQ(late.query("*IDN?"), "Vorlane,NONE,0,remote-test 9.8.7");
    late.send("TEC:TARG?");
    EXPECT_EQ(late.query("SYST:ERR?"), "-241,\"Hardware missing;no laser connected\"");
}

// Lines of several clients run whole and in arrival order; each client has its own error queue.
TEST_F(RemoteServerTest, TwoClientsInterleave) {
    start();
    Client a(port());
    Client b(port());
    ASSERT_TRUE(a.connected() && b.connected());
    // Pipelined: several lines in one write, from both clients before any reply is read.
    a.send_raw("TEC:TARG 20;TARG?\nHEAT:PHAS 1;PHAS?\nBOGUS\n");
    b.send_raw("TEC:TARG 30;TARG?\nHEAT:PHAS 2;PHAS?\n");
    EXPECT_EQ(a.read_line(), "20.0");
    EXPECT_EQ(a.read_line(), "1.0");
    EXPECT_EQ(b.read_line(), "30.0");
    EXPECT_EQ(b.read_line(), "2.0");
    EXPECT_THAT(a.query("SYST:ERR?"), testing::StartsWith("-113"));
    EXPECT_EQ(b.query("SYST:ERR?"), "0,\"No error\"");

    // Many lines at once (more than the per-client buffer holds) are all answered in order.
    std::string burst;
    for (int i = 0; i < 300; ++i) burst += "TEC:TARG " + std::to_string(15 + i % 20) + ";TARG?" + std::string(20, ' ') + "\n";
    a.send_raw(QByteArray::fromStdString(burst));
    b.send("*OPC?");
    for (int i = 0; i < 300; ++i) ASSERT_EQ(a.read_line(), std::to_string(15 + i % 20) + ".0") << i;
    EXPECT_EQ(b.read_line(), "1");
}

TEST_F(RemoteServerTest, FifthClientIsRefusedAndConnectingSwitchesNothingOn) {
    start();
    QSignalSpy refused(server_.get(), &RemoteServer::clientRefused);
    QSignalSpy connected(server_.get(), &RemoteServer::clientConnected);
    const std::size_t before = mark();
    std::vector<std::unique_ptr<Client>> clients;
    for (int i = 0; i < 5; ++i) clients.push_back(std::make_unique<Client>(port()));
    EXPECT_TRUE(clients.back()->closed_by_server());
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.at(0).at(1).toString().toStdString(), "already 4 clients connected");
    EXPECT_EQ(connected.size(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(clients[static_cast<std::size_t>(i)]->query("*OPC?"), "1");
    EXPECT_EQ(traffic_since(before), std::vector<std::string>{});  // connecting sent nothing to the board
    // A place is free again once a client leaves.
    clients[0]->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_->client_count() == 3; }, WAIT_MS));
    Client again(port());
    EXPECT_EQ(again.query("*OPC?"), "1");
}

// A peer that is not a loopback address is served only from the allow-list.
TEST_F(RemoteServerTest, AllowListDecidesForOtherComputers) {
    QHostAddress own;
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback()) own = a;
    }
    if (own.isNull()) GTEST_SKIP() << "no non-loopback IPv4 address on this machine";
    for (const bool listed : {false, true}) {
        SCOPED_TRACE(listed ? "listed" : "not listed");
        ServerConfig config;
        config.address = QHostAddress(QHostAddress::AnyIPv4);
        if (listed) config.allowed.push_back(*vorlane_remote::parse_subnet(own.toString() + "/32"));
        start(config);
        QSignalSpy refused(server_.get(), &RemoteServer::clientRefused);
        Client client(port(), own);
        if (listed) {
            EXPECT_EQ(client.query("*OPC?"), "1");
        } else {
            EXPECT_TRUE(client.closed_by_server());
            ASSERT_EQ(refused.size(), 1);
            EXPECT_EQ(refused.at(0).at(1).toString().toStdString(), "address not in the allow-list");
        }
        Client local(port());
        EXPECT_EQ(local.query("*OPC?"), "1");
    }
}

// A client that leaves while the sweep it started runs leaves the laser as the library does
// after a start: sweeping, in sweep mode; another client takes over.
TEST_F(RemoteServerTest, ClientDroppedMidSweep) {
    start();
    QSignalSpy left(server_.get(), &RemoteServer::clientDisconnected);
    {
        Client a(port());
        EXPECT_EQ(a.query("MODE SWE;SWE:COUN 0;STAR;RUNN?"), "1");
        a.close();
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return !left.isEmpty(); }, WAIT_MS));
    Client b(port());
    EXPECT_EQ(b.query("MODE?;SWE:RUNN?"), "SWEEP;1");
    EXPECT_EQ(b.query("SWE:STOP;RUNN?;:SYST:ERR?"), "0;0,\"No error\"");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
