// Serial Commander: echo, numbering, failing commands and recalling sent commands, against an
// in-process board.
#include <optional>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "app_rig.h"
#include "tabs/serial/command_history.h"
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
    // The link's record of the reply, then the escaped error as the event guard reports it.
    EXPECT_EQ(capture->messages(vorlanelasers::log::Level::error),
              (std::vector<std::string>{"Nonzero return code: E001: unknown command", "LaserError E001: unknown command"}));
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

// What the operator does in the command field after sending some commands, and what the
// field shows after each step.
enum class Key { Up, Down, Enter, Type };
struct HistoryStep {
    Key key;
    QString expected;  // for Type: the text typed into the emptied field, which it then shows
};
struct HistoryCase {
    const char* name;
    std::vector<QString> sent;
    std::vector<HistoryStep> steps;
};

void PrintTo(const HistoryCase& c, std::ostream* os) { *os << c.name; }

class CommandRecall : public SerialCommander, public ::testing::WithParamInterface<HistoryCase> {};

TEST_P(CommandRecall, UpAndDownWalkThroughSentCommands) {
    for (const QString& command : GetParam().sent) send(command, false, /*with_enter=*/true);
    QLineEdit* field = page.command_field();
    for (std::size_t i = 0; i < GetParam().steps.size(); ++i) {
        const HistoryStep& step = GetParam().steps[i];
        switch (step.key) {
            case Key::Up: QTest::keyClick(field, Qt::Key_Up); break;
            case Key::Down: QTest::keyClick(field, Qt::Key_Down); break;
            case Key::Enter: QTest::keyClick(field, Qt::Key_Return); break;
            case Key::Type:
                field->clear();
                QTest::keyClicks(field, step.expected);
                break;
        }
        EXPECT_EQ(field->text(), step.expected) << "step " << i;
    }
}

const QString IDN = "*IDN?", STAT = "SYST:STAT?", TEMP = "TEC:TTGT?";

INSTANTIATE_TEST_SUITE_P(
    SerialCommander, CommandRecall,
    ::testing::Values(
        // After sending, the field still shows the newest command: Up goes to the one before.
        HistoryCase{"NewestFirstStoppingAtTheOldest",
                    {IDN, STAT, TEMP},
                    {{Key::Up, STAT}, {Key::Up, IDN}, {Key::Up, IDN}, {Key::Down, STAT}, {Key::Down, TEMP},
                     {Key::Down, TEMP}}},
        HistoryCase{"DownPastTheNewestReturnsToTheTypedText",
                    {IDN, STAT},
                    {{Key::Type, "SYST:"}, {Key::Up, STAT}, {Key::Up, IDN}, {Key::Down, STAT}, {Key::Down, "SYST:"},
                     {Key::Down, "SYST:"}}},
        // With the repeat kept, the second Up would stay on it and Down would not reach STAT.
        HistoryCase{"RepeatedCommandIsKeptOnce", {IDN, IDN, STAT}, {{Key::Up, IDN}, {Key::Up, IDN}, {Key::Down, STAT}}},
        HistoryCase{"RepeatAfterAnotherCommandIsKept", {IDN, STAT, IDN}, {{Key::Up, STAT}, {Key::Up, IDN}}},
        HistoryCase{"NothingSentLeavesTheField", {}, {{Key::Type, "SYST"}, {Key::Up, "SYST"}, {Key::Down, "SYST"}}},
        // Sending a recalled command makes it the newest and starts the next walk afresh.
        HistoryCase{"SendingEndsTheWalk",
                    {IDN, STAT, TEMP},
                    {{Key::Up, STAT}, {Key::Up, IDN}, {Key::Enter, IDN}, {Key::Up, TEMP}, {Key::Up, STAT}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandHistoryBound, KeepsTheNewestCommandsOnly) {
    CommandHistory history;
    const std::size_t sent = CommandHistory::MAX_ENTRIES + 20;
    for (std::size_t i = 0; i < sent; ++i) history.add(QString::number(i));
    EXPECT_EQ(history.size(), CommandHistory::MAX_ENTRIES);
    QString oldest = "typing";
    for (auto older = history.older(oldest); older; older = history.older(oldest)) oldest = *older;
    EXPECT_EQ(oldest, QString::number(sent - CommandHistory::MAX_ENTRIES));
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
