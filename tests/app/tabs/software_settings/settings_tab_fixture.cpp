/*
 * Sets up and takes down what a settings tab test runs in: a fixed clock, a log folder, a capture
 * of the log records, a status bar and the tab. SetUp() prepares just the clock and the folder, so
 * a test can put old log files in place before start() installs the handlers and builds the tab.
 * FakeDialogs answers the tab's dialogs from its own fields and notes each call.
 */
#include "settings_tab_fixture.h"

#include <QDir>

#include <vorlanelasers/log.h>

#include "loggers_handlers/file_logger.h"
#include "loggers_handlers/install.h"
#include "settings/settings_manager.h"

namespace settings_tab_test {

const QDateTime SettingsTabTest::NOW = QDateTime(QDate(2025, 3, 15), QTime(10, 0));

// The callbacks keep a pointer to this object, so it has to outlive the tab that holds them.
SettingsDialogs FakeDialogs::seam() {
    SettingsDialogs dialogs;
    dialogs.choose_directory = [this](QWidget*, const QString& caption, const QString& start_dir) {
        calls.push_back({caption, start_dir, {}});
        return next_directory;
    };
    dialogs.choose_open_file = [this](QWidget*, const QString& caption, const QString& start_dir,
                                      const QString& filter) {
        calls.push_back({caption, start_dir, filter});
        return next_file;
    };
    dialogs.warn = [this](QWidget*, const QString& title, const QString& text) { warnings << title + ": " + text; };
    return dialogs;
}

void SettingsTabTest::SetUp() {
    LoggingTest::SetUp();
    loggers_handlers::FileLogger::set_clock([] { return NOW; });
    ASSERT_TRUE(QDir().mkpath(log_dir()));
}

void SettingsTabTest::TearDown() {
    tab_.reset();
    capture_.reset();
    status_bar_.reset();
    LoggingTest::TearDown();
}

void SettingsTabTest::start(const std::optional<std::string>& settings_file) {
    if (settings_file) write_file(config_dir() + "/settings.toml", *settings_file);
    // The capture begins before the handlers and the tab exist, so records() includes what
    // building them logs.
    capture_.emplace();
    status_bar_ = std::make_unique<QStatusBar>();
    loggers_handlers::install_log_handlers(status_bar_.get());
    tab_ = std::make_unique<SoftwareSettingsWidget>();
    tab_->set_dialogs(dialogs_.seam());
}

void SettingsTabTest::make_old_log(const QString& name, const QDateTime& modified) {
    const QString path = log_dir() + "/" + name;
    write_file(path, "old\n");
    set_mtime(path, modified);
}

QStringList SettingsTabTest::files_in(const QString& dir) {
    return QDir(dir).entryList(QDir::Files, QDir::Name);
}

QString SettingsTabTest::current_log() { return loggers_handlers::FileLogger::instance()->current_path(); }

}  // namespace settings_tab_test
