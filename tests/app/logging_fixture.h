#pragma once

#include <string>

#include <gtest/gtest.h>

#include <QDateTime>
#include <QString>
#include <QTemporaryDir>

// Every test starts with APPDATA pointing at a fresh temporary folder, no settings store, no
// handlers on the root, the root at DEBUG and the system clock; and leaves it that way.
class LoggingTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // "<APPDATA>/Vorlane Lumetra"
    QString config_dir() const;
    QString temp_path(const QString& name) const;

    static std::string read_file(const QString& path);
    static void write_file(const QString& path, const std::string& content);
    // Sets a file's last-modification time.
    static void set_mtime(const QString& path, const QDateTime& time);
    // Local date and time, e.g. local(2025, 3, 15, 10, 0).
    static QDateTime local(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

    QTemporaryDir appdata_;
};
