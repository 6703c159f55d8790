// The remote command grammar on its own: how lines split into units, headers and parameters,
// which standard error a malformed unit gets, and how written mnemonics match the command tree.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorlane_remote/scpi_parser.h"

using namespace vorlane_remote;

namespace {

// One unit written back as "[*|:]NODE:NODE[?] kind=text,kind=text" for compact expectations.
std::string describe(const ProgramUnit& u) {
    // The star is written here because the node itself is stored without it: "*IDN?" is held as
    // the node "IDN" with common and query set. A common unit shows no colon even if absolute is
    // set too.
    std::string text = u.common ? "*" : (u.absolute ? ":" : "");
    for (std::size_t i = 0; i < u.nodes.size(); ++i) text += (i > 0 ? ":" : "") + u.nodes[i];
    if (u.query) text += "?";
    for (std::size_t i = 0; i < u.parameters.size(); ++i) {
        const auto& p = u.parameters[i];
        text += i == 0 ? " " : ",";
        // The kind decides the tag, while the text is shown as it was stored. That makes it
        // visible that the parser keeps a number as written: "+1565.0" comes back as "n=+1565.0",
        // sign included.
        text += p.kind == Parameter::Kind::number ? "n=" : p.kind == Parameter::Kind::word ? "w=" : "s=";
        text += p.text;
    }
    return text;
}

TEST(ScpiParser, SplitsUnitsHeadersAndParameters) {
    struct Case {
        std::string line;
        std::vector<std::string> units;
    };
    // The expectations also fix what the parser leaves alone and what it drops. Letter case is
    // kept ("syst:err?"), blanks around units, commas and parameters go, and empty units between
    // semicolons vanish, so ";;*CLS;" gives a single unit.
    const std::vector<Case> cases = {
        {"*IDN?", {"*IDN?"}},
        {"  syst:err?  ", {"syst:err?"}},
        {":TUNE:WAV 1564.99;WAV?", {":TUNE:WAV n=1564.99", "WAV?"}},
        {"SWE:RANG +1565.0 , -1.5e-3", {"SWE:RANG n=+1565.0,n=-1.5e-3"}},
        {"SYST:STAT ON;SYST:STAT 0", {"SYST:STAT w=ON", "SYST:STAT n=0"}},
        {"HEAT:PHAS .5;HEAT:PHAS 5.", {"HEAT:PHAS n=.5", "HEAT:PHAS n=5."}},
        // ";" and "," inside strings belong to the string; doubled quotes are one quote.
        {R"(CAL:LOAD "/tmp/a;b,c ""x"".csv";*OPC?)", {R"(CAL:LOAD s=/tmp/a;b,c "x".csv)", "*OPC?"}},
        {"DIAG:RAW? 'DRV:D? 1'", {"DIAG:RAW? s=DRV:D? 1"}},
        {"CAL:LOAD \"/tmp/\xc3\xa9t\xc3\xa9.csv\"", {"CAL:LOAD s=/tmp/\xc3\xa9t\xc3\xa9.csv"}},
        {"CAL:LOAD \"\"", {"CAL:LOAD s="}},
        {"\tMODE\tTUNE\t", {"MODE w=TUNE"}},
        {"", {}},
        {";;*CLS;", {"*CLS"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ProgramMessage message = parse_message(c.line);
        // The detail is streamed only when the expectation fails, which is when an error is
        // present, so the empty optional is not dereferenced on success.
        EXPECT_FALSE(message.error.has_value()) << message.error->detail;
        std::vector<std::string> got;
        for (const auto& u : message.units) got.push_back(describe(u));
        EXPECT_EQ(got, c.units);
    }
}

// The units before a malformed one still run; nothing after it does.
TEST(ScpiParser, MalformedUnitGetsItsStandardCodeAndEndsTheMessage) {
    struct Case {
        std::string line;
        int code;
        // Number of well-formed units ahead of the bad one. For "*OPC?;TUNE:WAV 15x0;*OPC?" it is
        // 1: the first unit is kept, and the last is not parsed into the message.
        std::size_t units_before;
    };
    // Some cases sit close to valid input. "1550 NM" is a bad number because unit suffixes are not
    // accepted, and "SYSTEMSTATEXYZ" fails on its 14 letters before any lookup in a command tree.
    // The case with a NUL passes its length, 6, because a string built from the bare literal would
    // end at the NUL.
    const std::vector<Case> cases = {
        {"*OPC?;TUNE:WAV 15x0;*OPC?", code::INVALID_CHARACTER_IN_NUMBER, 1},
        {"TUNE:WAV 1e", code::INVALID_CHARACTER_IN_NUMBER, 0},
        {"TUNE:WAV 1550 NM", code::INVALID_CHARACTER_IN_NUMBER, 0},
        {"TUNE:WAV -", code::INVALID_CHARACTER_IN_NUMBER, 0},
        {"SWE:RANG 1,,2", code::SYNTAX_ERROR, 0},
        {"SWE:RANG 1,", code::SYNTAX_ERROR, 0},
        {"TUNE::WAV 1", code::SYNTAX_ERROR, 0},
        {"TUNE:WAV?x", code::SYNTAX_ERROR, 0},
        {"1TUNE", code::SYNTAX_ERROR, 0},
        {"?", code::SYNTAX_ERROR, 0},
        {"* IDN?", code::SYNTAX_ERROR, 0},
        {"MODE @", code::SYNTAX_ERROR, 0},
        {"TUNE:WAV #H1F", code::DATA_TYPE_ERROR, 0},
        {"CAL:LOAD \"abc", code::INVALID_STRING_DATA, 0},
        {"CAL:LOAD \"abc\"def", code::INVALID_STRING_DATA, 0},
        {"SYSTEMSTATEXYZ?", code::PROGRAM_MNEMONIC_TOO_LONG, 0},
        // Binary garbage outside a string, control characters anywhere.
        {"*OPC?;\x01\x02\xff", code::INVALID_CHARACTER, 1},
        {std::string("*OPC\0?", 6), code::INVALID_CHARACTER, 0},
        {"MODE T\xc3\xa9", code::INVALID_CHARACTER, 0},
        {"CAL:LOAD \"a\x07\"", code::INVALID_CHARACTER, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const ProgramMessage message = parse_message(c.line);
        // This has to be an ASSERT, since the next line dereferences the optional. A failure here
        // also ends the test before the remaining cases.
        ASSERT_TRUE(message.error.has_value());
        EXPECT_EQ(message.error->code, c.code) << message.error->detail;
        EXPECT_EQ(message.units.size(), c.units_before);
    }
}

TEST(ScpiParser, MnemonicsMatchShortAndLongFormsOnlyWithoutRegardToCase) {
    // The capitals in the pattern mark the short form. WAVelength therefore accepts "WAV" or the
    // full word in any case, but nothing between them ("WAVE"), shorter ("WA") or longer.
    EXPECT_TRUE(mnemonic_matches("WAVelength", "WAV"));
    EXPECT_TRUE(mnemonic_matches("WAVelength", "wavelength"));
    EXPECT_TRUE(mnemonic_matches("WAVelength", "Wav"));
    EXPECT_FALSE(mnemonic_matches("WAVelength", "WAVE"));
    EXPECT_FALSE(mnemonic_matches("WAVelength", "WA"));
    EXPECT_FALSE(mnemonic_matches("WAVelength", "WAVELENGTHS"));
    // In an all-capitals pattern the short and long forms are the same word.
    EXPECT_TRUE(mnemonic_matches("MODE", "mode"));

    // The bracketed node may be left out, so both two and three nodes match. It does not stand for
    // any other node: "COUN" in its place is refused.
    const HeaderPattern next("SYSTem:ERRor[:NEXT]");
    EXPECT_TRUE(next.matches({"SYST", "ERR"}));
    EXPECT_TRUE(next.matches({"system", "error", "next"}));
    EXPECT_FALSE(next.matches({"SYST"}));
    EXPECT_FALSE(next.matches({"SYST", "ERR", "COUN"}));
    // The optional node comes first here, so "HEAT" has to match the second pattern node once the
    // first is skipped.
    const HeaderPattern leading("[SOURce]:HEATer");
    EXPECT_TRUE(leading.matches({"HEAT"}));
    EXPECT_TRUE(leading.matches({"SOUR", "HEAT"}));
}

TEST(ScpiParser, ParameterReadersCheckKindAndValue) {
    // The parameters are built by hand, so the readers are tested without depending on
    // parse_message.
    const auto number = [](const std::string& text) { return Parameter{Parameter::Kind::number, text}; };
    const auto word = [](const std::string& text) { return Parameter{Parameter::Kind::word, text}; };
    const auto string = [](const std::string& text) { return Parameter{Parameter::Kind::string, text}; };
    // Runs a reader and returns the code it threw, or 0 if it threw nothing. Only ScpiException is
    // caught; another exception type leaves the lambda and fails the test.
    const auto code_of = [](auto read) {
        try {
            read();
        } catch (const ScpiException& e) {
            return e.error().code;
        }
        return 0;
    };
    EXPECT_DOUBLE_EQ(number_value(number("+1.5e3")), 1500.0);
    EXPECT_DOUBLE_EQ(number_value(number("-.25")), -0.25);
    // Well formed as a number but beyond the range of a double, so the error is about range and
    // not about syntax.
    EXPECT_EQ(code_of([&] { number_value(number("1e999")); }), code::DATA_OUT_OF_RANGE);
    EXPECT_EQ(code_of([&] { number_value(word("MAX")); }), code::CHARACTER_DATA_NOT_ALLOWED);
    // The kind is checked as well as the text: a quoted "1" is refused although its characters
    // form a number.
    EXPECT_EQ(code_of([&] { number_value(string("1")); }), code::STRING_DATA_NOT_ALLOWED);
    EXPECT_EQ(integer_value(number("12")), 12);
    // Whole numbers are judged by value, not by spelling, so 1.2e1 passes as 12. 2.5 is refused
    // for its fraction, and 3e9 is whole but larger than a 32-bit int can hold (2147483647).
    EXPECT_EQ(integer_value(number("1.2e1")), 12);
    EXPECT_EQ(code_of([&] { integer_value(number("2.5")); }), code::ILLEGAL_PARAMETER_VALUE);
    EXPECT_EQ(code_of([&] { integer_value(number("3e9")); }), code::DATA_OUT_OF_RANGE);
    EXPECT_TRUE(boolean_value(word("on")));
    EXPECT_FALSE(boolean_value(word("OFF")));
    EXPECT_TRUE(boolean_value(number("1")));
    // Numbers count as booleans by value, so "0.0" is false just as "0" would be, while 2 is
    // refused instead of being taken as true.
    EXPECT_FALSE(boolean_value(number("0.0")));
    EXPECT_EQ(code_of([&] { boolean_value(number("2")); }), code::ILLEGAL_PARAMETER_VALUE);
    EXPECT_EQ(code_of([&] { boolean_value(word("YES")); }), code::ILLEGAL_PARAMETER_VALUE);
    EXPECT_EQ(string_value(string("a b")), "a b");
    EXPECT_EQ(code_of([&] { string_value(word("path")); }), code::CHARACTER_DATA_NOT_ALLOWED);
    // Inner quotes are doubled and the whole is wrapped in quotes, the form in which the parser
    // reads a doubled quote back as one.
    EXPECT_EQ(quoted_string("say \"hi\""), "\"say \"\"hi\"\"\"");
}

}  // namespace
