#pragma once

#include <memory>
#include <mutex>
#include <string>

#include <QObject>
#include <QPointer>
#include <QStatusBar>

#include <spdlog/sinks/base_sink.h>

namespace loggers_handlers {

// Shows each record's message text (no time, no level) in the main window's status bar until
// the next message replaces it. The status bar is touched only on its own (GUI) thread:
// records from other threads are handed over with a queued call.
class StatusBarLogger : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Takes the level logging/level/status_bar from the settings store and subscribes the
    // handlers to it (subscribe_to_settings). Created on the GUI thread.
    explicit StatusBarLogger(QStatusBar* status_bar);
    ~StatusBarLogger() override;

    // The first status-bar handler on the root logger, or nullptr.
    static std::shared_ptr<StatusBarLogger> instance();
    // Level by name ("DEBUG" ... "CRITICAL"); InvalidArgumentError for any other name.
    void setLevel(const std::string& name);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    QPointer<QStatusBar> status_bar_;
    // Lives on the status bar's thread; queued calls made from other threads run there.
    std::unique_ptr<QObject> relay_;
};

}  // namespace loggers_handlers
