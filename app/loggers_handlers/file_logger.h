#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include <QDateTime>
#include <QString>

#include <spdlog/sinks/base_sink.h>

namespace loggers_handlers {

// Writes records to dated log files in the log folder ("2025-01-31.log", then
// "2025-01-31.1.log", ... when that name is taken). A file gets a three-line header when it is
// created and is opened for records only when the first one arrives; every record is flushed.
// Before each record the handler compares the stored log folder with its own and, if the
// folder changed, continues in a new file there. Failures to create or write files go to
// standard error and never reach the code that logged; a failing write is also reported once
// at WARNING, a record is written whole or not at all, and writing resumes once it can.
class FileLogger : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Takes the log folder and the level from the settings store, subscribes the handlers to
    // it (subscribe_to_settings) and creates the first file.
    // If the stored folder cannot be used, the default log folder is used instead and the
    // problem is kept for the start-up report.
    FileLogger();
    ~FileLogger() override;

    // The first file handler on the root logger, or nullptr.
    static std::shared_ptr<FileLogger> instance();

    // Level by name ("DEBUG" ... "CRITICAL"); InvalidArgumentError for any other name.
    void setLevel(const std::string& name);
    // Closes the current file and continues in a new file in the given folder.
    void setLogPath(const QString& dir_path);
    // Checks a folder before it becomes the log folder by creating its new log file, which the
    // next switch to that folder then uses. The reason on failure; the current file stays.
    std::optional<std::string> prepareLogPath(const QString& dir_path);
    // Absolute path of the current log file; empty while there is none (its folder failed).
    QString current_path() const;

    // Deletes the log files in the folder whose last change is strictly earlier than the
    // cut-off; only names of the form "YYYY-MM-DD.log" or "YYYY-MM-DD.N.log", and never the
    // installed handler's current file.
    static void rotate_logs(std::int64_t hour_offset, std::int64_t day_offset, std::int64_t month_offset,
                            std::int64_t year_offset, const QString& folder);
    // The cut-off of a rotation at the moment `now`: hours and days are taken off as exact
    // durations, then the years, then the months, keeping day and time of day. When the target
    // month lacks that day (31 March back to February) the last day of the month is taken.
    // nullopt when the cut-off lies before year 1 or cannot be represented: no file is that old.
    static std::optional<QDateTime> rotation_cutoff(const QDateTime& now, std::int64_t hour_offset,
                                                    std::int64_t day_offset, std::int64_t month_offset,
                                                    std::int64_t year_offset);
    // "2025-01-31.log", "2025-01-31.7.log": the names this handler gives its files.
    static bool is_log_file_name(const QString& file_name);

    // The clock used for new file names, the header and rotation. Tests set a fixed one; an
    // empty function restores the local system time.
    static void set_clock(std::function<QDateTime()> clock);
    static QDateTime now();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    // Creates a new dated file with its header in the folder; the error text on failure.
    static std::optional<QString> create_log_file(const QString& dir, QString& error);
    // Closes the current file and starts a new one in the folder (the handler's lock is held).
    void start_new_file(const QString& dir);
    void close_file();
    bool write(std::string_view text);
    // A failure to open or write the file: standard error, and once per run of failures a
    // WARNING record for the operator, posted to the application's event loop (records cannot
    // be logged from inside the handler).
    void report_write_failure(const std::string& text);

    // Folder last asked for, absolute: compared with the stored folder before each record.
    QString target_dir_;
    std::FILE* file_ = nullptr;
    bool write_failed_ = false;
    // A folder checked by prepareLogPath and the file created there (absolute paths).
    std::optional<std::pair<QString, QString>> prepared_;

    // The current file's path is also read by rotation, outside the handler's lock.
    mutable std::mutex path_mutex_;
    QString current_path_;
};

}  // namespace loggers_handlers
