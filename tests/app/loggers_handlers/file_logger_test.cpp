/*
 * Runs FileLogger against real files: a test sets the folder in SettingsManager and the clock,
 * sends records, then reads the file back from disk. install() registers the handler so that the
 * VL_ macros reach it, and record_lines drops the header so that records can be compared alone.
 * The folder setting and the clock live outside the handler object, so the order in which a test
 * sets them, asks for the path and logs matters. The rotation tests check the cut-off dates and
 * the name filter without a folder, then rotate files with set modification times.
 */
#include <sys/resource.h>

#include <csignal>
#include <cstdint>
#include <optional>

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>

#include <spdlog/details/log_msg.h>

#include <vorlanelasers/log.h>

#include "capture_handler.h"
#include "loggers_handlers/file_logger.h"
#include "logging_fixture.h"
#include "settings/settings_manager.h"

using loggers_handlers::FileLogger;
using settings::SettingsManager;
using vorlanelasers::log::Level;

namespace {

// Third line of the header; with the title, the creation time and the empty line after it this
// makes the four lines that record_lines skips.
const std::string HEADER_RULE = "----------------------------BEGINNING OF LOG FILE--------------------------------";

// Builds a record with a chosen time, which the log macros cannot do. The log_msg only views the
// text, so the caller's string must outlive it.
spdlog::details::log_msg record_at(const QDateTime& time, spdlog::level::level_enum level, std::string_view text) {
    return spdlog::details::log_msg(spdlog::log_clock::time_point(std::chrono::milliseconds(time.toMSecsSinceEpoch())),
                                    spdlog::source_loc{"unit.cpp", 7, "work"}, "app.test", level, text);
}

// The lines of a log file after its four header lines, without their line ends.
std::vector<std::string> record_lines(const std::string& content) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    // A final line without a line end is kept, and a final line end adds no empty entry: "a\nb"
    // and "a\nb\n" both give two lines.
    while (start < content.size()) {
        const auto end = content.find('\n', start);
        // Without another line end, end is npos and the count is huge; substr cuts it to the rest
        // of the string.
        lines.push_back(content.substr(start, end - start));
        start = end == std::string::npos ? content.size() : end + 1;
    }
    // A file shorter than its header has no records; begin() + 4 would point past the end.
    if (lines.size() < 4) return {};
    return {lines.begin() + 4, lines.end()};
}

class FileLoggerTest : public LoggingTest {
protected:
    QString log_dir() const { return QString::fromStdString(SettingsManager::get({"logging", "dir"}).as_string()); }
    // Registers a new handler and also returns it, so a test can log through the macros and still
    // ask this handler for its path and level.
    std::shared_ptr<FileLogger> install() {
        auto handler = std::make_shared<FileLogger>();
        vorlanelasers::log::add_handler(handler);
        return handler;
    }
    std::shared_ptr<spdlog::logger> logger_ = vorlanelasers::log::get_logger("app.test");
};

TEST_F(FileLoggerTest, EachStartTakesTheFirstFreeNameOfTheDay) {
    FileLogger::set_clock([] { return local(2025, 1, 31, 14, 5, 7); });
    std::vector<QString> names;
    // Each FileLogger is a temporary that is gone before the next one starts, so only the files
    // left on disk can make a name count as taken.
    for (int start = 0; start < 3; ++start) names.push_back(QFileInfo(FileLogger().current_path()).fileName());
    EXPECT_EQ(names, (std::vector<QString>{"2025-01-31.log", "2025-01-31.1.log", "2025-01-31.2.log"}));

    // The removed name leaves a gap that the next start fills; after that .1 and .2 both exist, so
    // the following start gets .3.
    ASSERT_TRUE(QFile::remove(log_dir() + "/2025-01-31.1.log"));
    EXPECT_EQ(QFileInfo(FileLogger().current_path()).fileName(), "2025-01-31.1.log");
    EXPECT_EQ(QFileInfo(FileLogger().current_path()).fileName(), "2025-01-31.3.log");
}

TEST_F(FileLoggerTest, ANewFileHoldsTheHeaderAndAnEmptyLineBeforeAnyRecord) {
    // The clock is fixed before the handler exists, because the creation time goes into the
    // header.
    FileLogger::set_clock([] { return local(2025, 1, 31, 14, 5, 7); });
    auto handler = install();
    const QString path = handler->current_path();
    EXPECT_TRUE(QFileInfo(path).isAbsolute());
    EXPECT_EQ(QFileInfo(path).absolutePath(), QFileInfo(log_dir()).absoluteFilePath()) << "created with its folder";
    const std::string header = "Vorlane Log File\nLog file created on 2025-01-31 14:05:07\n" + HEADER_RULE + "\n\n";
    // Compares the whole file, so the header must be on disk already and nothing may follow its
    // empty line.
    EXPECT_EQ(read_file(path), header);

    VL_INFO(logger_, "first record");
    const std::string content = read_file(path);
    EXPECT_EQ(content.substr(0, header.size()), header);
    // Compares just the end, since the time before it comes from outside the test. The header is
    // longer than the expected ending, so the subtraction cannot wrap.
    EXPECT_EQ(content.substr(content.size() - std::string(" - INFO - first record\n").size()), " - INFO - first record\n");
}

TEST_F(FileLoggerTest, RecordLinesCarryTimeOnTheTwelveHourClockLevelAndMessage) {
    struct Case {
        QDateTime time;
        spdlog::level::level_enum level;
        std::string text;
        std::string line;
    };
    // The hours cover both ends of the twelve-hour clock: 00:05 is 12:05 AM and 12:00 is 12:00 PM.
    // The last text checks that non-ASCII characters arrive unchanged.
    const std::vector<Case> cases = {
        {local(2025, 1, 31, 14, 5, 7), spdlog::level::info, "tuned", "2025/01/31 02:05:07 PM - INFO - tuned"},
        {local(2025, 1, 31, 0, 5, 0), spdlog::level::debug, "W SYST:STAT?", "2025/01/31 12:05:00 AM - DEBUG - W SYST:STAT?"},
        {local(2025, 2, 1, 12, 0, 0), spdlog::level::warn, "noon", "2025/02/01 12:00:00 PM - WARNING - noon"},
        {local(2025, 12, 9, 23, 59, 59), spdlog::level::err, "late", "2025/12/09 11:59:59 PM - ERROR - late"},
        {local(2025, 3, 4, 9, 0, 1), spdlog::level::critical, "Gerät", "2025/03/04 09:00:01 AM - CRITICAL - Gerät"},
    };
    auto handler = install();
    handler->setLevel("DEBUG");
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        // Goes straight to the handler, past the logger, to keep the time of the case.
        handler->log(record_at(c.time, c.level, c.text));
        expected.push_back(c.line);
    }
    EXPECT_EQ(record_lines(read_file(handler->current_path())), expected);
}

TEST_F(FileLoggerTest, LevelsFilterAndUnknownNamesAreRejected) {
    auto handler = install();
    handler->setLevel("WARNING");
    VL_INFO(logger_, "below");
    VL_WARNING(logger_, "at");
    const auto lines = record_lines(read_file(handler->current_path()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find(" - WARNING - at"), std::string::npos);
    // Level names are matched by case, so "info" is refused just like an unknown or an empty name.
    for (const char* bad : {"VERBOSE", "info", ""}) EXPECT_THROW(handler->setLevel(bad), vorlanelasers::InvalidArgumentError);
    // A refused name must leave the level set before it in force.
    EXPECT_EQ(handler->level(), spdlog::level::warn);
}

TEST_F(FileLoggerTest, AChangedFolderSettingMovesTheNextRecordIntoANewFile) {
    auto handler = install();
    handler->setLevel("WARNING");
    const QString first_file = handler->current_path();
    VL_WARNING(logger_, "before");

    // Loading settings does not call the handler: it notices the folder with the next record.
    const QString other = temp_path("other logs");
    write_file(temp_path("moved.toml"), "[logging]\ndir = \"" + other.toStdString() + "\"\n");
    SettingsManager::load_settings(temp_path("moved.toml"));
    // Moving to another folder must not reset the level: this record would show up in the second
    // file if it did.
    VL_INFO(logger_, "dropped by the kept level");
    VL_WARNING(logger_, "after");

    // Asked for only after a record has been accepted, since that record is what makes the handler
    // change folders.
    const QString second_file = handler->current_path();
    EXPECT_EQ(QFileInfo(second_file).absolutePath(), QFileInfo(other).absoluteFilePath());
    const std::string second = read_file(second_file);
    EXPECT_EQ(second.find("Vorlane Log File\n"), 0u);
    const auto second_lines = record_lines(second);
    ASSERT_EQ(second_lines.size(), 1u) << second;
    EXPECT_NE(second_lines[0].find(" - WARNING - after"), std::string::npos);
    // The old file keeps its one record, so nothing was copied across or written to both files.
    const auto first_lines = record_lines(read_file(first_file));
    ASSERT_EQ(first_lines.size(), 1u);
    EXPECT_NE(first_lines[0].find(" - WARNING - before"), std::string::npos);
}

TEST_F(FileLoggerTest, SetLogPathStartsAFileWithHeaderAtOnce) {
    auto handler = install();
    const QString folder = temp_path("direct");
    SettingsManager::set({"logging", "dir"}, folder.toStdString());  // the handler follows the store
    handler->setLogPath(folder);
    const QString first = handler->current_path();
    EXPECT_EQ(QFileInfo(first).absolutePath(), QFileInfo(folder).absoluteFilePath());
    EXPECT_NE(read_file(first).find(HEADER_RULE), std::string::npos);
    // Setting a path starts a file even when the folder is unchanged, so the name used so far is
    // taken and the next free one is chosen.
    handler->setLogPath(folder);
    EXPECT_NE(handler->current_path(), first) << "even the same folder gets a new file";
}

TEST_F(FileLoggerTest, AnUnusableFolderIsReportedOnStandardErrorAndNeverReachesTheCaller) {
    auto handler = install();
    // A plain file stands where a parent folder is needed, so creating the folder fails whatever
    // rights the user running the test has.
    write_file(temp_path("plain_file"), "x");
    const QString bad = temp_path("plain_file/logs");

    testing::internal::CaptureStderr();
    SettingsManager::set({"logging", "dir"}, bad.toStdString());
    EXPECT_NO_THROW(VL_ERROR(logger_, "goes nowhere"));
    EXPECT_NO_THROW(VL_ERROR(logger_, "still nowhere"));
    const std::string errors = testing::internal::GetCapturedStderr();
    // An empty path is how the handler says that it has no file open.
    EXPECT_EQ(handler->current_path(), QString());
    EXPECT_NE(errors.find("Could not create the log folder"), std::string::npos) << errors;
    // The first and the last match are at the same place, so the message occurs once although two
    // records were logged.
    EXPECT_EQ(errors.find("Could not create the log folder"), errors.rfind("Could not create the log folder"))
        << "the same folder is not tried again for every record:\n"
        << errors;

    // A different folder setting makes the handler try again, so one bad setting does not stop
    // logging for the rest of the run.
    const QString good = temp_path("good");
    SettingsManager::set({"logging", "dir"}, good.toStdString());
    VL_ERROR(logger_, "back");
    EXPECT_NE(read_file(handler->current_path()).find(" - ERROR - back"), std::string::npos);
}

TEST_F(FileLoggerTest, AFailedWriteIsReportedOnceAndNeverReachesTheCaller) {
    auto handler = install();
    // The padding takes the file past 2000 bytes. The size limit below holds for the whole
    // process, including the temporary file in which the test library captures standard error, and
    // this leaves room there for the messages.
    VL_INFO(logger_, "opens the file {}", std::string(2000, '.'));
    const auto size = QFileInfo(handler->current_path()).size();

    // By default this signal ends the process when a write passes the limit; ignored, the write
    // fails with an error the handler can report.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit full = old_limit;
    // The limit equals the present size, so the next byte cannot be written. Only the soft limit
    // is lowered, because an unprivileged process may raise that again.
    full.rlim_cur = static_cast<rlim_t>(size);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(VL_INFO(logger_, "disk full"));
    EXPECT_NO_THROW(VL_INFO(logger_, "still full"));
    const std::string errors = testing::internal::GetCapturedStderr();
    // The limit is lifted before the results are checked, so that a failed check cannot leave it
    // on for later tests.
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    std::signal(SIGXFSZ, SIG_DFL);

    EXPECT_NE(errors.find("Could not write to the log file"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Could not write"), errors.rfind("Could not write")) << errors;
    // The same handler must write again once there is room, without being installed anew.
    VL_INFO(logger_, "space again");
    EXPECT_NE(read_file(handler->current_path()).find(" - INFO - space again"), std::string::npos);
}

// --- Rotation

TEST(RotationCutoff, HoursAndDaysThenYearsThenMonths) {
    struct Case {
        const char* name;
        QDateTime now;
        std::int64_t hours, days, months, years;
        std::optional<QDateTime> cutoff;
    };
    const auto at = [](int y, int mo, int d, int h = 0, int mi = 0) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); };
    // Hours and days come off first, then years and months. In "example", two days before 15 March
    // 2025 is 13 March, a year earlier is 13 March 2024, and 14 months before that is 13 January
    // 2023. Years and months count as one step: 29 February 2024 less 13 months is 29 January
    // 2023, whereas stopping at 28 February 2023 on the way would give the 28th. A day the target
    // month lacks becomes its last day.
    const std::vector<Case> cases = {
        {"example", at(2025, 3, 15, 10), 0, 2, 14, 1, at(2023, 1, 13, 10)},
        {"the default is one year", at(2025, 3, 15, 10, 30), 0, 0, 12, 0, at(2024, 3, 15, 10, 30)},
        {"hours cross midnight", at(2025, 3, 1, 1), 2, 0, 0, 0, at(2025, 2, 28, 23)},
        {"months cross the year", at(2025, 2, 10), 0, 0, 3, 0, at(2024, 11, 10)},
        {"zero months take nothing off", at(2025, 2, 10), 0, 0, 0, 0, at(2025, 2, 10)},
        {"31 March back to February", at(2025, 3, 31, 8), 0, 0, 1, 0, at(2025, 2, 28, 8)},
        {"31 March back to a leap February", at(2024, 3, 31, 8), 0, 0, 1, 0, at(2024, 2, 29, 8)},
        {"29 February back a year", at(2024, 2, 29, 12), 0, 0, 0, 1, at(2023, 2, 28, 12)},
        {"the day is kept through a short month in between", at(2024, 2, 29, 12), 0, 0, 1, 1, at(2023, 1, 29, 12)},
        {"older than year 1", at(2025, 3, 15), 0, 0, 0, 2025, std::nullopt},
        {"beyond representable hours", at(2025, 3, 15), std::int64_t{1} << 62, 0, 0, 0, std::nullopt},
        // Stored offsets are any 64-bit numbers: the extremes give no cut-off and no overflow.
        {"largest hours", at(2025, 3, 15), INT64_MAX, 0, 0, 0, std::nullopt},
        {"smallest hours", at(2025, 3, 15), INT64_MIN, 0, 0, 0, std::nullopt},
        {"hours and days that overflow together", at(2025, 3, 15), INT64_MAX / 3600, INT64_MAX / 86400, 0, 0,
         std::nullopt},
        {"largest days", at(2025, 3, 15), 0, INT64_MAX, 0, 0, std::nullopt},
        {"largest months", at(2025, 3, 15), 0, 0, INT64_MAX, 0, std::nullopt},
        {"smallest years", at(2025, 3, 15), 0, 0, 0, INT64_MIN, std::nullopt},
        {"largest years", at(2025, 3, 15), 0, 0, 0, INT64_MAX, std::nullopt},
        {"negative years move the cut-off ahead", at(2025, 3, 15), 0, 0, 0, -1, at(2026, 3, 15)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cutoff = FileLogger::rotation_cutoff(c.now, c.hours, c.days, c.months, c.years);
        // Ends the test on a mismatch, so neither optional is read below while empty.
        ASSERT_EQ(cutoff.has_value(), c.cutoff.has_value());
        if (cutoff) {
            EXPECT_EQ(cutoff->toString(Qt::ISODate), c.cutoff->toString(Qt::ISODate));
        }
    }
}

TEST(LogFileNames, OnlyTheHandlersOwnNamingForm) {
    for (const char* name : {"2025-01-31.log", "2025-01-31.1.log", "2025-01-31.12.log", "2024-02-29.log"}) {
        EXPECT_TRUE(FileLogger::is_log_file_name(name)) << name;
    }
    // The date must exist in the calendar, with two-digit month and day, a counter must be a
    // number, and nothing may stand before or after the form.
    for (const char* name : {"2025-01-31.txt", "2025-01-31.log.bak", "app.log", "2025-13-01.log", "2025-02-30.log",
                             "2025-1-31.log", "2025-01-31..log", "2025-01-31.x.log", "x2025-01-31.log", ".log"}) {
        EXPECT_FALSE(FileLogger::is_log_file_name(name)) << name;
    }
}

TEST_F(FileLoggerTest, RotationDeletesOnlyLogFilesStrictlyOlderThanTheCutoff) {
    auto handler = install();
    const QDateTime now = local(2025, 3, 15, 10, 0);
    // Worked out by hand from now with the offsets passed to rotate_logs below: 2 days, 1 year and
    // 14 months.
    const QDateTime cutoff = local(2023, 1, 13, 10, 0);
    // rotate_logs takes no time argument, so the present time has to come from this clock.
    FileLogger::set_clock([now] { return now; });
    const QString folder = temp_path("rotated");
    ASSERT_TRUE(QDir().mkpath(folder + "/2020-01-01.log"));  // a folder with a log file's name

    struct File {
        QString name;
        QDateTime mtime;
        bool deleted;
    };
    // Age is the modification time, not the date in the name: the two 2023-01-13 files differ by
    // one second and only the older one goes. The other old files stay because their names do not
    // fit the form.
    const std::vector<File> files = {
        {"2022-12-01.log", local(2022, 12, 1), true},
        {"2023-01-13.1.log", cutoff.addSecs(-1), true},
        {"2023-01-13.log", cutoff, false},  // exactly as old as the cut-off
        {"2024-06-01.log", local(2024, 6, 1), false},
        {"notes.txt", local(2020, 1, 1), false},
        {"2020-01-01.log.bak", local(2020, 1, 1), false},
        {"vorlane.log", local(2020, 1, 1), false},
        {"2020-13-01.log", local(2020, 1, 1), false},
    };
    for (const auto& f : files) {
        write_file(folder + "/" + f.name, "x");
        // Set after writing, because writing gives the file a new modification time.
        set_mtime(folder + "/" + f.name, f.mtime);
    }
    // The handler's own file is never deleted, however old.
    SettingsManager::set({"logging", "dir"}, folder.toStdString());
    const QString current = handler->current_path();
    set_mtime(current, local(2019, 1, 1));

    vltest::ScopedCapture capture;
    FileLogger::rotate_logs(0, 2, 14, 1, folder);

    std::vector<std::string> expected_messages;
    for (const auto& f : files) {
        EXPECT_EQ(QFileInfo::exists(folder + "/" + f.name), !f.deleted) << f.name.toStdString();
        if (f.deleted) {
            expected_messages.push_back("Deleting file: " + QDir::toNativeSeparators(folder + "/" + f.name).toStdString() +
                                        " based on log rotation settings.");
        }
    }
    EXPECT_TRUE(QFileInfo::exists(current));
    EXPECT_TRUE(QFileInfo(folder + "/2020-01-01.log").isDir());
    auto messages = capture->messages(Level::info);
    // Both lists are sorted because the order of deletion is not part of the check; equality still
    // shows that no kept file was announced.
    std::sort(messages.begin(), messages.end());
    std::sort(expected_messages.begin(), expected_messages.end());
    EXPECT_EQ(messages, expected_messages);
}

TEST_F(FileLoggerTest, RotationOfAMissingFolderLogsAnErrorAndDeletesNothing) {
    vltest::ScopedCapture capture;
    const QString missing = temp_path("missing");
    EXPECT_NO_THROW(FileLogger::rotate_logs(0, 0, 12, 0, missing));
    // Comparing the whole list also proves that the missing folder is reported just once.
    EXPECT_EQ(capture->messages(Level::error), std::vector<std::string>{"Folder '" + missing.toStdString() + "' does not exist."});
}

}  // namespace
