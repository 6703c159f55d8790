#pragma once

#include <memory>
#include <mutex>

#include <spdlog/sinks/base_sink.h>

namespace vorlanectl {

// Writes each log record to standard error as "LEVEL logger: message", with the level names
// the library uses (DEBUG, INFO, WARNING, ERROR, CRITICAL).
class StderrHandler final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& msg) override;
    void flush_() override;
};

// Sends every library record from DEBUG up to standard error (the -v option).
void install_verbose_logging();

}  // namespace vorlanectl
