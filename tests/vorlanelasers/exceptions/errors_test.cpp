/*
 * Pins the text and accessors of the laser error and the contents of the constant tables.
 */
#include <gtest/gtest.h>

#include "vorlanelasers/constants.h"
#include "vorlanelasers/exceptions/calibration_error.h"
#include "vorlanelasers/exceptions/laser_error.h"

using namespace vorlanelasers;

TEST(LaserErrorText, CodeAndMessage) {
    LaserError e("E032", "busy");
    EXPECT_STREQ(e.what(), "LaserError E032: busy");
    EXPECT_EQ(e.code(), "E032");
    EXPECT_EQ(e.message(), "busy");
    // Empty parts keep their separators, so the text has a fixed shape.
    EXPECT_STREQ(LaserError("", "").what(), "LaserError : ");
}

TEST(ConstantsTable, RatesAndCodes) {
    EXPECT_TRUE(Constants::is_supported_baudrate(912600));
    EXPECT_FALSE(Constants::is_supported_baudrate(921600));
    EXPECT_EQ(Constants::CRITICAL_ERRORS.front(), "E014");
    // E014 at index 0 and E023 at index 9 leave room for ten consecutive codes; the list then
    // jumps to E030.
    EXPECT_EQ(Constants::CRITICAL_ERRORS[9], "E023");
    EXPECT_EQ(Constants::CRITICAL_ERRORS[10], "E030");
    EXPECT_EQ(Constants::CRITICAL_ERRORS.back(), "E050");
}
