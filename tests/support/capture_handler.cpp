/*
 * Keeps log records in memory so that tests can look at what was logged. The sink appends each
 * record, the accessors return copies or a match under the lock, and ScopedCapture attaches the
 * sink for as long as it lives.
 */
#include "capture_handler.h"

namespace vltest {

using vorlanelasers::log::Level;

void CaptureHandler::sink_it_(const spdlog::details::log_msg& msg) {
    // Runs with mutex_ already held by spdlog's base sink, so it must not lock again. The strings
    // are copied because the message only views its text, and a null function name becomes an
    // empty string.
    records_.push_back({vorlanelasers::log::from_spdlog(msg.level), std::string(msg.logger_name.begin(), msg.logger_name.end()),
                        std::string(msg.payload.begin(), msg.payload.end()),
                        msg.source.funcname ? msg.source.funcname : "", msg.source.line});
}

std::vector<CapturedRecord> CaptureHandler::records() {
    std::lock_guard lock(mutex_);
    return records_;
}

std::vector<std::string> CaptureHandler::messages() {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : records_) out.push_back(r.message);
    return out;
}

std::vector<std::string> CaptureHandler::messages(Level level) {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (const auto& r : records_) {
        if (r.level == level) out.push_back(r.message);
    }
    return out;
}

bool CaptureHandler::contains(Level level, const std::string& message) {
    std::lock_guard lock(mutex_);
    for (const auto& r : records_) {
        if (r.level == level && r.message == message) return true;
    }
    return false;
}

void CaptureHandler::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

// Saves the root level before lowering it to debug, so the destructor can restore it.
ScopedCapture::ScopedCapture()
    : handler_(std::make_shared<CaptureHandler>()), previous_level_(vorlanelasers::log::root_level()) {
    handler_->set_level(spdlog::level::trace);
    vorlanelasers::log::set_root_level(Level::debug);
    vorlanelasers::log::add_handler(handler_);
}

ScopedCapture::~ScopedCapture() {
    vorlanelasers::log::remove_handler(handler_);
    vorlanelasers::log::set_root_level(previous_level_);
}

}  // namespace vltest
