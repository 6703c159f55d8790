#pragma once

#include <cstdio>
#include <memory>
#include <mutex>
#include <string>

#include <spdlog/sinks/base_sink.h>

namespace loggers_handlers {

// Writes records to standard output as
// "2025/01/31 02:05:07 PM - INFO - logger.name:function:line - message".
class TerminalLogger : public spdlog::sinks::base_sink<std::mutex> {
public:
    // Takes the level logging/level/terminal from the settings store and subscribes the
    // handlers to it (subscribe_to_settings). The stream is standard output; tests pass another.
    explicit TerminalLogger(std::FILE* stream = stdout);

    // The first terminal handler on the root logger, or nullptr.
    static std::shared_ptr<TerminalLogger> instance();
    // Level by name ("DEBUG" ... "CRITICAL"); InvalidArgumentError for any other name.
    void setLevel(const std::string& name);

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;

private:
    std::FILE* stream_;
};

}  // namespace loggers_handlers
