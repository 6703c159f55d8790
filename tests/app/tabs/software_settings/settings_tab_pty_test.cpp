// The Software Settings tab in the whole program over a pseudo-terminal: the log-file level
// chosen in the tab decides whether the serial traffic of the Serial Commander reaches the
// log file, at once and without saving.
#include <string>
#include <vector>

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "support/backend.h"
#include "loggers_handlers/install.h"
#include "main_widget.h"
#include "settings_tab_fixture.h"
#include "side_bar/io_widget.h"
#include "side_bar/side_bar_widget.h"
#include "tabs/serial/serial_command_widget.h"
#include "tabs/software_settings/logging_settings_group.h"
#include "vorlane_board/board_process.h"

namespace settings_tab_test {
namespace {

// This fixture does not call start(): the test builds a whole MainWidget with its own settings
// page. tab_, status_bar_ and capture_ therefore stay empty, and records() must not be used here.
class SettingsTabOverPty : public SettingsTabTest {
protected:
    void TearDown() override {
        // TearDown also runs after a failed ASSERT, when the test did not reach its own
        // disconnect, so the laser is dropped here as well.
        backend::reset_laser();
        qputenv("VORLANE_EXTRA_PORTS", old_ports_);
        SettingsTabTest::TearDown();
    }
    // Read while the fixture is constructed, which is before the test body puts the simulated
    // board's port into the variable.
    QByteArray old_ports_ = qgetenv("VORLANE_EXTRA_PORTS");
};

TEST_F(SettingsTabOverPty, LogFileLevelDecidesWhetherSerialTrafficIsLogged) {
    vorlane_board::BoardProcess sim;
    const QString port = QString::fromStdString(sim.port());
    // Set before the main widget is built, so that the connection's port list can offer the
    // simulated board.
    qputenv("VORLANE_EXTRA_PORTS", port.toLocal8Bit());
    QStatusBar status_bar;
    loggers_handlers::install_log_handlers(&status_bar);
    MainWidget main;
    ConnectionWidget* connection = main.side_bar()->connection_widget();
    const int index = connection->port_list()->findText(port);
    ASSERT_GE(index, 0);
    connection->port_list()->setCurrentIndex(index);
    connection->connect_button()->click();
    QTRY_VERIFY_WITH_TIMEOUT(connection->connection_state(), 20000);

    auto& page = *static_cast<SoftwareSettingsWidget*>(main.software_settings_page());
    auto& console = *static_cast<SerialCommandWidget*>(main.serial_page());
    QComboBox* file_level = page.logging_group()->log_file_level_box();
    QLineEdit* command = console.command_field();
    const auto send = [&](const char* text) {
        command->selectAll();
        QTest::keyClicks(command, text);
        QTest::keyClick(command, Qt::Key_Return);
    };

    main.tabs()->setCurrentWidget(&page);
    // Up selects the entry before the current one, which takes the level from INFO to DEBUG; Down
    // further on takes it back.
    QTest::keyClick(file_level, Qt::Key_Up);
    ASSERT_EQ(file_level->currentText(), "DEBUG");
    main.tabs()->setCurrentWidget(&console);
    send("*IDN?");
    main.tabs()->setCurrentWidget(&page);
    QTest::keyClick(file_level, Qt::Key_Down);
    ASSERT_EQ(file_level->currentText(), "INFO");
    main.tabs()->setCurrentWidget(&console);
    send("SYST:STAT?");
    // The first command again, recalled with Up.
    QTest::keyClick(command, Qt::Key_Up);
    ASSERT_EQ(command->text(), "*IDN?");
    QTest::keyClick(command, Qt::Key_Return);

    const std::vector<std::string> trace = sim.trace_lines();
    // Connecting may have sent commands of its own, so the last three lines of the trace are
    // compared and not the whole of it.
    ASSERT_GE(trace.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(trace.end() - 3, trace.end()),
              (std::vector<std::string>{"*IDN?", "SYST:STAT?", "*IDN?"}));
    const std::string log = read_file(current_log());
    EXPECT_EQ(log.find(" - DEBUG - W SYST:STAT?"), std::string::npos) << log;
    const auto first = log.find(" - DEBUG - W *IDN?");
    EXPECT_NE(first, std::string::npos) << log;
    EXPECT_NE(log.find(" - DEBUG - R "), std::string::npos) << log;
    // Only the command sent while the level was DEBUG.
    EXPECT_EQ(log.find(" - DEBUG - W *IDN?", first + 1), std::string::npos) << log;
    EXPECT_NE(log.find(" - INFO - Log file level changed to: INFO"), std::string::npos) << log;
    // The level worked in both directions although no settings file was written.
    EXPECT_FALSE(QFileInfo::exists(config_dir() + "/settings.toml"));

    connection->connect_button()->click();
    EXPECT_FALSE(backend::has_laser());
}

}  // namespace
}  // namespace settings_tab_test
