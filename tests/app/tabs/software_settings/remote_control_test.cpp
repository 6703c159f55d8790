// The "Remote control" group against the real settings store and log handlers: off by
// default, switching the server on and off, its clients in the status bar, restarts on edits,
// a port that cannot be listened on, and the allow-list.
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QTcpServer>
#include <QTest>

#include <vorlane_remote/remote_server.h>

#include "remote_client.h"
#include "settings/settings_manager.h"
#include "settings_tab_fixture.h"
#include "tabs/software_settings/remote_control_group.h"

namespace settings_tab_test {
namespace {

using apptest::RemoteClient;
using settings::SettingsManager;
using vorlanelasers::log::Level;

// Each helper reaches through tab_, status_bar_ or capture_, which are empty until start() has
// run, so a test calls start() before it uses one.
class RemoteControlTest : public SettingsTabTest {
protected:
    RemoteControlGroup* group() { return tab_->remote_group(); }
    // Port 0 (any free port), then the switch, as the operator would.
    void switch_on_any_port() {
        // The port comes before the switch: the other way round the server would first try the
        // default port 5025, which may be taken, and then restart on port 0.
        group()->port_box()->setValue(0);
        group()->enable_box()->click();
        // A failed ASSERT here returns from this helper and not from the test, so callers wrap the
        // call in ASSERT_NO_FATAL_FAILURE to stop before they use a null server.
        ASSERT_NE(group()->server(), nullptr);
        ASSERT_NE(group()->listening_port(), 0);
    }
    std::string loopback(quint16 port) { return "127.0.0.1:" + std::to_string(port); }
    std::string status_bar() { return status_bar_->currentMessage().toStdString(); }
    // Lets the server work until the status bar shows the message (at most 10 s).
    bool status_bar_shows(const std::string& message) {
        // qWaitFor processes events between its checks, and returns false once the time is up
        // instead of failing the test itself.
        return QTest::qWaitFor([&] { return status_bar() == message; }, RemoteClient::WAIT_MS);
    }
    // Messages at the level that contain the text.
    std::vector<std::string> with(Level level, const std::string& part) {
        std::vector<std::string> found;
        for (const auto& m : records().messages(level)) {
            if (m.find(part) != std::string::npos) found.push_back(m);
        }
        return found;
    }
};

TEST_F(RemoteControlTest, OffByDefaultOnLoopbackPort5025) {
    start();
    EXPECT_FALSE(group()->enable_box()->isChecked());
    EXPECT_EQ(group()->port_box()->value(), 5025);
    EXPECT_FALSE(group()->allow_other_box()->isChecked());
    EXPECT_FALSE(group()->allow_list_field()->isEnabled());
    EXPECT_EQ(group()->idle_timeout_box()->value(), 600);
    EXPECT_EQ(group()->status_label()->text(), "Off");
    EXPECT_EQ(group()->server(), nullptr);
    EXPECT_FALSE(SettingsManager::get({"remote", "enabled"}).as_bool());
    EXPECT_TRUE(with(Level::info, "Remote").empty());
}

TEST_F(RemoteControlTest, SwitchedOnItServesAndTheStatusBarShowsClientsComingAndGoing) {
    start();
    ASSERT_NO_FATAL_FAILURE(switch_on_any_port());
    const quint16 port = group()->listening_port();
    EXPECT_TRUE(SettingsManager::get({"remote", "enabled"}).as_bool());
    // The stored port stays 0 although a real port was picked, so the next start picks a free port
    // again; listening_port() is where the real number is found.
    EXPECT_EQ(SettingsManager::get({"remote", "port"}).as_int(), 0);
    EXPECT_EQ(group()->status_label()->text().toStdString(), "Listening on " + loopback(port));
    EXPECT_EQ(group()->server()->config().address, QHostAddress(QHostAddress::LocalHost));
    EXPECT_EQ(group()->server()->config().idle_timeout, std::chrono::seconds(600));
    EXPECT_TRUE(logged_info("Remote control listening on " + loopback(port)));

    {
        // The inner scope ends this client before the five below are made, and the wait for its
        // "left" message makes sure that it no longer takes up one of the four places.
        RemoteClient client(port);
        ASSERT_TRUE(client.connected());
        // The server names a client by the client's own end of the connection, so the expected
        // address uses local_port() and not the port that was connected to.
        const std::string address = loopback(client.local_port());
        EXPECT_TRUE(status_bar_shows("Remote client " + address + " connected")) << status_bar();
        // Without a laser the server answers what needs none, and says why it cannot do the rest.
        EXPECT_EQ(client.query("SYST:STAT?;:SYST:ERR?"), "-241,\"Hardware missing;no laser connected\"");
        client.close();
        EXPECT_TRUE(status_bar_shows("Remote client " + address + " left: closed by the client")) << status_bar();
    }

    // The fifth client at once is refused, with the reason.
    std::vector<std::unique_ptr<RemoteClient>> clients;
    // Clients 0 to 3 fill the four places, so client 4, the last in the vector, is the one
    // refused.
    for (int i = 0; i < 5; ++i) clients.push_back(std::make_unique<RemoteClient>(port));
    EXPECT_TRUE(clients.back()->closed_by_server());
    EXPECT_EQ(with(Level::warning, "refused: already 4 clients connected").size(), 1u);
    EXPECT_EQ(group()->server()->client_count(), 4);

    // Switched off: every client is told, the port is released.
    group()->enable_box()->click();
    EXPECT_EQ(group()->server(), nullptr);
    EXPECT_EQ(group()->status_label()->text(), "Off");
    EXPECT_FALSE(SettingsManager::get({"remote", "enabled"}).as_bool());
    // Four and not five: the refused client was not among the clients, and the first one of this
    // test left with the reason "closed by the client".
    EXPECT_EQ(with(Level::info, "left: server closed").size(), 4u);
    // The status bar holds one message at a time, so this also shows that the stop is announced
    // after the four clients have left.
    EXPECT_EQ(status_bar(), "Remote control stopped");
    for (std::size_t i = 0; i < 4; ++i) EXPECT_TRUE(clients[i]->closed_by_server()) << i;
}

TEST_F(RemoteControlTest, EditsWhileOnRestartTheServerAndEditsWhileOffDoNot) {
    start();
    // While the server is off, an edit goes to the store alone; the 30 is picked up when the
    // switch is turned on further down.
    group()->idle_timeout_box()->setValue(30);
    EXPECT_EQ(group()->server(), nullptr) << "an edit does not switch it on";
    EXPECT_EQ(SettingsManager::get({"remote", "idle_timeout_s"}).as_int(), 30);
    ASSERT_NO_FATAL_FAILURE(switch_on_any_port());
    EXPECT_EQ(group()->server()->config().idle_timeout, std::chrono::seconds(30));

    RemoteClient client(group()->listening_port());
    ASSERT_TRUE(client.connected());
    // A client can see its connection as made before the server has accepted it. Waiting for the
    // count to reach 1 gives the restart below a client to disconnect.
    EXPECT_TRUE(QTest::qWaitFor([&] { return group()->server()->client_count() == 1; }, RemoteClient::WAIT_MS));
    group()->idle_timeout_box()->setValue(45);
    EXPECT_TRUE(client.closed_by_server()) << "the restart disconnects the clients";
    // The edit to 45 has to leave a running server behind, not just stop the old one. The check is
    // an ASSERT because the next line dereferences the pointer.
    ASSERT_NE(group()->server(), nullptr);
    EXPECT_EQ(group()->server()->config().idle_timeout, std::chrono::seconds(45));

    // Showing the tab again with nothing changed leaves the server alone.
    const auto* server = group()->server();
    tab_->on_activate();
    EXPECT_EQ(group()->server(), server);
}

TEST_F(RemoteControlTest, APortThatCannotBeListenedOnSwitchesItOffWithAWarning) {
    // A real listener on the same loopback address holds the port for the whole test. It asks for
    // port 0 and reads the number it got back through serverPort().
    QTcpServer occupant;
    ASSERT_TRUE(occupant.listen(QHostAddress(QHostAddress::LocalHost), 0));
    start();
    // Setting the port while the server is off only stores it, so the one attempt to listen is
    // made by the click.
    group()->port_box()->setValue(occupant.serverPort());
    group()->enable_box()->click();
    EXPECT_EQ(group()->server(), nullptr);
    // A failed start takes the switch back in three places: the box, the stored setting and the
    // label. Were the setting left on, the next start of the program would try the same port
    // again.
    EXPECT_FALSE(group()->enable_box()->isChecked());
    EXPECT_FALSE(SettingsManager::get({"remote", "enabled"}).as_bool());
    EXPECT_EQ(group()->status_label()->text(), "Off");
    const auto warnings = records().messages(Level::warning);
    ASSERT_EQ(warnings.size(), 1u);
    const std::string expected = "Remote control could not listen on " + loopback(occupant.serverPort()) + ": ";
    // The system's reason for the failure stands in the middle of the message and differs between
    // platforms, so the fixed start and the fixed ending are checked separately. With 0 as its
    // second argument, rfind matches at the start of the text only.
    EXPECT_EQ(warnings[0].rfind(expected, 0), 0u) << warnings[0];
    EXPECT_NE(warnings[0].find("; remote control is off"), std::string::npos) << warnings[0];
    EXPECT_EQ(status_bar(), warnings[0]);
    EXPECT_TRUE(with(Level::info, "Remote control listening").empty());
}

TEST_F(RemoteControlTest, AStoredSwitchStartsTheServerWithTheTabAndOtherComputersNeedTheAllowList) {
    // The list holds three entries, parted once by a comma and once by a space. The first keeps
    // its 24 bits, the bare address becomes a 32-bit subnet that matches one computer, and the
    // third is dropped with a warning.
    start("[remote]\nenabled = true\nport = 0\nallow_other_computers = true\n"
          "allow_list = \"192.168.1.0/24, 10.0.0.7 nonsense\"\nidle_timeout_s = 90\n");
    ASSERT_NE(group()->server(), nullptr);
    EXPECT_TRUE(group()->enable_box()->isChecked());
    EXPECT_TRUE(group()->allow_list_field()->isEnabled());
    // This reference belongs to the server running now. The click below restarts it with another
    // configuration, so the later checks ask the group for the server again.
    const auto& config = group()->server()->config();
    EXPECT_EQ(config.address, QHostAddress(QHostAddress::Any));
    ASSERT_EQ(config.allowed.size(), 2u);
    EXPECT_EQ(config.allowed[0], vorlane_remote::Subnet(QHostAddress("192.168.1.0"), 24));
    EXPECT_EQ(config.allowed[1], vorlane_remote::Subnet(QHostAddress("10.0.0.7"), 32));
    EXPECT_EQ(config.idle_timeout, std::chrono::seconds(90));
    EXPECT_EQ(records().messages(Level::warning),
              std::vector<std::string>{
                  "Remote control allow-list entry 'nonsense' is not an address or ADDRESS/BITS; it is ignored"});

    // Back to this computer only: loopback, and the allow-list no longer applies.
    group()->allow_other_box()->click();
    ASSERT_NE(group()->server(), nullptr);
    EXPECT_EQ(group()->server()->config().address, QHostAddress(QHostAddress::LocalHost));
    EXPECT_TRUE(group()->server()->config().allowed.empty());
    EXPECT_FALSE(group()->allow_list_field()->isEnabled());
    EXPECT_FALSE(SettingsManager::get({"remote", "allow_other_computers"}).as_bool());

    // An edited allow-list is stored when the field is left.
    group()->allow_other_box()->click();
    group()->allow_list_field()->setText("192.168.7.7");
    // setText() does not emit editingFinished, which a line edit sends on Return or on losing
    // focus, so the test emits it by hand.
    Q_EMIT group()->allow_list_field()->editingFinished();
    EXPECT_EQ(SettingsManager::get({"remote", "allow_list"}).as_string(), "192.168.7.7");
    ASSERT_NE(group()->server(), nullptr);
    ASSERT_EQ(group()->server()->config().allowed.size(), 1u);
    EXPECT_EQ(group()->server()->config().allowed[0], vorlane_remote::Subnet(QHostAddress("192.168.7.7"), 32));
}

}  // namespace
}  // namespace settings_tab_test
