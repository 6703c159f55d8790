#include "loggers_handlers/critical_error_handler.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QPointer>
#include <QSaveFile>
#include <QThread>

#include <vorlanelasers/log.h>

#include "support/backend.h"
#include "support/event_guard.h"
#include "support/laser_wait.h"
#include "loggers_handlers/file_logger.h"
#include "loggers_handlers/record_format.h"

namespace loggers_handlers {

namespace {

auto logger() {
    static auto l = vorlanelasers::log::get_logger("app.loggers_handlers.critical_error_handler");
    return l;
}

QMessageBox::StandardButton ask_operator(const QString& message) {
    QMessageBox box;
    box.setWindowTitle("CRITICAL ERROR");
    box.setIcon(QMessageBox::Critical);
    box.setText(message);
    box.setInformativeText("Do you want to save the logfile to a different place?");
    box.setStandardButtons(QMessageBox::Save | QMessageBox::Ignore | QMessageBox::Close);
    box.setDefaultButton(QMessageBox::Save);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

QString ask_save_path() {
    QString selected_filter = "Text Files (*.txt)";
    return QFileDialog::getSaveFileName(nullptr, "Save Log File", QString(), "Text Files (*.txt);;Log Files (*.log)",
                                        &selected_filter);
}

// Unlocks a locked mutex for the life of the object and locks it again at the end.
class Unlocked {
public:
    explicit Unlocked(std::mutex& mutex) : mutex_(mutex) { mutex_.unlock(); }
    ~Unlocked() { mutex_.lock(); }
    Unlocked(const Unlocked&) = delete;
    Unlocked& operator=(const Unlocked&) = delete;

private:
    std::mutex& mutex_;
};

}  // namespace

CriticalErrorHandler::CriticalErrorHandler(QObject* parent) : QObject(parent) {
    set_level(spdlog::level::critical);
    connect(
        this, &CriticalErrorHandler::to_main, this,
        [this](const CriticalRecord& record) { show_when_free(record); }, Qt::QueuedConnection);
}

CriticalErrorHandler::~CriticalErrorHandler() = default;

std::shared_ptr<CriticalErrorHandler> CriticalErrorHandler::instance() {
    return vorlanelasers::log::find_handler<CriticalErrorHandler>();
}

void CriticalErrorHandler::setLevel(const std::string& name) { set_level(level_from_name(name)); }

void CriticalErrorHandler::set_prompt(Prompt prompt) { prompt_ = std::move(prompt); }

void CriticalErrorHandler::set_save_dialog(SavePathDialog dialog) { save_dialog_ = std::move(dialog); }

void CriticalErrorHandler::sink_it_(const spdlog::details::log_msg& msg) {
    CriticalRecord record{QString::fromUtf8(msg.payload.data(), static_cast<qsizetype>(msg.payload.size())),
                          QString::fromUtf8(msg.logger_name.data(), static_cast<qsizetype>(msg.logger_name.size())),
                          QDateTime::fromMSecsSinceEpoch(std::chrono::duration_cast<std::chrono::milliseconds>(
                                                             msg.time.time_since_epoch())
                                                             .count())};
    if (QThread::currentThread() != thread()) {
        Q_EMIT to_main(record);
        return;
    }
    // The box runs a nested event loop. Holding this handler's lock meanwhile would make a
    // worker's critical record wait for the operator, and a critical record logged from the
    // nested loop would wait for itself.
    Unlocked unlocked(mutex_);
    show_when_free(record);
}

void CriticalErrorHandler::show_when_free(const CriticalRecord& record) {
    // Inside a ramp's pause the box's own event loop would let timers, sockets and the operator
    // reach the laser between the ramp's steps: the box waits until the ramp is over.
    QPointer<CriticalErrorHandler> self(this);
    laser_wait::when_free([self, record] {
        if (self) vl::guarded("critical error dialog", [&] { self->handle_record(record); });
    });
}

void CriticalErrorHandler::handle_record(const CriticalRecord& record) {
    const auto answer = prompt_ ? prompt_(record.message) : ask_operator(record.message);
    if (answer == QMessageBox::Save) {
        save_log_file();
    } else if (answer == QMessageBox::Close) {
        // Close ends the program only while a laser is connected; without one it does nothing.
        if (backend::has_laser()) QCoreApplication::quit();
    }
}

void CriticalErrorHandler::save_log_file() {
    const auto file_handler = FileLogger::instance();
    const QString source = file_handler ? file_handler->current_path() : QString();
    if (source.isEmpty()) {
        VL_ERROR(logger(), "There is no log file to save.");
        return;
    }
    const QString target = save_dialog_ ? save_dialog_() : ask_save_path();
    if (target.isEmpty()) return;

    QFile in(source);
    if (!in.open(QIODevice::ReadOnly)) {
        VL_ERROR(logger(), "Failed to save the log file to {}: {}", target.toStdString(), in.errorString().toStdString());
        return;
    }
    // Replaces the chosen file in one step, so a failed copy leaves whatever was there.
    // Unbuffered, so that a short write (full disk) shows in write()'s count.
    const QByteArray content = in.readAll();
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || out.write(content) != content.size() ||
        !out.commit()) {
        VL_ERROR(logger(), "Failed to save the log file to {}: {}", target.toStdString(), out.errorString().toStdString());
        out.cancelWriting();
    }
}

}  // namespace loggers_handlers
