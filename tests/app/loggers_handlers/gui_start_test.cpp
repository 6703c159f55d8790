// One real start of vorlane-gui (offscreen, a temporary APPDATA with a settings file and old log
// files): the rotation the settings ask for runs at start, seen from the outside.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

// The assertions only leave this helper: after a failure the calling test goes on, with the
// failure recorded.
void write_file(const QString& path, const QByteArray& content, const QDateTime& modified) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(content), content.size());
    // Written out first: a later flush would set the time again.
    ASSERT_TRUE(file.flush());
    ASSERT_TRUE(file.setFileTime(modified, QFileDevice::FileModificationTime)) << path.toStdString();
}

// A missing file and an empty one both give an empty string, so the test can poll for a log that
// does not exist yet.
QString read_file(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

TEST(GuiStart, RotationRunsAtStartWithTheStoredValues) {
    QTemporaryDir home;
    const QString config = home.path() + "/Vorlane Lumetra";
    const QString logs = config + "/logs";
    // Creates the parent config folder as well, which the settings file needs.
    ASSERT_TRUE(QDir().mkpath(logs));
    // Six months, not the default twelve: the stored values are the ones used.
    write_file(config + "/settings.toml",
               "[logging]\ndir = \"" + logs.toUtf8() +
                   "\"\n[logging.rotation]\nrotate_logs = true\nmonths = 6\n",
               QDateTime::currentDateTime());
    // Ages are relative to today and lie on both sides of the six-month cutoff: on 15 August the
    // cutoff is 15 February, and the two files get 15 January and 15 March. The dates in their
    // names play no part in this, so the modification time has to decide.
    const QDateTime now = QDateTime::currentDateTime();
    const QString old_log = logs + "/2020-01-05.log";
    const QString older_than_cutoff = logs + "/2024-02-01.3.log";
    const QString younger = logs + "/2024-03-01.log";
    const QString not_a_log = logs + "/notes.txt";
    write_file(old_log, "old\n", QDateTime(QDate(2020, 1, 5), QTime(12, 0)));
    write_file(older_than_cutoff, "older\n", now.addMonths(-7));
    write_file(younger, "younger\n", now.addMonths(-5));
    // As old as the first log, so only its name can keep it from being deleted.
    write_file(not_a_log, "notes\n", QDateTime(QDate(2020, 1, 5), QTime(12, 0)));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("APPDATA", home.path());
    // Both variables point into the temporary folder, which keeps the run away from the user's own
    // settings and logs.
    env.insert("HOME", home.path());
    QProcess gui;
    gui.setProcessEnvironment(env);
    // Sanitizer reports go to stderr; merging the channels brings them into the output searched at
    // the end.
    gui.setProcessChannelMode(QProcess::MergedChannels);
    gui.start(VL_GUI, {});
    ASSERT_TRUE(gui.waitForStarted(10000));

    // The start-up record follows the handler installation, which runs the rotation.
    const QString today = logs + "/" + QDate::currentDate().toString("yyyy-MM-dd") + ".log";
    // The loop keeps the last text it read, and the checks below use that copy rather than reading
    // the file again.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    QString log;
    while (!(log = read_file(today)).contains("Vorlane Laser Controller started") &&
           std::chrono::steady_clock::now() < deadline && gui.state() == QProcess::Running) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The GUI would otherwise keep running. Waiting for its end lets readAll() collect everything
    // it printed.
    gui.kill();
    gui.waitForFinished(10000);
    const std::string output = gui.readAll().toStdString();
    ASSERT_TRUE(log.contains("Vorlane Laser Controller started")) << log.toStdString() << output;

    EXPECT_FALSE(QFileInfo::exists(old_log));
    EXPECT_FALSE(QFileInfo::exists(older_than_cutoff));
    EXPECT_TRUE(QFileInfo::exists(younger));
    EXPECT_TRUE(QFileInfo::exists(not_a_log));
    // The log has the path with the platform's separators, while the paths here are built with
    // forward slashes.
    for (const QString& deleted : {old_log, older_than_cutoff}) {
        EXPECT_TRUE(log.contains(" - INFO - Deleting file: " + QDir::toNativeSeparators(deleted) +
                                 " based on log rotation settings."))
            << log.toStdString();
    }
    EXPECT_FALSE(log.contains("Deleting file: " + QDir::toNativeSeparators(younger))) << log.toStdString();
    // "runtime error" is the wording of an undefined-behaviour sanitizer report.
    EXPECT_EQ(output.find("runtime error"), std::string::npos) << output;
}

}  // namespace
