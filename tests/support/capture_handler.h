#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/sinks/base_sink.h>

#include "vorlanelasers/log.h"

namespace vltest {

struct CapturedRecord {
    vorlanelasers::log::Level level;
    std::string logger;
    std::string message;
    std::string function;
    int line = 0;
};

// A log handler that keeps every record it receives, for assertions.
class CaptureHandler : public spdlog::sinks::base_sink<std::mutex> {
public:
    std::vector<CapturedRecord> records();
    std::vector<std::string> messages();
    // Messages of records at exactly this level.
    std::vector<std::string> messages(vorlanelasers::log::Level level);
    bool contains(vorlanelasers::log::Level level, const std::string& message);
    void clear();

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override {}

private:
    std::vector<CapturedRecord> records_;
};

// Attaches a CaptureHandler to the root for the lifetime of the object, root at DEBUG.
class ScopedCapture {
public:
    ScopedCapture();
    ~ScopedCapture();
    CaptureHandler& operator*() { return *handler_; }
    CaptureHandler* operator->() { return handler_.get(); }

private:
    std::shared_ptr<CaptureHandler> handler_;
    vorlanelasers::log::Level previous_level_;
};

}  // namespace vltest
