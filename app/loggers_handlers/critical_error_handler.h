#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include <QDateTime>
#include <QMessageBox>
#include <QObject>
#include <QString>

#include <spdlog/sinks/base_sink.h>

namespace loggers_handlers {

// What the critical dialog needs of a record, carried across threads.
struct CriticalRecord {
    QString message;
    QString logger_name;
    QDateTime time;
};

// Shows a modal "CRITICAL ERROR" box for each critical record, offering to save a copy of the
// current log file (the file handler is installed before this one, so the record is already
// in the file). Records logged on another thread are handed to the GUI thread through the
// queued to_main signal; the logging thread does not wait for the box.
class CriticalErrorHandler : public QObject, public spdlog::sinks::base_sink<std::mutex> {
    Q_OBJECT

public:
    // Asks the operator about a critical message: Save, Ignore or Close.
    using Prompt = std::function<QMessageBox::StandardButton(const QString& message)>;
    // Asks where to save the copy of the log file; an empty path when cancelled.
    using SavePathDialog = std::function<QString()>;

    // Level CRITICAL. Must be created on the GUI thread.
    explicit CriticalErrorHandler(QObject* parent = nullptr);
    ~CriticalErrorHandler() override;

    // The first critical handler on the root logger, or nullptr.
    static std::shared_ptr<CriticalErrorHandler> instance();
    // Level by name ("DEBUG" ... "CRITICAL"); InvalidArgumentError for any other name.
    void setLevel(const std::string& name);

    // Replace the message box and the save dialog (tests); an empty function restores the
    // real one.
    void set_prompt(Prompt prompt);
    void set_save_dialog(SavePathDialog dialog);

Q_SIGNALS:
    void to_main(const loggers_handlers::CriticalRecord& record);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    // Shows the record's box now, or after a running ramp (see support/laser_wait.h).
    void show_when_free(const CriticalRecord& record);
    // On the GUI thread: the box and what the chosen button does.
    void handle_record(const CriticalRecord& record);
    void save_log_file();

    Prompt prompt_;
    SavePathDialog save_dialog_;
};

}  // namespace loggers_handlers
