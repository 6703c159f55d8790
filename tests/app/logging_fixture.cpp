/*
 * Puts process-wide state (the APPDATA variable, the log handlers and root level, the settings
 * store, the file logger's clock) into a known condition around each test, and offers small file
 * and time helpers. SetUp() opens the root to debug records, while TearDown() sets it to warning
 * and also resets the laser. The file helpers report their own failures to the running test.
 */
#include "logging_fixture.h"

#include <QFile>

#include <vorlanelasers/log.h>

#include "support/backend.h"
#include "loggers_handlers/file_logger.h"
#include "settings/settings_manager.h"

void LoggingTest::SetUp() {
    ASSERT_TRUE(appdata_.isValid());
    qputenv("APPDATA", appdata_.path().toUtf8());
    vorlanelasers::log::clear_handlers();
    vorlanelasers::log::set_root_level(vorlanelasers::log::Level::debug);
    settings::SettingsManager::reset_for_tests();
    loggers_handlers::FileLogger::set_clock({});
}

void LoggingTest::TearDown() {
    // Runs while appdata_ still exists, so the root lets go of its handlers before the folder is
    // removed.
    vorlanelasers::log::clear_handlers();
    vorlanelasers::log::set_root_level(vorlanelasers::log::Level::warning);
    settings::SettingsManager::reset_for_tests();
    loggers_handlers::FileLogger::set_clock({});
    backend::reset_laser();
}

QString LoggingTest::config_dir() const { return appdata_.path() + "/Vorlane Lumetra"; }

QString LoggingTest::temp_path(const QString& name) const { return appdata_.path() + "/" + name; }

std::string LoggingTest::read_file(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded and the caller gets an empty string.
        ADD_FAILURE() << "cannot read " << path.toStdString();
        return {};
    }
    return file.readAll().toStdString();
}

void LoggingTest::write_file(const QString& path, const std::string& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    ASSERT_EQ(file.write(content.data(), static_cast<qint64>(content.size())), static_cast<qint64>(content.size()));
}

void LoggingTest::set_mtime(const QString& path, const QDateTime& time) {
    QFile file(path);
    // ReadWrite keeps the existing content, where WriteOnly alone would truncate it; a missing
    // file is created empty.
    ASSERT_TRUE(file.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime)) << path.toStdString();
}

QDateTime LoggingTest::local(int year, int month, int day, int hour, int minute, int second) {
    return QDateTime(QDate(year, month, day), QTime(hour, minute, second));
}
