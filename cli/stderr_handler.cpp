/*
 * Formats log records for standard error and hooks that output into the library's logging.
 */
#include "stderr_handler.h"

#include <cstdio>

#include "vorlanelasers/log.h"

namespace vorlanectl {

void StderrHandler::sink_it_(const spdlog::details::log_msg& msg) {
    const auto level = vorlanelasers::log::level_name(msg.level);
    // The views need not end in a null character, so each is printed with its length as the
    // precision.
    std::fprintf(stderr, "%.*s %.*s: %.*s\n", static_cast<int>(level.size()), level.data(),
                 static_cast<int>(msg.logger_name.size()), msg.logger_name.data(), static_cast<int>(msg.payload.size()),
                 msg.payload.data());
}

void StderrHandler::flush_() { std::fflush(stderr); }

void install_verbose_logging() {
    auto handler = std::make_shared<StderrHandler>();
    // The sink lets everything through, which leaves the root level to decide what is printed.
    handler->set_level(spdlog::level::trace);
    vorlanelasers::log::add_handler(handler);
    vorlanelasers::log::set_root_level(vorlanelasers::log::Level::debug);
}

}  // namespace vorlanectl
