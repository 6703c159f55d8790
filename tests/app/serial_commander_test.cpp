// Serial Commander: echo, numbering and failing commands, against an in-process board.
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app_rig.h"
#include "tabs/serial/serial_command_widget.h"
#include "vorlanelasers/log.h"
#include "capture_handler.h"

namespace apptest {
namespace {

std::vector<std::string> history_lines(const SerialCommandWidget& w) {
    std::vector<std::string> lines;
    const QString text = w.history()->toPlainText();
    if (text.isEmpty()) return lines;
    for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
    return lines;
}

class SerialCommander : public AppTest {
protected:
    void SetUp() override { board = connect_in_process(main); }

    // Types the command and sends it with the given echo setting.
    void send(const QString& command, bool echo, bool with_enter = false) {
        page.echo_box()->setChecked(echo);
        page.command_field()->setText(command);
        if (with_enter) {
            QTest::keyClick(page.command_field(), Qt::Key_Return);
        } else {
            page.send_button()->click();
        }
    }

    MainWidget main;
    SerialCommandWidget& page = *static_cast<SerialCommandWidget*>(main.serial_page());
    std::shared_ptr<vorlane_board::VirtualBoard> board;
};

TEST_F(SerialCommander, ShowsRepliesNumberedWithAndWithoutEcho) {
    send("*IDN?", false);
    send("*IDN?", true, /*with_enter=*/true);
    EXPECT_EQ(history_lines(page), (std::vector<std::string>{
                                       "1 | <- Vorlane Lasers,VL-DRV-4,VB000001,1.0.0",
                                       "1 | -> *IDN?",
                                       "2 | <- Vorlane Lasers,VL-DRV-4,VB000001,1.0.0",
                                   }));
    EXPECT_EQ(page.line_counter(), 2);
    // The field keeps its text so Enter sends the same command again.
    EXPECT_EQ(page.command_field()->text(), "*IDN?");
}

TEST_F(SerialCommander, RejectedCommandLeavesNoReplyLineAndKeepsCounter) {
    vltest::ScopedCapture capture;
    send("NOT:A:COMMAND", true);
    send("SYST:STAT?", false);
    EXPECT_EQ(history_lines(page), (std::vector<std::string>{"0 | -> NOT:A:COMMAND", "1 | <- 0"}));
    // The link logs the error reply; the event guard logs the escaped error once more, and its
    // text is what the status bar shows last.
    const auto errors = capture->messages(vorlanelasers::log::Level::error);
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors.back(), "LaserError E001: unknown command");
}

TEST_F(SerialCommander, EmptyFieldSendsNothing) {
    board->clear_trace();
    send("", true);
    EXPECT_TRUE(history_lines(page).empty());
    EXPECT_EQ(page.line_counter(), 0);
    EXPECT_TRUE(board->trace().empty());
}

TEST_F(SerialCommander, SendsTextExactlyAsTyped) {
    board->clear_trace();
    send("SYST:STAT? ", false);
    ASSERT_EQ(board->trace().size(), 1u);
    EXPECT_EQ(board->trace()[0], "SYST:STAT? ");
}

TEST(SerialCommanderLayout, HasConsoleControls) {
    SerialCommandWidget page;
    EXPECT_EQ(page.command_field()->placeholderText(), "Write your command, e.g. *IDN?, and press Enter");
    EXPECT_TRUE(page.command_field()->isClearButtonEnabled());
    EXPECT_GE(page.send_button()->minimumWidth(), 120);
    EXPECT_FALSE(page.echo_box()->isChecked());
    EXPECT_TRUE(page.history()->isReadOnly());
}

}  // namespace
}  // namespace apptest
