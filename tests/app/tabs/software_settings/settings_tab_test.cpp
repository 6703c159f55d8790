// The Software Settings tab against the real settings store and log handlers: what a start
// writes back, each edit with its effect on the handlers and the log folder, and the settings
// file buttons.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>

#include <toml++/toml.h>

#include "loggers_handlers/file_logger.h"
#include "loggers_handlers/status_bar_logger.h"
#include "loggers_handlers/terminal_logger.h"
#include "settings/settings_manager.h"
#include "settings_tab_fixture.h"
#include "tabs/software_settings/log_rotation_group.h"
#include "tabs/software_settings/logging_settings_group.h"
#include "tabs/software_settings/settings_file_group.h"

namespace settings_tab_test {
namespace {

using settings::SettingsManager;

// These two read the store and not the widgets, so a test can tell what is stored from what is
// shown.
std::int64_t stored_int(const settings::KeyPath& path) { return SettingsManager::get(path).as_int(); }
std::string stored_string(const settings::KeyPath& path) { return SettingsManager::get(path).as_string(); }

// With 0 as its second argument, rfind can match at position 0 only, which makes it a test for the
// prefix.
std::vector<std::string> starting_with(const std::vector<std::string>& messages, const std::string& prefix) {
    std::vector<std::string> found;
    std::copy_if(messages.begin(), messages.end(), std::back_inserter(found),
                 [&](const std::string& m) { return m.rfind(prefix, 0) == 0; });
    return found;
}

// The messages of the three levels begin differently but share this middle part. "Log rotation
// months changed to: " does not contain it, so rotation messages are left out.
std::vector<std::string> level_messages(const std::vector<std::string>& messages) {
    std::vector<std::string> found;
    std::copy_if(messages.begin(), messages.end(), std::back_inserter(found),
                 [](const std::string& m) { return m.find("level changed to: ") != std::string::npos; });
    return found;
}

// --- What a start writes back

struct StartCase {
    const char* name;
    std::optional<std::string> settings_file;
    // Shown and stored months are kept apart because the box has a range of 1 to 12 and the store
    // may hold more. A stored 20 is shown as 12 and stays 20, while a stored 0 is shown as 1 and
    // also stored as 1.
    int shown_months;
    std::int64_t stored_months;
    // True where reading the store moves the box away from 12. A stored 6 moves it and is
    // announced; a stored 20 is cut to 12, so the box does not move, nothing is announced and the
    // 20 survives.
    bool months_announced;
    // In the order in which the messages are logged, since vectors compare element by element. A
    // level stored as DEBUG gives no message at the start, while INFO gives one.
    std::vector<std::string> level_messages;
    QStringList logs_left;  // of the two old files, 7.5 and 5 months old
};

// GoogleTest finds this overload by the type of its argument and prints the case by name in a
// failure, instead of dumping its bytes.
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

const std::vector<std::string> ALL_LEVELS_INFO = {"Log file level changed to: INFO",
                                                  "Status bar log level changed to: INFO",
                                                  "Terminal log level changed to: INFO"};
// Sorted by name, as files_in() returns them, because the comparison depends on the order.
const QStringList BOTH_OLD_LOGS = {"2024-07-01.log", "2024-10-01.log"};

class StartWriteBack : public SettingsTabTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartWriteBack, WidgetsShowTheStoreAndWriteBackWhatTheyChanged) {
    const StartCase& c = GetParam();
    // The files have to exist before start(), because rotation can run while the tab is built. The
    // clock stands at 15 March 2025, so a limit of 6 months falls in mid-September 2024: the file
    // changed on 1 August goes and the one changed on 20 October stays. A limit of 12 months
    // spares both.
    make_old_log("2024-07-01.log", local(2024, 8, 1));
    make_old_log("2024-10-01.log", local(2024, 10, 20));
    start(c.settings_file);

    QSpinBox* months = tab_->logging_group()->rotation_group()->months_box();
    EXPECT_EQ(months->value(), c.shown_months);
    EXPECT_EQ(months->isEnabled(), tab_->logging_group()->rotation_group()->isChecked());
    EXPECT_EQ(stored_int({"logging", "rotation", "months"}), c.stored_months);
    const auto messages = info_messages();
    EXPECT_EQ(level_messages(messages), c.level_messages);
    const auto months_messages = starting_with(messages, "Log rotation months changed to: ");
    EXPECT_EQ(months_messages, c.months_announced ? std::vector<std::string>{"Log rotation months changed to: " +
                                                                             std::to_string(c.stored_months)}
                                                  : std::vector<std::string>{});
    // Holds for the case with rotate_logs = true as well: finding rotation on at the start is not
    // announced as switching it on.
    EXPECT_TRUE(starting_with(messages, "Log rotation enabled").empty());

    QStringList left = files_in(log_dir());
    // The running file handler has its own file in the same folder, which is taken out so that
    // only the two old files are compared.
    left.removeAll(QFileInfo(current_log()).fileName());
    EXPECT_EQ(left, c.logs_left);
    const auto deleted = starting_with(messages, "Deleting file: ");
    // Each missing file needs its own message: with 6 months and rotation on, 2 files less 1 left
    // makes 1 deletion.
    EXPECT_EQ(deleted.size(), static_cast<std::size_t>(BOTH_OLD_LOGS.size() - c.logs_left.size()));
    if (c.logs_left.size() == 1) {
        // at() throws when the vector is empty, so a failed count above ends the test here and
        // does not read past the end.
        EXPECT_EQ(deleted.at(0), "Deleting file: " + (log_dir() + "/2024-07-01.log").toStdString() +
                                     " based on log rotation settings.");
    }
}

// The two cases with 6 months differ in the switch alone: both store and announce the 6, but the
// old file is deleted only where rotation is on. The names end up in the test names, so they must
// be unique and made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    SettingsTab, StartWriteBack,
    ::testing::Values(
        StartCase{"DefaultsAnnounceTheThreeLevels", std::nullopt, 12, 12, false, ALL_LEVELS_INFO, BOTH_OLD_LOGS},
        StartCase{"StoredDebugLevelIsNotWrittenBack", "[logging.level]\nlog_file = \"DEBUG\"\n", 12, 12, false,
                  {"Status bar log level changed to: INFO", "Terminal log level changed to: INFO"}, BOTH_OLD_LOGS},
        StartCase{"SixMonthsWithRotationOnRotates", "[logging.rotation]\nrotate_logs = true\nmonths = 6\n", 6, 6, true,
                  ALL_LEVELS_INFO, {"2024-10-01.log"}},
        StartCase{"SixMonthsWithRotationOffOnlyStores", "[logging.rotation]\nrotate_logs = false\nmonths = 6\n", 6, 6,
                  true, ALL_LEVELS_INFO, BOTH_OLD_LOGS},
        StartCase{"ZeroMonthsShowsAndStoresOne", "[logging.rotation]\nrotate_logs = false\nmonths = 0\n", 1, 1, true,
                  ALL_LEVELS_INFO, BOTH_OLD_LOGS},
        StartCase{"TwentyMonthsShowsTwelveAndKeepsTwenty", "[logging.rotation]\nmonths = 20\n", 12, 20, false,
                  ALL_LEVELS_INFO, BOTH_OLD_LOGS}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Log folder

struct FolderCase {
    const char* name;
    // What the operator picks, given the stored folder and a folder beside it.
    std::function<QString(const QString& stored, const QString& other)> pick;
    // Goes by the text of the path and not by the folder it leads to: the stored path with "/"
    // added is the same folder and still counts as a change. The empty string of a cancelled
    // dialog does not.
    bool changes;
};

void PrintTo(const FolderCase& c, std::ostream* os) { *os << c.name; }

class ChangeLogFolder : public SettingsTabTest, public ::testing::WithParamInterface<FolderCase> {};

TEST_P(ChangeLogFolder, StartsANewFileOnlyWhenThePathTextDiffers) {
    start();
    const QString stored = QString::fromStdString(stored_string({"logging", "dir"}));
    const QString other = temp_path("other logs");
    const QString before = current_log();
    // The answer has to be in place before the click, because the fake dialog returns it during
    // the click.
    dialogs_.next_directory = GetParam().pick(stored, other);
    // Drops the messages of the start, so that the whole list can be compared with the single
    // announcement below.
    records().clear();

    QTest::mouseClick(tab_->logging_group()->change_button(), Qt::LeftButton);

    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_EQ(dialogs_.calls[0].caption, "Select Log Directory");
    EXPECT_EQ(dialogs_.calls[0].start_dir, stored);
    // Without a change, the store and the label must both still hold the old text, whether the
    // operator cancelled or picked the same path.
    const QString expected_dir = GetParam().changes ? dialogs_.next_directory : stored;
    EXPECT_EQ(QString::fromStdString(stored_string({"logging", "dir"})), expected_dir);
    EXPECT_EQ(tab_->logging_group()->log_dir_label()->text(), expected_dir);
    if (!GetParam().changes) {
        // The handler must go on with the same file: nothing new is opened and nothing is
        // announced.
        EXPECT_EQ(current_log(), before);
        EXPECT_TRUE(info_messages().empty());
        return;
    }
    const std::string message = "Log directory changed from '" + stored.toStdString() + "' to '" +
                                dialogs_.next_directory.toStdString() + "'";
    EXPECT_EQ(info_messages(), std::vector<std::string>{message});
    // The announcement is the first record of the new file, which has its own header.
    const QString now_writing = current_log();
    // Where only a "/" was added, the folder is the same as before, so the new file also needs a
    // name of its own.
    EXPECT_NE(now_writing, before);
    // cleanPath removes a trailing "/", which absolutePath does not return, so both spellings of
    // the folder compare equal.
    EXPECT_EQ(QFileInfo(now_writing).absolutePath(), QDir::cleanPath(dialogs_.next_directory));
    const std::string text = read_file(now_writing);
    EXPECT_EQ(text.rfind("Vorlane Log File", 0), 0u) << text;
    EXPECT_NE(text.find(" - INFO - " + message), std::string::npos) << text;
    // The handler changes files before the message is logged; in the other order the announcement
    // would end up in the old file.
    EXPECT_EQ(read_file(before).find(message), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    SettingsTab, ChangeLogFolder,
    ::testing::Values(FolderCase{"OtherFolder", [](const QString&, const QString& other) { return other; }, true},
                      FolderCase{"SameFolderSpeltDifferently",
                                 [](const QString& stored, const QString&) { return stored + "/"; }, true},
                      FolderCase{"SameFolderSameText", [](const QString& stored, const QString&) { return stored; },
                                 false},
                      FolderCase{"Cancelled", [](const QString&, const QString&) { return QString(); }, false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Levels

struct LevelCase {
    const char* name;
    // A pointer to the getter and not to a box, because the cases are built before any tab exists.
    // The test applies it to the group once start() has run.
    QComboBox* (LoggingSettingsGroup::*box)() const;
    // The last part of the store path, below "logging" and "level".
    const char* key;
    // A function, so that the handler is looked up when the test asks and not when the cases are
    // built, before start() has installed the handlers.
    std::function<spdlog::level::level_enum()> handler_level;
    const char* announcement;
};

void PrintTo(const LevelCase& c, std::ostream* os) { *os << c.name; }

class LevelBox : public SettingsTabTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelBox, StoresTheLevelAndGivesItToItsHandlerAtOnce) {
    const LevelCase& c = GetParam();
    start();
    QComboBox* box = (tab_->logging_group()->*c.box)();
    ASSERT_EQ(box->currentText(), "INFO");
    // The start has already announced INFO for this box, which would otherwise be the first entry
    // of the list compared at the end.
    records().clear();

    box->setFocus();
    // The keys walk from INFO up to DEBUG, then down through INFO to WARNING. Each step counts as
    // an edit of its own, so the INFO passed on the way is announced too and three messages are
    // expected.
    QTest::keyClick(box, Qt::Key_Up);
    EXPECT_EQ(stored_string({"logging", "level", c.key}), "DEBUG");
    // Asks the handler itself, since a right value in the store would not show that the handler
    // has taken it over.
    EXPECT_EQ(c.handler_level(), spdlog::level::debug);
    QTest::keyClick(box, Qt::Key_Down);
    QTest::keyClick(box, Qt::Key_Down);
    EXPECT_EQ(box->currentText(), "WARNING");
    EXPECT_EQ(stored_string({"logging", "level", c.key}), "WARNING");
    EXPECT_EQ(c.handler_level(), spdlog::level::warn);
    EXPECT_EQ(info_messages(), (std::vector<std::string>{std::string(c.announcement) + "DEBUG",
                                                         std::string(c.announcement) + "INFO",
                                                         std::string(c.announcement) + "WARNING"}));
}

INSTANTIATE_TEST_SUITE_P(
    SettingsTab, LevelBox,
    ::testing::Values(
        LevelCase{"LogFile", &LoggingSettingsGroup::log_file_level_box, "log_file",
                  [] { return loggers_handlers::FileLogger::instance()->level(); }, "Log file level changed to: "},
        LevelCase{"StatusBar", &LoggingSettingsGroup::status_bar_level_box, "status_bar",
                  [] { return loggers_handlers::StatusBarLogger::instance()->level(); },
                  "Status bar log level changed to: "},
        LevelCase{"Terminal", &LoggingSettingsGroup::terminal_level_box, "terminal",
                  [] { return loggers_handlers::TerminalLogger::instance()->level(); },
                  "Terminal log level changed to: "}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Rotation

TEST_F(SettingsTabTest, SwitchingRotationOnDeletesOldFilesAndOffDeletesNothing) {
    // Rotation starts switched off, so the deletion below can only come from switching it on.
    start("[logging.rotation]\nrotate_logs = false\n");
    LogRotationGroup* rotation = tab_->logging_group()->rotation_group();
    ASSERT_FALSE(rotation->isChecked());
    EXPECT_FALSE(rotation->months_box()->isEnabled());
    // More than 13 months old by the fixed clock, and so beyond the default limit of 12 months.
    make_old_log("2024-02-01.log", local(2024, 2, 1));
    records().clear();

    rotation->setFocus();
    // Space toggles a checkable group box that has the focus, so the test takes the same way as an
    // operator at the keyboard.
    QTest::keyClick(rotation, Qt::Key_Space);
    EXPECT_TRUE(rotation->isChecked());
    EXPECT_TRUE(rotation->months_box()->isEnabled());
    EXPECT_TRUE(SettingsManager::get({"logging", "rotation", "rotate_logs"}).as_bool());
    EXPECT_FALSE(QFileInfo::exists(log_dir() + "/2024-02-01.log"));
    EXPECT_TRUE(logged_info("Log rotation enabled"));

    // A second old file, made while rotation is on. Making it starts no rotation, so it is still
    // there for the switching off, which must spare it.
    make_old_log("2024-01-01.log", local(2024, 1, 1));
    records().clear();
    QTest::keyClick(rotation, Qt::Key_Space);
    EXPECT_FALSE(rotation->isChecked());
    EXPECT_FALSE(rotation->months_box()->isEnabled());
    EXPECT_FALSE(SettingsManager::get({"logging", "rotation", "rotate_logs"}).as_bool());
    EXPECT_TRUE(QFileInfo::exists(log_dir() + "/2024-01-01.log"));
    // The whole list is compared, so a deletion message would fail the test as well.
    EXPECT_EQ(info_messages(), std::vector<std::string>{"Log rotation disabled"});
}

// A typed month count counts once it is complete: typing "10" must not first run a rotation
// with 1 month, which would delete a file five months old.
TEST_F(SettingsTabTest, MonthsTakeEffectWhenTheTypedNumberIsComplete) {
    // The default settings have rotation on, which this test relies on: it does not touch the
    // switch, yet expects the file to be deleted at 4 months.
    start();
    QSpinBox* months = tab_->logging_group()->rotation_group()->months_box();
    // Exactly five months old by the fixed clock, so the limits of 10 and 9 months spare it and 4
    // does not.
    make_old_log("2024-10-01.log", local(2024, 10, 15));
    records().clear();

    months->setFocus();
    // Ctrl+A selects the old number, so the typed digits replace the 12 and are not added to it.
    // The digits arrive one at a time and 1 is itself a valid count, which is why Return marks the
    // number as complete.
    QTest::keyClick(months, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(months, "10");
    QTest::keyClick(months, Qt::Key_Return);
    EXPECT_EQ(stored_int({"logging", "rotation", "months"}), 10);
    EXPECT_TRUE(QFileInfo::exists(log_dir() + "/2024-10-01.log"));

    // A step with the arrow key is complete in itself and is stored without Return.
    QTest::keyClick(months, Qt::Key_Down);
    EXPECT_EQ(stored_int({"logging", "rotation", "months"}), 9);
    QTest::keyClick(months, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(months, "4");
    QTest::keyClick(months, Qt::Key_Return);
    EXPECT_EQ(stored_int({"logging", "rotation", "months"}), 4);
    EXPECT_FALSE(QFileInfo::exists(log_dir() + "/2024-10-01.log"));
    // No message names 1, which shows that the half-typed 10 was not acted on.
    EXPECT_EQ(starting_with(info_messages(), "Log rotation "),
              (std::vector<std::string>{"Log rotation months changed to: 10", "Log rotation months changed to: 9",
                                        "Log rotation months changed to: 4"}));
}

// --- Settings file

TEST_F(SettingsTabTest, SaveWritesTheStoreToTheSettingsFile) {
    start();
    EXPECT_EQ(tab_->settings_file_group()->path_label()->text(), SettingsManager::config_path());
    // What a start writes back goes into the store in memory; the file does not exist until Save
    // is pressed.
    EXPECT_FALSE(QFileInfo::exists(SettingsManager::config_path()));
    tab_->logging_group()->terminal_level_box()->setCurrentText("ERROR");
    records().clear();

    QTest::mouseClick(tab_->settings_file_group()->save_button(), Qt::LeftButton);

    EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join("\n").toStdString();
    EXPECT_TRUE(logged_info("Settings saved successfully"));
    // parse_file throws if the file is missing or is not TOML, which fails the test before the
    // values are read.
    const toml::table saved = toml::parse_file(SettingsManager::config_path().toStdString());
    EXPECT_EQ(saved["logging"]["level"]["terminal"].value<std::string>(), "ERROR");
    // The months were not edited, so the 12 shows that Save writes the defaults too and not just
    // the changes.
    EXPECT_EQ(saved["logging"]["rotation"]["months"].value<std::int64_t>(), 12);
}

TEST_F(SettingsTabTest, FailedSaveShowsAWarningAndAnnouncesNothing) {
    start();
    // A folder where the settings file should be cannot be replaced by a file.
    ASSERT_TRUE(QDir().mkpath(SettingsManager::config_path()));
    records().clear();

    QTest::mouseClick(tab_->settings_file_group()->save_button(), Qt::LeftButton);

    // An ASSERT, because the next check reads element 0.
    ASSERT_EQ(dialogs_.warnings.size(), 1);
    // Only the fixed beginning is compared; the reason that follows may differ between systems.
    EXPECT_TRUE(dialogs_.warnings[0].startsWith("Error: Failed to save settings: "))
        << dialogs_.warnings[0].toStdString();
    EXPECT_FALSE(logged_info("Settings saved successfully"));
}

TEST_F(SettingsTabTest, LoadChangesLevelsAndHandlersAndSaveWritesTheLoadedSettings) {
    start();
    // The file is not the program's own settings file, so the checks at the end can tell which of
    // the two Save has written.
    const QString other = temp_path("lab.toml");
    const std::string other_text =
        "[logging.level]\nlog_file = \"DEBUG\"\nstatus_bar = \"WARNING\"\nterminal = \"ERROR\"\n"
        "[logging.rotation]\nrotate_logs = false\nmonths = 3\n";
    write_file(other, other_text);
    dialogs_.next_file = other;
    records().clear();

    QTest::mouseClick(tab_->settings_file_group()->load_button(), Qt::LeftButton);

    ASSERT_EQ(dialogs_.calls.size(), 1u);
    EXPECT_EQ(dialogs_.calls[0].caption, "Load Settings");
    EXPECT_EQ(dialogs_.calls[0].start_dir, SettingsManager::config_dir());
    EXPECT_EQ(dialogs_.calls[0].filter, "TOML files (*.toml);;All files (*.*)");
    EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join("\n").toStdString();

    LoggingSettingsGroup* logging = tab_->logging_group();
    EXPECT_EQ(logging->log_file_level_box()->currentText(), "DEBUG");
    EXPECT_EQ(logging->status_bar_level_box()->currentText(), "WARNING");
    EXPECT_EQ(logging->terminal_level_box()->currentText(), "ERROR");
    // The handlers are asked as well as the boxes: a load has to reach them in the same way as an
    // edit does.
    EXPECT_EQ(loggers_handlers::FileLogger::instance()->level(), spdlog::level::debug);
    EXPECT_EQ(loggers_handlers::StatusBarLogger::instance()->level(), spdlog::level::warn);
    EXPECT_EQ(loggers_handlers::TerminalLogger::instance()->level(), spdlog::level::err);
    EXPECT_FALSE(logging->rotation_group()->isChecked());
    EXPECT_EQ(logging->rotation_group()->months_box()->value(), 3);
    // The label still shows the program's own file after the load, since that is where Save will
    // write.
    EXPECT_EQ(tab_->settings_file_group()->path_label()->text(), SettingsManager::config_path());
    // Each loaded value differs from the default, so each one is announced. The order matters: the
    // file is read first, then the boxes follow one after the other, and success is reported last,
    // when the tab has taken over the new values.
    EXPECT_EQ(info_messages(), (std::vector<std::string>{
                                   "Settings loaded from: " + other.toStdString(),
                                   "Log file level changed to: DEBUG",
                                   "Status bar log level changed to: WARNING",
                                   "Terminal log level changed to: ERROR",
                                   "Log rotation disabled",
                                   "Log rotation months changed to: 3",
                                   "Settings loaded successfully",
                               }));

    QTest::mouseClick(tab_->settings_file_group()->save_button(), Qt::LeftButton);
    const toml::table saved = toml::parse_file(SettingsManager::config_path().toStdString());
    EXPECT_EQ(saved["logging"]["level"]["log_file"].value<std::string>(), "DEBUG");
    EXPECT_EQ(saved["logging"]["level"]["status_bar"].value<std::string>(), "WARNING");
    EXPECT_EQ(saved["logging"]["level"]["terminal"].value<std::string>(), "ERROR");
    EXPECT_EQ(saved["logging"]["rotation"]["rotate_logs"].value<bool>(), false);
    EXPECT_EQ(saved["logging"]["rotation"]["months"].value<std::int64_t>(), 3);
    // Loading takes a copy of the settings and does not make the loaded file the target of Save,
    // so its text must be unchanged.
    EXPECT_EQ(read_file(other), other_text);
}

TEST_F(SettingsTabTest, FailedOrCancelledLoadKeepsTheStore) {
    start();
    // A value other than the default, so that a load which reset the store would be noticed as
    // well as one which filled it in part.
    tab_->logging_group()->status_bar_level_box()->setCurrentText("ERROR");
    const auto tree_before = SettingsManager::tree();
    const QString not_toml = temp_path("notes.toml");
    // The bracket is not closed, so this cannot be read as TOML.
    write_file(not_toml, "this is [not toml\n");
    records().clear();

    // First the broken file, then an empty path, which is what a cancelled dialog returns. Only
    // the broken file may warn, so one warning is expected after the two clicks.
    for (const QString& pick : {not_toml, QString()}) {
        dialogs_.next_file = pick;
        QTest::mouseClick(tab_->settings_file_group()->load_button(), Qt::LeftButton);
    }

    ASSERT_EQ(dialogs_.warnings.size(), 1);
    EXPECT_TRUE(dialogs_.warnings[0].startsWith("Error: Failed to load settings: ")) << dialogs_.warnings[0].toStdString();
    // The trees are dereferenced so that their contents are compared and not their addresses.
    EXPECT_EQ(*SettingsManager::tree(), *tree_before);
    EXPECT_EQ(tab_->logging_group()->status_bar_level_box()->currentText(), "ERROR");
    // Neither attempt may leave "Settings loaded from: " or a level change in the log, since
    // nothing was taken over.
    EXPECT_TRUE(info_messages().empty());
}

}  // namespace
}  // namespace settings_tab_test
