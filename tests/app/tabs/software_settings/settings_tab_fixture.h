#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QStatusBar>
#include <QString>
#include <QStringList>

#include "capture_handler.h"
#include "logging_fixture.h"
#include "tabs/software_settings/settings_dialogs.h"
#include "tabs/software_settings/software_settings_widget.h"

namespace settings_tab_test {

// Answers the tab's dialogs and records how they were opened.
struct FakeDialogs {
    struct Call {
        QString caption;
        QString start_dir;
        QString filter;
    };
    QString next_directory;  // empty: the operator cancels
    QString next_file;       // empty: the operator cancels
    std::vector<Call> calls;
    QStringList warnings;  // "title: text"

    SettingsDialogs seam();
};

// A start of the program as far as this tab is concerned: the settings file (if any) in place,
// the log handlers installed on a status bar, then the tab built. The rotation clock is fixed
// at 15 March 2025, 10:00 local time.
class SettingsTabTest : public LoggingTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // Writes settings.toml (when given), installs the handlers and builds the tab.
    void start(const std::optional<std::string>& settings_file = std::nullopt);

    QString log_dir() const { return config_dir() + "/logs"; }
    // A file in the log folder with the given last-modification time.
    void make_old_log(const QString& name, const QDateTime& modified);
    // The names of the files in a folder, sorted.
    static QStringList files_in(const QString& dir);
    // The file handler's current file.
    static QString current_log();
    // Every record since start() (or the last clear()).
    vltest::CaptureHandler& records() { return **capture_; }
    std::vector<std::string> info_messages() { return records().messages(vorlanelasers::log::Level::info); }
    bool logged_info(const std::string& message) { return records().contains(vorlanelasers::log::Level::info, message); }

    static const QDateTime NOW;

    FakeDialogs dialogs_;
    std::optional<vltest::ScopedCapture> capture_;
    std::unique_ptr<QStatusBar> status_bar_;
    std::unique_ptr<SoftwareSettingsWidget> tab_;
};

}  // namespace settings_tab_test
