// The tab follows the store when it becomes current, and a level name the boxes do not offer
// never reaches them from a settings file.
#include <algorithm>
#include <string>
#include <vector>

#include <QAccessible>
#include <QComboBox>
#include <QSpinBox>

#include "settings/settings_manager.h"
#include "settings_tab_fixture.h"
#include "tabs/software_settings/log_rotation_group.h"
#include "tabs/software_settings/logging_settings_group.h"

namespace settings_tab_test {
namespace {

using settings::SettingsManager;

std::vector<std::string> level_announcements(const std::vector<std::string>& messages) {
    std::vector<std::string> found;
    std::copy_if(messages.begin(), messages.end(), std::back_inserter(found),
                 [](const std::string& m) { return m.find("level changed to: ") != std::string::npos; });
    return found;
}

TEST_F(SettingsTabTest, ActivationShowsWhatTheStoreGainedMeanwhile) {
    start();
    SettingsManager::set({"logging", "level", "terminal"}, "ERROR");
    SettingsManager::set({"logging", "rotation", "months"}, 6);
    records().clear();

    tab_->on_activate();
    EXPECT_EQ(tab_->logging_group()->terminal_level_box()->currentText(), "ERROR");
    EXPECT_EQ(tab_->logging_group()->rotation_group()->months_box()->value(), 6);
    // Only the box that moved is handled as an edit.
    EXPECT_EQ(level_announcements(info_messages()), std::vector<std::string>{"Terminal log level changed to: ERROR"});

    records().clear();
    tab_->on_activate();
    EXPECT_TRUE(level_announcements(info_messages()).empty());
}

// A level name the boxes do not offer never reaches them from a file: the store takes INFO with
// one WARNING, and the box shows what is in force.
TEST_F(SettingsTabTest, UnknownLevelNameInTheSettingsFileShowsAndStoresInfo) {
    start("[logging.level]\nlog_file = \"VERBOSE\"\n");
    QComboBox* box = tab_->logging_group()->log_file_level_box();
    EXPECT_EQ(box->currentText(), "INFO");
    EXPECT_EQ(SettingsManager::get({"logging", "level", "log_file"}).as_string(), "INFO");
    EXPECT_EQ(level_announcements(info_messages()),
              (std::vector<std::string>{"Log file level changed to: INFO", "Status bar log level changed to: INFO",
                                        "Terminal log level changed to: INFO"}));
    const auto warnings = records().messages(vorlanelasers::log::Level::warning);
    ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(warnings);
    EXPECT_NE(warnings[0].find("\"VERBOSE\", which is not a level name"), std::string::npos) << warnings[0];
}

// Assistive technology finds each level box labelled by its visible label (the AT-SPI
// "labelled by" relation), and the level as its value.
TEST_F(SettingsTabTest, LevelBoxesAreLabelledByTheirLabels) {
    start();
    LoggingSettingsGroup* group = tab_->logging_group();
    const std::vector<std::pair<QComboBox*, QString>> boxes = {{group->log_file_level_box(), "Log File Level"},
                                                               {group->status_bar_level_box(), "Status Bar Level"},
                                                               {group->terminal_level_box(), "Terminal Level"}};
    for (const auto& [box, label] : boxes) {
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(box);
        ASSERT_NE(face, nullptr);
        QStringList labels;
        for (const auto& [other, relation] : face->relations(QAccessible::Label)) labels << other->text(QAccessible::Name);
        EXPECT_TRUE(labels.contains(label + ":")) << labels.join(", ").toStdString();
        EXPECT_EQ(box->accessibleName(), label);
        EXPECT_EQ(face->text(QAccessible::Value), "INFO");
    }
}

}  // namespace
}  // namespace settings_tab_test
