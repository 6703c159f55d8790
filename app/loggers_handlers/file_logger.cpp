/*
 * Appends log records to dated files and deletes old ones by age. A record enters through
 * sink_it_, which starts a new file if the stored folder differs from target_dir_, then formats
 * the line and hands it to write, which opens the file on demand. create_log_file only claims a
 * name and writes the header, so a path exists before the record handle does. While logging, the
 * sink's mutex_ covers the handle, target_dir_ and prepared_; path_mutex_ covers current_path_
 * alone and is taken second where both are needed.
 */
#include "loggers_handlers/file_logger.h"

#include <cerrno>
#include <limits>
#include <system_error>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fmt/format.h>

#include <vorlanelasers/exceptions/errors.h>
#include <vorlanelasers/log.h>

#include "loggers_handlers/record_format.h"
#include "loggers_handlers/settings_subscriptions.h"
#include "settings/settings_manager.h"

namespace loggers_handlers {

namespace {

auto logger() {
    static auto l = vorlanelasers::log::get_logger("app.loggers_handlers.file_logger");
    return l;
}

constexpr std::string_view ORGANISATION_NAME = "Vorlane";
constexpr std::string_view BEGINNING_LINE =
    "----------------------------BEGINNING OF LOG FILE--------------------------------";

// The mutex and the clock are function-local statics, so they are constructed on first use and
// work even when called during static initialisation.
std::mutex& clock_mutex() {
    static std::mutex m;
    return m;
}
std::function<QDateTime()>& clock_function() {
    static std::function<QDateTime()> f;
    return f;
}

// Gives a folder one spelling (absolute, forward slashes, no ".." parts), because same_folder
// compares plain text. A relative folder is resolved against the current working directory.
QString absolute_folder(const QString& dir) {
    return QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(dir)).absoluteFilePath());
}

// Folders compare as the platform compares paths: letter case counts except on Windows.
bool same_folder(const QString& a, const QString& b) {
#ifdef _WIN32
    return a.compare(b, Qt::CaseInsensitive) == 0;
#else
    return a == b;
#endif
}

std::string errno_text(int error) { return std::error_code(error, std::generic_category()).message(); }

std::string native(const QString& path) { return QDir::toNativeSeparators(path).toStdString(); }

// Opens a file by its full name, also where the C library takes names in a local code page
// (Windows: the wide-character call takes any name).
std::FILE* open_file(const QString& path, const char* mode) {
#ifdef _WIN32
    return ::_wfopen(path.toStdWString().c_str(), QString::fromLatin1(mode).toStdWString().c_str());
#else
    return std::fopen(QFile::encodeName(path).constData(), mode);
#endif
}

// Cuts the file back to `size` bytes.
void truncate_file(std::FILE* file, long size) {
#ifdef _WIN32
    [[maybe_unused]] const auto result = ::_chsize_s(::_fileno(file), size);
#else
    [[maybe_unused]] const int result = ::ftruncate(::fileno(file), static_cast<off_t>(size));
#endif
}

// 64-bit arithmetic that reports overflow instead of wrapping: true when the result does not
// fit (out is then left alone).
constexpr std::int64_t INT64_MAX_VALUE = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t INT64_MIN_VALUE = std::numeric_limits<std::int64_t>::min();

bool add_overflows(std::int64_t a, std::int64_t b, std::int64_t& out) {
    // The limit is moved to the other side so that the test itself cannot overflow: for b = 2 the
    // sum fits only while a is at most the maximum minus 2.
    if ((b > 0 && a > INT64_MAX_VALUE - b) || (b < 0 && a < INT64_MIN_VALUE - b)) return true;
    out = a + b;
    return false;
}

bool sub_overflows(std::int64_t a, std::int64_t b, std::int64_t& out) {
    // Same idea with the signs turned: subtracting a negative b can only pass the maximum, and
    // subtracting a positive b only the minimum.
    if ((b < 0 && a > INT64_MAX_VALUE + b) || (b > 0 && a < INT64_MIN_VALUE + b)) return true;
    out = a - b;
    return false;
}

// `factor` is a positive constant (seconds per hour, months per year).
bool mul_overflows(std::int64_t a, std::int64_t factor, std::int64_t& out) {
    // Division rounds toward zero, so each quotient is the last value of a whose product still
    // fits.
    if (a > INT64_MAX_VALUE / factor || a < INT64_MIN_VALUE / factor) return true;
    out = a * factor;
    return false;
}

}  // namespace

FileLogger::FileLogger() {
    subscribe_to_settings();
    set_level(stored_level("log_file", "log file"));

    QString stored;
    try {
        stored = QString::fromStdString(settings::SettingsManager::get({"logging", "dir"}).as_string());
    } catch (const std::exception& e) {
        stored = settings::SettingsManager::default_log_dir();
        settings::SettingsManager::note_startup_problem(
            fmt::format("The log folder setting could not be read ({}); using '{}'.", e.what(), native(stored)));
    }

    // Set before the first attempt and left alone when the fallback folder is used: sink_it_
    // compares it with the stored folder, so a fallback path recorded here would look like a
    // changed setting at the next record.
    target_dir_ = absolute_folder(stored);
    QString error;
    auto path = create_log_file(stored, error);
    if (!path) {
        report_handler_failure(error.toStdString());
        // Keep the stored folder as the target, so that records do not retry it one by one:
        // only a change of the setting makes the handler try a folder again.
        const QString fallback = settings::SettingsManager::default_log_dir();
        QString fallback_error;
        // If the default folder is the one that just failed, it is not tried twice; fallback_error
        // then stays empty and no second failure is printed.
        if (!same_folder(absolute_folder(fallback), target_dir_)) path = create_log_file(fallback, fallback_error);
        if (path) {
            settings::SettingsManager::note_startup_problem(
                fmt::format("{}; log files are written to '{}' instead.", error.toStdString(), native(fallback)));
        } else {
            if (!fallback_error.isEmpty()) report_handler_failure(fallback_error.toStdString());
            settings::SettingsManager::note_startup_problem(
                fmt::format("{}; no log file is written.", error.toStdString()));
        }
    }
    std::lock_guard lock(path_mutex_);
    // An empty path marks "no log file"; sink_it_ then drops records until a folder change starts
    // a new file.
    current_path_ = path.value_or(QString());
}

FileLogger::~FileLogger() { close_file(); }

std::shared_ptr<FileLogger> FileLogger::instance() { return vorlanelasers::log::find_handler<FileLogger>(); }

void FileLogger::setLevel(const std::string& name) { set_level(level_from_name(name)); }

void FileLogger::setLogPath(const QString& dir_path) {
    // This is the lock base_sink holds around sink_it_, and it is not recursive: calling this from
    // inside the sink would deadlock.
    std::lock_guard lock(mutex_);
    start_new_file(dir_path);
}

QString FileLogger::current_path() const {
    std::lock_guard lock(path_mutex_);
    return current_path_;
}

void FileLogger::set_clock(std::function<QDateTime()> clock) {
    std::lock_guard lock(clock_mutex());
    clock_function() = std::move(clock);
}

QDateTime FileLogger::now() {
    std::lock_guard lock(clock_mutex());
    // The clock runs while its mutex is held, so a replacement clock must not call now() or
    // set_clock() itself.
    return clock_function() ? clock_function()() : QDateTime::currentDateTime();
}

std::optional<QString> FileLogger::create_log_file(const QString& dir, QString& error) {
    // mkpath also succeeds when the folder already exists, so only a folder that cannot be made
    // ends here.
    if (!QDir().mkpath(QDir::fromNativeSeparators(dir))) {
        error = QString("Could not create the log folder '%1'").arg(QDir::toNativeSeparators(dir));
        return std::nullopt;
    }
    // Read once, so that the file name and the header agree even when midnight passes in between.
    const QDateTime created = now();
    const QString date = created.date().toString("yyyy-MM-dd");
    const QDir folder(absolute_folder(dir));

    std::string header;
    header.append(ORGANISATION_NAME).append(" Log File").append(LINE_END);
    header.append("Log file created on ")
        .append(created.toString("yyyy-MM-dd HH:mm:ss").toStdString())
        .append(LINE_END);
    header.append(BEGINNING_LINE).append(LINE_END);
    header.append(LINE_END);

    // The first free name: exclusive creation, so two programs starting together never share one.
    for (long long number = 0;; ++number) {
        // On 31 January 2025 the names tried are 2025-01-31.log, 2025-01-31.1.log,
        // 2025-01-31.2.log and so on.
        const QString name = number == 0 ? date + ".log" : QString("%1.%2.log").arg(date).arg(number);
        const QString path = QDir::toNativeSeparators(folder.filePath(name));
        // The "x" makes the open fail when the name exists instead of emptying that file; "b"
        // keeps line ends exactly as written.
        std::FILE* file = open_file(path, "wbx");
        if (file == nullptr) {
            // Only a taken name moves on to the next number. Another error, such as a missing
            // permission, would repeat for every number and the loop would never end.
            if (errno == EEXIST) continue;
            error = QString("Could not create the log file '%1': %2")
                        .arg(path, QString::fromStdString(errno_text(errno)));
            return std::nullopt;
        }
        const bool written = std::fwrite(header.data(), 1, header.size(), file) == header.size();
        // Closing is checked too, since buffered header bytes may reach the disk only here and a
        // full disk would otherwise go unnoticed. The file is closed even after a short write.
        const bool closed = std::fclose(file) == 0;
        if (!written || !closed) {
            error = QString("Could not write the header of the log file '%1'").arg(path);
            return std::nullopt;
        }
        return path;
    }
}

void FileLogger::close_file() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

std::optional<std::string> FileLogger::prepareLogPath(const QString& dir_path) {
    std::lock_guard lock(mutex_);
    QString error;
    const auto path = create_log_file(dir_path, error);
    if (!path) return error.toStdString();
    // Holds one pair only: preparing another folder replaces the earlier entry. start_new_file
    // takes the path from here, so the switch does not create a second file.
    prepared_.emplace(absolute_folder(dir_path), *path);
    return std::nullopt;
}

void FileLogger::start_new_file(const QString& dir) {
    // The old handle must go first: write reuses file_ whenever it is not null, so records would
    // otherwise continue in the old file. The caller holds mutex_.
    close_file();
    write_failed_ = false;
    // Stored even if creation fails below, so that the following records see an unchanged folder
    // and do not each retry it.
    target_dir_ = absolute_folder(dir);
    QString error;
    std::optional<QString> path;
    if (prepared_ && same_folder(prepared_->first, target_dir_)) path = prepared_->second;
    else path = create_log_file(dir, error);
    // Dropped whether it matched or not, so a prepared file serves at most the next switch and is
    // not picked up again by a later return to that folder.
    prepared_.reset();
    if (!path) report_handler_failure(error.toStdString());
    std::lock_guard lock(path_mutex_);
    current_path_ = path.value_or(QString());
}

// Expects mutex_ to be held and a current path that is not empty. Returns false when the record
// was not written; file_ is then null, so the next record opens the file again.
bool FileLogger::write(std::string_view text) {
    const QString path = current_path();
    if (file_ == nullptr) {
        file_ = open_file(path, "ab");
        if (file_ == nullptr) {
            if (!write_failed_) {
                report_write_failure(
                    fmt::format("Could not open the log file '{}': {}", native(path), errno_text(errno)));
            }
            write_failed_ = true;
            return false;
        }
        // Unbuffered: every record reaches the file at once, and a failed write leaves no
        // half record waiting in a buffer.
        std::setvbuf(file_, nullptr, _IONBF, 0);
    }
    const long start = std::ftell(file_);
    if (std::fwrite(text.data(), 1, text.size(), file_) != text.size()) {
        // Saved at once, because truncating and closing may overwrite errno before the message is
        // built.
        const int error = errno;
        // A part of the record may have reached the file: cut it off, so that the file holds
        // whole records only; the file is opened afresh for the next record.
        if (start >= 0) truncate_file(file_, start);
        close_file();
        // Reported once per run of failures (a full disk fails every record).
        if (!write_failed_) {
            report_write_failure(fmt::format("Could not write to the log file '{}': {}", native(path), errno_text(error)));
        }
        write_failed_ = true;
        return false;
    }
    // Ends the run of failures, so a later one is reported again.
    write_failed_ = false;
    return true;
}

void FileLogger::report_write_failure(const std::string& text) {
    report_handler_failure(text);
    if (QCoreApplication* app = QCoreApplication::instance()) {
        // Queued even on the application's own thread: logging directly would come back into this
        // sink while mutex_ is held. The text is captured by copy because it is used after this
        // call returns. Without an application object, only standard error gets the message.
        QMetaObject::invokeMethod(app, [text] { VL_WARNING(logger(), "{}", text); }, Qt::QueuedConnection);
    }
}

void FileLogger::sink_it_(const spdlog::details::log_msg& msg) {
    try {
        const QString stored =
            absolute_folder(QString::fromStdString(settings::SettingsManager::get({"logging", "dir"}).as_string()));
        // The lock is already held here, so this calls start_new_file and not setLogPath, which
        // would lock again. If reading the setting throws, the record still goes to the current
        // file.
        if (!same_folder(stored, target_dir_)) start_new_file(stored);
    } catch (const std::exception& e) {
        report_handler_failure(fmt::format("The log folder setting could not be read: {}", e.what()));
    }
    if (current_path().isEmpty()) return;

    std::string line = format_record_time(msg.time);
    line.append(" - ").append(vorlanelasers::log::level_name(msg.level)).append(" - ");
    line.append(msg.payload.data(), msg.payload.size());
    line.append(LINE_END);
    // The result is not needed: write has already reported a failure, and nothing may be thrown or
    // logged back to the caller for it.
    write(line);
}

void FileLogger::flush_() {
    if (file_ != nullptr) std::fflush(file_);
}

bool FileLogger::is_log_file_name(const QString& file_name) {
    // 14 is the shortest valid name: ten characters of date plus four of ".log".
    if (!file_name.endsWith(".log") || file_name.size() < 14) return false;
    const QString date = file_name.left(10);
    // Parsing checks the calendar as well as the pattern, so 2025-02-30.log is refused.
    if (!QDate::fromString(date, "yyyy-MM-dd").isValid()) return false;
    const QString rest = file_name.mid(10, file_name.size() - 14);  // between the date and ".log"
    if (rest.isEmpty()) return true;
    // For 2025-01-31.7.log the rest is ".7". A lone dot, as in 2025-01-31..log, has no number and
    // is refused.
    if (rest.size() < 2 || rest[0] != '.') return false;
    for (qsizetype i = 1; i < rest.size(); ++i) {
        if (rest[i] < '0' || rest[i] > '9') return false;
    }
    return true;
}

std::optional<QDateTime> FileLogger::rotation_cutoff(const QDateTime& now, std::int64_t hour_offset,
                                                     std::int64_t day_offset, std::int64_t month_offset,
                                                     std::int64_t year_offset) {
    std::int64_t hour_seconds = 0;
    std::int64_t day_seconds = 0;
    std::int64_t seconds = 0;
    // Positive offsets go back in time: 24 hours and 1 day give 86400 + 86400 = 172800 seconds.
    // The smallest 64-bit value is refused because it cannot be negated below.
    if (mul_overflows(hour_offset, 3600, hour_seconds) || mul_overflows(day_offset, 86400, day_seconds) ||
        add_overflows(hour_seconds, day_seconds, seconds) || seconds == INT64_MIN_VALUE) {
        return std::nullopt;
    }
    const QDateTime shifted = now.addSecs(-seconds);
    if (!shifted.isValid()) return std::nullopt;

    std::int64_t year = 0;
    if (sub_overflows(shifted.date().year(), year_offset, year)) return std::nullopt;
    std::int64_t month = shifted.date().month();
    if (month_offset > 0) {
        // month - offset, adding 12 and taking a year off while the month is not above 0.
        std::int64_t months_from_year_zero = 0;
        std::int64_t month_shift = 0;
        // Year and month become one count of months, with January as 0. For 31 March 2025 less one
        // month: 2025 * 12 + (2 - 1) = 24301, which gives year 2025 and month 24301 - 24300 + 1 =
        // 2. For January less one month the count is 24299, which gives December 2024.
        if (sub_overflows(month - 1, month_offset, month_shift) || mul_overflows(year, 12, months_from_year_zero) ||
            add_overflows(months_from_year_zero, month_shift, months_from_year_zero) ||
            months_from_year_zero == INT64_MIN_VALUE) {
            return std::nullopt;
        }
        // Plain division rounds toward zero, so negative counts are rounded down by hand to keep
        // the month within 1 to 12: a count of -1 gives year -1 and month 12, not year 0 and month
        // 0.
        year = months_from_year_zero >= 0 ? months_from_year_zero / 12 : -((-months_from_year_zero + 11) / 12);
        month = months_from_year_zero - year * 12 + 1;
    }
    if (year < 1) return std::nullopt;
    // Must come before the casts below, which would cut a larger year to some unrelated int.
    if (year > std::numeric_limits<int>::max()) return std::nullopt;

    const int days_in_month = QDate(static_cast<int>(year), static_cast<int>(month), 1).daysInMonth();
    // Clamps the day to the target month: 31 March 2025 less one month has 28 days to fit, so it
    // becomes 28 February. A year QDate cannot hold yields 0 days, and the validity check below
    // turns that into nullopt.
    const int day = std::min(shifted.date().day(), days_in_month);
    const QDate date(static_cast<int>(year), static_cast<int>(month), day);
    QDateTime cutoff(date, shifted.time());
    if (!date.isValid() || !cutoff.isValid()) return std::nullopt;
    return cutoff;
}

// Logs through the installed handlers, so it must not be called while the file handler's mutex_ is
// held.
void FileLogger::rotate_logs(std::int64_t hour_offset, std::int64_t day_offset, std::int64_t month_offset,
                             std::int64_t year_offset, const QString& folder) {
    const auto cutoff = rotation_cutoff(now(), hour_offset, day_offset, month_offset, year_offset);
    // Tested before the cut-off, so a missing folder is reported even when no file could be old
    // enough to delete.
    if (!QFileInfo(QDir::fromNativeSeparators(folder)).isDir()) {
        VL_ERROR(logger(), "Folder '{}' does not exist.", folder.toStdString());
        return;
    }
    if (!cutoff) return;

    QString current;
    if (const auto handler = instance()) current = handler->current_path();
    // Canonical paths resolve links and differing spellings, so the current file is recognised
    // however the folder was given. The result is empty if the file does not exist, and the
    // comparison below is then skipped.
    const QString current_canonical = current.isEmpty() ? QString() : QFileInfo(current).canonicalFilePath();

    const QDir dir(QDir::fromNativeSeparators(folder));
    // The list is complete before the loop starts, so deleting entries does not disturb the walk.
    const auto entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System, QDir::Unsorted);
    for (const QFileInfo& entry : entries) {
        if (!entry.isFile() || !is_log_file_name(entry.fileName())) continue;
        if (!current_canonical.isEmpty() && entry.canonicalFilePath() == current_canonical) continue;
        if (!(entry.lastModified() < *cutoff)) continue;
        const QString path = QDir::toNativeSeparators(dir.filePath(entry.fileName()));
        VL_INFO(logger(), "Deleting file: {} based on log rotation settings.", path.toStdString());
        QFile file(path);
        if (!file.remove()) {
            // A file in use elsewhere or without permission stays; rotation goes on with the rest.
            VL_ERROR(logger(), "Could not delete file: {}: {}", path.toStdString(), file.errorString().toStdString());
        }
    }
}

}  // namespace loggers_handlers
