// Choosing a log folder, or loading a settings file that names one, that cannot take a log
// file: one WARNING names the folder and the reason, and the old folder stays in force, in the
// store and for the records.
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "settings_tab_fixture.h"
#include "tabs/software_settings/logging_settings_group.h"
#include "tabs/software_settings/settings_file_group.h"
#include "tabs/software_settings/stored_values.h"

using vorlanelasers::log::Level;

namespace settings_tab_test {
namespace {

using software_settings::stored_string;

class LogFolderCheck : public SettingsTabTest {};

TEST_F(LogFolderCheck, AFolderThatCannotTakeAFileIsRefusedWithOneWarningAndTheOldFolderStays) {
    start();
    const QString stored = QString::fromStdString(stored_string({"logging", "dir"}).value_or(std::string()));
    const QString before = current_log();
    // A regular file where the folder would have to be: no log file can be created below it.
    write_file(temp_path("not a folder"), "x");
    const QString bad = temp_path("not a folder") + "/logs";
    dialogs_.next_directory = bad;
    records().clear();

    QTest::mouseClick(tab_->logging_group()->change_button(), Qt::LeftButton);

    EXPECT_EQ(QString::fromStdString(stored_string({"logging", "dir"}).value_or(std::string())), stored);
    EXPECT_EQ(tab_->logging_group()->log_dir_label()->text(), stored);
    EXPECT_EQ(current_log(), before);
    const auto warnings = records().messages(Level::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("'" + bad.toStdString() + "'"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("Could not create the log folder"), std::string::npos) << warnings[0];
    EXPECT_TRUE(records().messages(Level::info).empty()) << "no change announced";
    // Later records still reach the old file.
    EXPECT_NE(read_file(before).find("cannot be used"), std::string::npos);
}

// A folder that arrives with a loaded settings file is checked as a chosen one is: a folder
// that cannot take a log file leaves the old folder in force with one WARNING, while the rest of
// the file is taken.
TEST_F(LogFolderCheck, AFolderLoadedFromASettingsFileIsCheckedBeforeItTakesEffect) {
    start();
    const QString stored = QString::fromStdString(stored_string({"logging", "dir"}).value_or(std::string()));
    const QString before = current_log();
    write_file(temp_path("not a folder"), "x");
    const QString bad = temp_path("not a folder") + "/logs";
    write_file(temp_path("other.toml"),
               "[logging]\ndir = \"" + bad.toStdString() + "\"\n[logging.level]\nterminal = \"ERROR\"\n");
    dialogs_.next_file = temp_path("other.toml");
    records().clear();

    QTest::mouseClick(tab_->settings_file_group()->load_button(), Qt::LeftButton);

    EXPECT_TRUE(dialogs_.warnings.isEmpty()) << dialogs_.warnings.join("; ").toStdString();
    EXPECT_EQ(QString::fromStdString(stored_string({"logging", "dir"}).value_or(std::string())), stored);
    EXPECT_EQ(tab_->logging_group()->log_dir_label()->text(), stored);
    EXPECT_EQ(stored_string({"logging", "level", "terminal"}), "ERROR") << "the rest of the file is taken";
    EXPECT_EQ(current_log(), before);
    const auto warnings = records().messages(Level::warning);
    ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(warnings);
    EXPECT_NE(warnings[0].find("'" + bad.toStdString() + "'"), std::string::npos) << warnings[0];
    EXPECT_NE(warnings[0].find("Could not create the log folder"), std::string::npos) << warnings[0];
    EXPECT_TRUE(records().contains(Level::info, "Settings loaded successfully"));
    EXPECT_NE(read_file(before).find("Settings loaded successfully"), std::string::npos) << "records stay in the old file";
}

TEST_F(LogFolderCheck, AUsableFolderLoadedFromASettingsFileGetsExactlyOneNewFile) {
    start();
    const QString other = temp_path("loaded logs");
    write_file(temp_path("other.toml"), "[logging]\ndir = \"" + other.toStdString() + "\"\n");
    dialogs_.next_file = temp_path("other.toml");
    QTest::mouseClick(tab_->settings_file_group()->load_button(), Qt::LeftButton);
    EXPECT_EQ(QFileInfo(current_log()).absolutePath(), QDir::cleanPath(other));
    EXPECT_EQ(files_in(other).size(), 1) << files_in(other).join(", ").toStdString();
    EXPECT_NE(read_file(current_log()).find("Settings loaded successfully"), std::string::npos);
}

TEST_F(LogFolderCheck, AUsableFolderGetsExactlyOneNewFile) {
    start();
    const QString other = temp_path("other logs");
    dialogs_.next_directory = other;
    QTest::mouseClick(tab_->logging_group()->change_button(), Qt::LeftButton);
    EXPECT_EQ(QFileInfo(current_log()).absolutePath(), QDir::cleanPath(other));
    EXPECT_EQ(files_in(other).size(), 1) << files_in(other).join(", ").toStdString();
}

}  // namespace
}  // namespace settings_tab_test
