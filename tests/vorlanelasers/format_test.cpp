/*
 * Checks the conversions between numbers and text on which device commands, log messages and
 * parsed input rest. format_number gives the shortest text that reads back to the same double,
 * while format_fixed gives a set number of decimals. The parsers must take the whole text or throw
 * InvalidArgumentError, so a half-read number is never returned.
 */
#include <clocale>
#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/format.h"

using namespace vorlanelasers;

TEST(FormatNumber, ShortestRoundTripWithPointZeroForWholeValues) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {1550.0, "1550.0"},
        {12.5, "12.5"},
        {300.0, "300.0"},
        {0.0, "0.0"},
        {-0.0, "-0.0"},
        {100000.0, "100000.0"},
        {0.1 + 0.2, "0.30000000000000004"},
        {1564.99, "1564.99"},
        {1e-05, "1e-05"},
        {0.0001, "0.0001"},
        {1e16, "1e+16"},
        {1e15, "1000000000000000.0"},
        {-2.5, "-2.5"},
        {1.5e-07, "1.5e-07"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(format_number(c.value), c.text) << c.text;
        // Reading the text back proves that no digit was lost. The sign of -0.0 is covered by the
        // text check alone, since -0.0 == 0.0.
        EXPECT_EQ(std::stod(format_number(c.value)), c.value) << c.text;
    }
}

TEST(FormatNumber, IntegersAndBooleans) {
    EXPECT_EQ(format_number(921600), "921600");
    EXPECT_EQ(format_number(-3), "-3");
    EXPECT_EQ(format_bool(true), "True");
    EXPECT_EQ(format_bool(false), "False");
}

TEST(FormatFixed, PointAndExactDecimalsWhateverTheLocale) {
    // A locale with a decimal comma must not leak into device commands.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string behind the returned
    // pointer.
    const std::string saved = previous ? previous : "C";
    std::setlocale(LC_ALL, "de_DE.UTF-8");  // may be missing; the checks hold either way
    EXPECT_EQ(format_fixed(12.5, 4), "12.5000");
    EXPECT_EQ(format_fixed(120.5, 3), "120.500");
    EXPECT_EQ(format_fixed(0.12345, 4), "0.1235");
    EXPECT_EQ(format_fixed(12.3456, 3), "12.346");
    EXPECT_EQ(format_fixed(2.675, 2), "2.67");  // 2.675 is stored just below the half
    EXPECT_EQ(parse_double(" 25.000 "), 25.0);
    std::setlocale(LC_ALL, saved.c_str());
}

TEST(DecimalPlaces, CountsDigitsOfTheShortestForm) {
    // The count follows the text of format_number: "1565.0" has one decimal, 1e-05 is 0.00001 with
    // five, 1.5e-07 needs eight, and 1e16 has none.
    EXPECT_EQ(decimal_places(1565.0), 1);
    EXPECT_EQ(decimal_places(1564.985), 3);
    EXPECT_EQ(decimal_places(1e-05), 5);
    EXPECT_EQ(decimal_places(1.5e-07), 8);
    EXPECT_EQ(decimal_places(1e16), 0);
}

TEST(ParseDouble, AcceptsPlainDecimalFormsOnly) {
    EXPECT_EQ(parse_double("1564.990"), 1564.99);
    EXPECT_EQ(parse_double("+1.5e3"), 1500.0);
    EXPECT_EQ(parse_double("-.5"), -0.5);
    EXPECT_EQ(parse_double("5."), 5.0);
    // Numbers too small or too large for a double are not errors here: they become zero or
    // infinity, so callers need their own range check.
    EXPECT_EQ(parse_double("1e-400"), 0.0);
    EXPECT_TRUE(std::isinf(parse_double("1e400")));
    for (const char* bad : {"", " ", "abc", "0x10", "1,5", "1.2.3", "e5", "1e", "--1", "1 2"}) {
        EXPECT_THROW(parse_double(bad), InvalidArgumentError) << bad;
    }
}

TEST(ParseInt, WholeNumbersOnly) {
    EXPECT_EQ(parse_int(" 460800\r\n"), 460800);
    EXPECT_EQ(parse_int("-1"), -1);
    // The last entry exceeds 64 bits and must be refused rather than wrapped.
    for (const char* bad : {"", "1.0", "12a", "+", "99999999999999999999999"}) {
        EXPECT_THROW(parse_int(bad), InvalidArgumentError) << bad;
    }
}

TEST(RoundHalfEven, ExactHalvesGoToTheEvenNeighbour) {
    // 7.5 lies between 7 and 8 and goes to 8, while 6.5 goes down to 6; 2.51 is no tie and rounds
    // as usual.
    EXPECT_EQ(round_half_even(7.5), 8);
    EXPECT_EQ(round_half_even(6.5), 6);
    EXPECT_EQ(round_half_even(-2.5), -2);
    EXPECT_EQ(round_half_even(2.51), 3);
}
