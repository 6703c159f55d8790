/*
 * Checks the logging core: level names, the contents of a record, filtering and the list of
 * handlers. A message passes the root threshold first and then the level of each handler. Handlers
 * and root level are shared by the whole process, so a test that changes them has to put them back
 * before it ends.
 */
#include <thread>

#include <gtest/gtest.h>

#include "capture_handler.h"
#include "vorlanelasers/log.h"

using namespace vorlanelasers;
using log::Level;

TEST(LogLevels, NamesAndNumbers) {
    EXPECT_EQ(static_cast<int>(Level::debug), 10);
    EXPECT_EQ(static_cast<int>(Level::critical), 50);
    EXPECT_EQ(log::level_from_name("WARNING"), Level::warning);
    // Names are matched in upper case only, and an unknown name gives an empty result instead of a
    // default.
    EXPECT_EQ(log::level_from_name("warning"), std::nullopt);
    EXPECT_EQ(log::level_from_name("VERBOSE"), std::nullopt);
    EXPECT_EQ(log::level_name(spdlog::level::err), "ERROR");
}

TEST(LogCore, RecordsCarryLoggerFunctionAndLine) {
    vltest::ScopedCapture capture;
    auto logger = log::get_logger("vorlanelasers.test");
    // The macro must stay on the line directly below; anything put between the two makes the line
    // check fail.
    const int line = __LINE__ + 1;
    VL_INFO(logger, "hello {}", 3);
    const auto records = capture->records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].logger, "vorlanelasers.test");
    EXPECT_EQ(records[0].message, "hello 3");
    EXPECT_EQ(records[0].level, Level::info);
    EXPECT_EQ(records[0].line, line);
    // Tests written with the TEST macros run inside a method named TestBody.
    EXPECT_EQ(records[0].function, std::string("TestBody"));
}

TEST(LogCore, RootThresholdAndPerHandlerLevels) {
    vltest::ScopedCapture all;
    auto errors_only = std::make_shared<vltest::CaptureHandler>();
    errors_only->set_level(spdlog::level::err);
    log::add_handler(errors_only);
    auto logger = log::get_logger("vorlanelasers.test.levels");

    VL_DEBUG(logger, "d");
    VL_ERROR(logger, "e");
    log::set_root_level(Level::warning);
    VL_INFO(logger, "dropped by the root");
    // Restored so that later tests still receive their debug and info records.
    log::set_root_level(Level::debug);
    log::remove_handler(errors_only);

    EXPECT_EQ(all->messages(), (std::vector<std::string>{"d", "e"}));
    EXPECT_EQ(errors_only->messages(), (std::vector<std::string>{"e"}));
}

TEST(LogCore, HandlersSeeRecordsInTheirOrderAndFindHandlerTakesTheFirstOfAKind) {
    vltest::ScopedCapture first;
    auto second = std::make_shared<vltest::CaptureHandler>();
    log::add_handler(second);
    auto handlers = log::handlers();
    ASSERT_GE(handlers.size(), 2u);
    EXPECT_EQ(handlers.back(), second);
    // Two handlers of the same type are present, and the search stops at the earlier one.
    EXPECT_NE(log::find_handler<vltest::CaptureHandler>(), second);
    log::remove_handler(second);
}

TEST(LogCore, LoggingFromManyThreadsWhileTheListChanges) {
    vltest::ScopedCapture capture;
    auto logger = log::get_logger("vorlanelasers.test.threads");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) VL_DEBUG(logger, "x");
        });
    }
    for (int i = 0; i < 50; ++i) {
        // Adding and removing a handler during the logging must neither crash nor cost the
        // permanent handler a record.
        auto extra = std::make_shared<vltest::CaptureHandler>();
        log::add_handler(extra);
        log::remove_handler(extra);
    }
    // All writers must be finished before the count: 4 threads * 200 records = 800.
    for (auto& th : threads) th.join();
    EXPECT_EQ(capture->messages().size(), 800u);
}
