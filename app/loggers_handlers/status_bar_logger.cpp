/*
 * Puts log text into the status bar from whichever thread logs: sink_it_ calls the bar directly
 * when it is already on relay_'s thread and otherwise queues the call to relay_.
 */
#include "loggers_handlers/status_bar_logger.h"

#include <QThread>

#include <vorlanelasers/log.h>

#include "support/event_guard.h"
#include "loggers_handlers/record_format.h"
#include "loggers_handlers/settings_subscriptions.h"

namespace loggers_handlers {

StatusBarLogger::StatusBarLogger(QStatusBar* status_bar) : status_bar_(status_bar), relay_(std::make_unique<QObject>()) {
    // With a null bar the relay stays on the constructing thread, and both paths in sink_it_ show
    // nothing.
    if (status_bar != nullptr) relay_->moveToThread(status_bar->thread());
    subscribe_to_settings();
    set_level(stored_level("status_bar", "status bar"));
}

StatusBarLogger::~StatusBarLogger() = default;

std::shared_ptr<StatusBarLogger> StatusBarLogger::instance() {
    return vorlanelasers::log::find_handler<StatusBarLogger>();
}

void StatusBarLogger::setLevel(const std::string& name) { set_level(level_from_name(name)); }

void StatusBarLogger::sink_it_(const spdlog::details::log_msg& msg) {
    // The payload is only a view into the record, so the text is copied before a queued call can
    // outlive it.
    const QString text = QString::fromUtf8(msg.payload.data(), static_cast<qsizetype>(msg.payload.size()));
    if (QThread::currentThread() == relay_->thread()) {
        if (status_bar_) status_bar_->showMessage(text);
        return;
    }
    QMetaObject::invokeMethod(
        relay_.get(),
        [bar = status_bar_, text] {
            vl::guarded("status bar message", [&] {
                if (bar) bar->showMessage(text);
            });
        },
        Qt::QueuedConnection);
}

}  // namespace loggers_handlers
