/*
 * Checks how calibration text becomes a Calibration, and which error each kind of bad input ends
 * in. Most tests build a text with settings_file or korrin_file, change one thing in it and hand
 * it to parse_calibration; those about files on disk go through load_calibration. Errors are
 * mostly compared by their full message, and many messages carry a line number, so the number of
 * lines the helpers write is part of what the tests rely on.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "capture_handler.h"
#include "vorlanelasers/calibration/calibration_parsing.h"
#include "vorlanelasers/exceptions/calibration_error.h"
#include "vorlanelasers/exceptions/errors.h"

using namespace vorlanelasers;
using log::Level;

namespace {

const std::filesystem::path EXAMPLE = std::filesystem::path(VL_EXAMPLES_DIR) / "talven_example.csv";

// Settings block of a "TALVEN" file, one line per key, in the order a file usually has them.
const std::vector<std::pair<std::string, std::string>> TALVEN_SETTINGS = {
    {"LASER_MODEL", "laser_model = talven"},
    {"LASER_SRN", "laser_srn = ab-1234"},
    {"TUNE_DIODE_CURRENT", "tune_diode_current = 250.0"},
    {"TUNE_TEC_TARGET", "tune_tec_target = 24.5"},
    {"TUNE_METHOD", "tune_method = cycler"},
    {"ANTI_HYST_PHASE_V_SQUARED", "anti_hyst_phase_v_squared = [30.0, 5.0, 0.0]"},
    {"ANTI_HYST_INTERVAL", "anti_hyst_interval = [20.0]"},
    {"SWEEP_DIODE_CURRENT", "sweep_diode_current = 260.0"},
    {"SWEEP_TEC_TARGET", "sweep_tec_target = 24.5"},
    {"SWEEP_INTERVAL", "sweep_interval = 200"},
};

// Cells are phase section, large ring, small ring, coupler, wavelength and mode-hop flag. The
// third and fourth rows are a flagged run at 1564.990 and the fifth is the ordinary row of that
// wavelength, so the mode indices come out as 1, 1, 2, 2, 2, 2.
const std::string TALVEN_ROWS =
    "1.20;3.40;2.20;0.50;1565.000;0\n"
    "1.10;3.50;2.30;0.60;1564.995;0\n"
    "0.90;3.10;2.00;0.40;1564.990;1\n"
    "0.80;3.00;2.05;0.45;1564.990;1\n"
    "1.00;3.20;2.10;0.50;1564.990;0\n"
    "1.30;3.30;2.15;0.55;1564.985;0\n";

// A file made of a settings block (with `replace` swapping whole lines by key, "" dropping one)
// and the given rows.
std::string settings_file(const std::vector<std::pair<std::string, std::string>>& replace = {},
                          const std::string& rows = TALVEN_ROWS, const std::vector<std::string>& extra = {}) {
    std::string text = "[default_settings]\n";
    for (const auto& [key, line] : TALVEN_SETTINGS) {
        std::string chosen = line;
        // A replacement is looked up by the key of the original line, not by what the new line
        // says, so a test can spell the key differently in the text. A key that TALVEN_SETTINGS
        // lacks changes nothing; such lines go in through `extra`.
        for (const auto& [rkey, rline] : replace) {
            if (rkey == key) chosen = rline;
        }
        // A dropped line leaves no blank line behind, so every later line moves up by one.
        if (!chosen.empty()) text += chosen + "\n";
    }
    for (const auto& line : extra) text += line + "\n";
    return text + "[look_up_table]\n" + rows;
}

std::string korrin_file(const std::string& rows, const std::vector<std::string>& extra = {}) {
    return settings_file({{"LASER_MODEL", "laser_model = korrin"},
                          {"SWEEP_DIODE_CURRENT", ""},
                          {"SWEEP_TEC_TARGET", ""},
                          {"SWEEP_INTERVAL", ""}},
                         rows, extra);
}

// Text with embedded NUL bytes.
template <std::size_t N>
std::string bytes(const char (&text)[N]) {
    // The length is passed explicitly because building a string from a plain char pointer would
    // stop at the first NUL. N counts the terminating NUL of the literal too, hence N - 1.
    return std::string(text, N - 1);
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
    // The search resumes behind the inserted text. Turning "\n" into "\r\n" would otherwise find
    // the new "\n" again and never end. `from` must not be empty, since an empty string matches at
    // every position.
    for (std::size_t pos = 0; (pos = text.find(from, pos)) != std::string::npos; pos += to.size()) {
        text.replace(pos, from.size(), to);
    }
    return text;
}

// A file in the temporary directory that lives as long as the object. The process id keeps test
// programs running side by side apart, and the counter does the same for several files within one
// process.
class TempFile {
public:
    explicit TempFile(const std::string& content) {
        path_ = std::filesystem::temp_directory_path() /
                ("vl_calibration_" + std::to_string(::getpid()) + "_" + std::to_string(counter_++) + ".csv");
        // Binary mode keeps line endings exactly as the test wrote them. The stream is a
        // temporary, so it is flushed and closed at the end of this statement, before anyone can
        // open the path.
        std::ofstream(path_, std::ios::binary) << content;
    }
    ~TempFile() { std::filesystem::remove(path_); }
    const std::filesystem::path& path() const { return path_; }

private:
    static inline int counter_ = 0;
    std::filesystem::path path_;
};

std::vector<bool> hop_flags(const Calibration& c) {
    std::vector<bool> out;
    for (const auto& e : c) out.push_back(e.mode_hop_flag);
    return out;
}

// Rows without a mode index appear as nullopt, so one comparison checks both the numbers and their
// absence.
std::vector<std::optional<int>> mode_indices(const Calibration& c) {
    std::vector<std::optional<int>> out;
    for (const auto& e : c) out.push_back(e.mode_index());
    return out;
}

}  // namespace

TEST(CalibrationFile, ExampleFileGivesItsSettingsAndRows) {
    const Calibration c = load_calibration(EXAMPLE);
    EXPECT_EQ(c.model(), "TALVEN");
    EXPECT_EQ(c.serial_number(), "AB-1234");
    EXPECT_EQ(c.tune_settings().current, 250.0);
    EXPECT_EQ(c.tune_settings().tec_temp, 24.5);
    EXPECT_EQ(c.tune_settings().method, TuneMethod::CYCLER);
    EXPECT_EQ(c.tune_settings().anti_hyst_voltages, (std::vector<double>{30.0, 5.0, 0.0}));
    EXPECT_EQ(c.tune_settings().anti_hyst_times, (std::vector<double>{20.0}));
    ASSERT_TRUE(c.sweep_settings().has_value());
    EXPECT_EQ(c.sweep_settings()->current, 260.0);
    EXPECT_EQ(c.sweep_settings()->tec_temp, 24.5);
    EXPECT_EQ(c.sweep_settings()->interval, 200);

    ASSERT_EQ(c.size(), 6u);
    EXPECT_EQ(hop_flags(c), (std::vector<bool>{false, false, true, true, false, false}));
    EXPECT_EQ(mode_indices(c), (std::vector<std::optional<int>>{1, 1, 2, 2, 2, 2}));
    // The cycler index is the position of the row in the table, counted from 0.
    int expected_index = 0;
    for (const auto& e : c) EXPECT_EQ(e.cycler_index, expected_index++);
    // Index 3 is the second row of the flagged run. Three rows share the wavelength 1564.99, so it
    // is the heater values that show the rows were kept apart and in file order.
    const CalibrationEntry& third = c.entries()[3];
    EXPECT_EQ(third.wavelength, 1564.99);
    EXPECT_EQ(third.phase_section, 0.80);
    EXPECT_EQ(third.large_ring, 3.00);
    EXPECT_EQ(third.small_ring, 2.05);
    EXPECT_EQ(third.coupler, 0.45);
    EXPECT_EQ(third.heater_values(), (std::array<double, 4>{0.80, 3.00, 2.05, 0.45}));
    EXPECT_EQ(c.min_wl(), 1564.985);
    EXPECT_EQ(c.max_wl(), 1565.0);
    // Three decimals are needed to write 1564.995 and 1564.985.
    EXPECT_EQ(c.precision(), 3);
    EXPECT_EQ(c.step_size(), 0.0);
}

TEST(CalibrationFile, LineEndingsLfCrLfAndLoneCrReadAlike) {
    // Read in binary so that the text reaches replace_all unchanged. The example has to use plain
    // "\n" endings, because each "\n" is swapped for the ending under test.
    std::ifstream in(EXAMPLE, std::ios::binary);
    const std::string lf((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const Calibration reference = parse_calibration(lf);
    for (const std::string ending : {"\r\n", "\r"}) {
        // The changed text goes through a real file, so that reading from disk is covered along
        // with the splitting into lines.
        TempFile file(replace_all(lf, "\n", ending));
        const Calibration c = load_calibration(file.path());
        EXPECT_EQ(c.entries(), reference.entries()) << "ending " << (ending == "\r" ? "CR" : "CRLF");
        EXPECT_EQ(c.serial_number(), reference.serial_number());
        EXPECT_EQ(c.sweep_settings()->interval, 200);
    }
    // Without a final line ending the last row is still read.
    EXPECT_EQ(parse_calibration(lf.substr(0, lf.size() - 1)).size(), 6u);
}

TEST(CalibrationFile, FileWithoutSettingsBlockIsAllTableWithDefaults) {
    const Calibration c = parse_calibration("1.0;2.0;3.0;4.0;1550.5\n1.1;2.1;3.1;4.1;1550.0;1\n");
    EXPECT_EQ(c.model(), "KORRIN");
    EXPECT_EQ(c.serial_number(), std::nullopt);
    // These defaults belong to a text without a settings block. Once a block is present, a missing
    // current or temperature is an error instead, as FirstMissingRequiredKeyIsNamed shows.
    EXPECT_EQ(c.tune_settings().current, 280.0);
    EXPECT_EQ(c.tune_settings().tec_temp, 25.0);
    EXPECT_EQ(c.tune_settings().anti_hyst_voltages, (std::vector<double>{35.0, 0.0}));
    EXPECT_EQ(c.tune_settings().anti_hyst_times, (std::vector<double>{10.0}));
    EXPECT_EQ(c.tune_settings().method, TuneMethod::FILE);
    EXPECT_FALSE(c.sweep_settings().has_value());
    ASSERT_EQ(c.size(), 2u);
    // "KORRIN" rows carry no mode index, and the flag column is not read.
    EXPECT_EQ(hop_flags(c), (std::vector<bool>{false, false}));
    EXPECT_EQ(mode_indices(c), (std::vector<std::optional<int>>{std::nullopt, std::nullopt}));
}

TEST(CalibrationFile, SettingsMarkerAfterTheFirstLineIsNotRecognised) {
    // The file is read as a table from its first line, and the marker line is a one-cell row.
    try {
        parse_calibration("1;2;3;4;1550\n[default_settings]\nlaser_model = korrin\n[look_up_table]\n");
        FAIL() << "no error";
    } catch (const CalibrationError& e) {
        EXPECT_STREQ(e.what(), "Incorrect file format, missing columns! (line 2)");
    }
    // The markers are found anywhere in their line.
    const Calibration c = parse_calibration(replace_all(replace_all(settings_file(), "[default_settings]", "## [default_settings] ##"),
                                                       "[look_up_table]", "--[look_up_table]--"));
    EXPECT_EQ(c.model(), "TALVEN");
    EXPECT_EQ(c.size(), 6u);
}

TEST(CalibrationFile, KeysAndValuesAreCleanedBeforeUse) {
    struct Case {
        const char* line;
        TuneMethod method;
    };
    // Quotes, blanks and semicolons around key and value are stripped and case is ignored: "
    // ;tune_method ;=; cycler; " is read as TUNE_METHOD with the value CYCLER.
    for (const Case& k : {Case{"tune_method = 'file'", TuneMethod::FILE}, Case{"TUNE_METHOD=FILE", TuneMethod::FILE},
                          Case{"\"Tune_Method\" = \"Cycler\";", TuneMethod::CYCLER},
                          Case{" ;tune_method ;=; cycler; ", TuneMethod::CYCLER}}) {
        const Calibration c = parse_calibration(settings_file({{"TUNE_METHOD", k.line}}));
        EXPECT_EQ(c.tune_settings().method, k.method) << k.line;
    }
    // Without the key the method is FILE.
    EXPECT_EQ(parse_calibration(settings_file({{"TUNE_METHOD", ""}})).tune_settings().method, TuneMethod::FILE);
    // Serial numbers are upper-cased and unquoted; a missing one is absent.
    EXPECT_EQ(parse_calibration(settings_file({{"LASER_SRN", "laser_srn = 'x-9'"}})).serial_number(), "X-9");
    EXPECT_EQ(parse_calibration(settings_file({{"LASER_SRN", ""}})).serial_number(), std::nullopt);
}

TEST(CalibrationFile, ListAndSingleValuedKeys) {
    // A single-valued key written as a list takes the first element.
    Calibration c = parse_calibration(settings_file({{"TUNE_DIODE_CURRENT", "tune_diode_current = [251.5, 3]"},
                                                     {"SWEEP_INTERVAL", "sweep_interval = [300]"}}));
    EXPECT_EQ(c.tune_settings().current, 251.5);
    EXPECT_EQ(c.sweep_settings()->interval, 300);
    // A list key written without brackets is a one-number list.
    c = parse_calibration(settings_file({{"ANTI_HYST_INTERVAL", "anti_hyst_interval = 15"},
                                         {"ANTI_HYST_PHASE_V_SQUARED", "anti_hyst_phase_v_squared = [ 1e1 ,2.5,0 ]"}}));
    EXPECT_EQ(c.tune_settings().anti_hyst_times, (std::vector<double>{15.0}));
    // Exponents and uneven blanks are accepted inside the brackets, so "1e1" gives 10.0.
    EXPECT_EQ(c.tune_settings().anti_hyst_voltages, (std::vector<double>{10.0, 2.5, 0.0}));
}

TEST(CalibrationFile, RepeatedKeyKeepsItsLastValueAndExtraKeysAreWarnedInFirstReadOrder) {
    // The capture has to exist before the parse, since only warnings logged during its lifetime
    // are kept.
    vltest::ScopedCapture capture;
    // Lines 12 to 15 follow the ten settings lines and the marker line.
    const Calibration c = parse_calibration(
        settings_file({}, TALVEN_ROWS, {"colour = blue", "TUNE_DIODE_CURRENT = 99.5", "'shade' = x", "colour = red"}));
    EXPECT_EQ(c.tune_settings().current, 99.5);
    EXPECT_EQ(capture->messages(Level::warning),
              (std::vector<std::string>{
                  "Calibration key TUNE_DIODE_CURRENT given twice (lines 4 and 13); the value of line 13 is used",
                  "Calibration key COLOUR given twice (lines 12 and 15); the value of line 15 is used",
                  "Invalid param COLOUR found in calibration data", "Invalid param SHADE found in calibration data"}));
}

TEST(CalibrationFile, KorrinFileTreatsSweepKeysAsExtra) {
    vltest::ScopedCapture capture;
    // korrin_file leaves out the sweep lines, so the extra line is the only sweep key in the text.
    // Its value would be valid for another model, yet here it causes just a warning.
    const Calibration c = parse_calibration(korrin_file("1;2;3;4;1550\n1;2;3;4;1549\n", {"sweep_interval = 100"}));
    EXPECT_EQ(c.model(), "KORRIN");
    EXPECT_FALSE(c.sweep_settings().has_value());
    EXPECT_EQ(capture->messages(Level::warning),
              (std::vector<std::string>{"Invalid param SWEEP_INTERVAL found in calibration data"}));
}

TEST(CalibrationFile, OtherModelWordsNeedSweepKeysAndSixCellsButGetNoModeData) {
    // The sixth cell must be present but is not interpreted for this model: "junk" loads without
    // an error, and the 1 in the first row sets no flag. For TALVEN the same cell has to be a
    // number.
    const Calibration c = parse_calibration(
        settings_file({{"LASER_MODEL", "laser_model = orvel"}}, "1;2;3;4;1550;1\n1;2;3;4;1549;junk\n"));
    EXPECT_EQ(c.model(), "ORVEL");
    EXPECT_TRUE(c.sweep_settings().has_value());
    EXPECT_EQ(hop_flags(c), (std::vector<bool>{false, false}));
    EXPECT_EQ(mode_indices(c), (std::vector<std::optional<int>>{std::nullopt, std::nullopt}));

    // Five cells are enough for KORRIN only; any other model word brings the six-cell rule with
    // it.
    EXPECT_THROW(parse_calibration(settings_file({{"LASER_MODEL", "laser_model = orvel"}}, "1;2;3;4;1550\n")),
                 CalibrationError);
    EXPECT_THROW(parse_calibration(settings_file({{"LASER_MODEL", "laser_model = orvel"}, {"SWEEP_INTERVAL", ""}})),
                 CalibrationError);
}

TEST(CalibrationFile, FirstMissingRequiredKeyIsNamed) {
    struct Case {
        std::vector<std::string> dropped;
        const char* named;
    };
    // LASER_SRN and TUNE_METHOD are not in this list because a file may leave them out: the serial
    // number is then absent and the method is FILE. In the last two cases two keys are missing,
    // and the one named is the earlier in the fixed order, not the first in `dropped`.
    const std::vector<Case> cases = {
        {{"LASER_MODEL"}, "LASER_MODEL"},
        {{"TUNE_DIODE_CURRENT"}, "TUNE_DIODE_CURRENT"},
        {{"TUNE_TEC_TARGET"}, "TUNE_TEC_TARGET"},
        {{"ANTI_HYST_PHASE_V_SQUARED"}, "ANTI_HYST_PHASE_V_SQUARED"},
        {{"ANTI_HYST_INTERVAL"}, "ANTI_HYST_INTERVAL"},
        {{"SWEEP_DIODE_CURRENT"}, "SWEEP_DIODE_CURRENT"},
        {{"SWEEP_TEC_TARGET"}, "SWEEP_TEC_TARGET"},
        {{"SWEEP_INTERVAL"}, "SWEEP_INTERVAL"},
        // Keys are taken in a fixed order whatever their order in the file.
        {{"SWEEP_INTERVAL", "TUNE_TEC_TARGET"}, "TUNE_TEC_TARGET"},
        {{"ANTI_HYST_INTERVAL", "SWEEP_DIODE_CURRENT"}, "ANTI_HYST_INTERVAL"},
    };
    for (const Case& k : cases) {
        std::vector<std::pair<std::string, std::string>> replace;
        for (const auto& key : k.dropped) replace.emplace_back(key, "");
        try {
            parse_calibration(settings_file(replace));
            ADD_FAILURE() << "no error for " << k.named;
        } catch (const CalibrationError& e) {
            EXPECT_EQ(std::string(e.what()), std::string("Calibration data incomplete. Missing parameter '") + k.named + "'!");
        }
    }
}

TEST(CalibrationFile, StructuralFailuresRaiseCalibrationError) {
    struct Case {
        std::string text;
        const char* message;
    };
    const std::vector<Case> cases = {
        {"[default_settings]\nlaser_model = korrin\n", "Unexpected end of file. No calibration data found (line 2)"},
        {"[default_settings]\n", "Unexpected end of file. No calibration data found (line 1)"},
        {settings_file({}, ""), "Empty calibration received!"},
        {settings_file({}, "\n;;;;\n\"\";\"\"\n\n"), "Empty calibration received!"},
        {"", "Empty calibration received!"},
        // The settings block of a full file takes lines 1 to 12.
        {settings_file({}, "1.20;3.40;2.20;0.50;1565.000\n"), "Incorrect file format, missing columns! (line 13)"},
        {korrin_file("1;2;3;1550\n"), "Incorrect file format, missing columns! (line 10)"},
        {"1;2;3;1550\n", "Incorrect file format, missing columns! (line 1)"},
        // Skipped lines and every kind of line end count.
        {"1;2;3;4;1550\r\n\r;;\n\n1;2\n", "Incorrect file format, missing columns! (line 5)"},
        // A cell with blanks only is a cell, not an empty row.
        {"1;2;3;4;1550\n   \n", "Incorrect file format, missing columns! (line 2)"},
        // A quoted ";" does not split the cell.
        {"1;2;3;\"4;1550\"\n", "Incorrect file format, missing columns! (line 1)"},
        // Pauses of the anti-hysteresis ramp: none below 0, none above a minute.
        {settings_file({{"ANTI_HYST_INTERVAL", "anti_hyst_interval = [20, -5]"}}),
         "Anti-hysteresis pause of -5.0 ms is negative (key ANTI_HYST_INTERVAL, line 8)"},
        {settings_file({{"ANTI_HYST_INTERVAL", "anti_hyst_interval = [1e18]"}}),
         "Anti-hysteresis pause of 1e+18 ms is longer than the limit of 60000.0 ms (key ANTI_HYST_INTERVAL, line 8)"},
        {settings_file({{"ANTI_HYST_INTERVAL", "anti_hyst_interval = 60000.5"}}),
         "Anti-hysteresis pause of 60000.5 ms is longer than the limit of 60000.0 ms (key ANTI_HYST_INTERVAL, line 8)"},
    };
    for (const Case& k : cases) {
        try {
            parse_calibration(k.text);
            // ADD_FAILURE records the failure and lets the loop go on to the remaining cases,
            // where FAIL would leave the test.
            ADD_FAILURE() << "no error for: " << k.text;
        } catch (const CalibrationError& e) {
            EXPECT_EQ(std::string(e.what()), k.message) << k.text;
        }
    }
}

// The whole ramp is bounded as it runs: the sum of its pauses over its steps, not of the list
// as written. A single interval repeats for every step but the last; entries beyond the steps
// are never waited.
TEST(CalibrationFile, RampPausesAddUpToAMinuteAtMost) {
    struct Case {
        const char* name;
        std::string steps;
        std::string intervals;
        std::optional<std::string> refusal;  // nullopt: the file loads
    };
    // Builds a list of one 35.0 and 199 zeros. With a single interval of 60000 ms, 199 of the 200
    // steps wait, which gives the 11940000.0 ms in the message.
    std::string two_hundred_steps = "[35.0";
    for (int i = 1; i < 200; ++i) two_hundred_steps += ", 0.0";
    two_hundred_steps += "]";
    // The limit itself is allowed: three steps at 30000 ms wait twice, 60000 ms in all, and load,
    // while 30000 and 30000.5 make 60000.5 and are refused. Each single pause here is within its
    // own limit, so a refusal can come only from the sum. With two steps and [60000, 0, 60000] the
    // third entry is left out and the sum stays at 60000.
    const std::vector<Case> cases = {
        {"200 steps of a minute", two_hundred_steps, "[60000]",
         "Anti-hysteresis pauses add up to 11940000.0 ms over 200 steps, longer than the limit of 60000.0 ms "
         "(key ANTI_HYST_INTERVAL, line 8)"},
        {"three steps of half a minute: the last step waits 0", "[30.0, 5.0, 0.0]", "[30000]", std::nullopt},
        {"three steps, one interval of a minute", "[30.0, 5.0, 0.0]", "[60000]",
         "Anti-hysteresis pauses add up to 120000.0 ms over 3 steps, longer than the limit of 60000.0 ms "
         "(key ANTI_HYST_INTERVAL, line 8)"},
        {"one step waits nothing", "[30.0]", "[60000]", std::nullopt},
        {"a list entry by entry", "[30.0, 5.0, 0.0]", "[30000, 30000.5]",
         "Anti-hysteresis pauses add up to 60000.5 ms over 3 steps, longer than the limit of 60000.0 ms "
         "(key ANTI_HYST_INTERVAL, line 8)"},
        {"entries beyond the steps are not waited", "[35.0, 0.0]", "[60000, 0, 60000]", std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::string text = settings_file({{"ANTI_HYST_PHASE_V_SQUARED", "anti_hyst_phase_v_squared = " + k.steps},
                                                {"ANTI_HYST_INTERVAL", "anti_hyst_interval = " + k.intervals}});
        if (!k.refusal) {
            EXPECT_NO_THROW(parse_calibration(text));
            // Leaves before the code below, which reads `refusal` and needs it to hold a value.
            continue;
        }
        try {
            parse_calibration(text);
            ADD_FAILURE() << "loaded";
        } catch (const CalibrationError& e) {
            EXPECT_EQ(std::string(e.what()), *k.refusal);
        }
    }
}

TEST(CalibrationFile, BadValuesRaiseInvalidArgumentError) {
    struct Case {
        std::string text;
        std::optional<std::string> message;
    };
    // A value that cannot be read is an InvalidArgumentError, while a wrong structure is a
    // CalibrationError. Text such as "1e999" or 100000 nines is a well-formed number too large for
    // a double, so it is reported as not finite rather than as unreadable. Long values are cut to
    // 77 characters plus "...", 80 in all. The literal with "15\0" is split before "50" because
    // the compiler would otherwise read \050 as one octal escape. SWEEP_INTERVAL has to be a whole
    // number that fits an int, so "200.0" and 99999999999 fail alike.
    const std::vector<Case> cases = {
        {"1;2;x;4;1550\n", "could not convert string to float: 'x' (line 1)"},
        {"1;2;3;4;1550\n\n1;2;3;4;\n", "could not convert string to float: '' (line 3)"},
        {"1;2;3;4;15\"50\n", "could not convert string to float: '15\"50' (line 1)"},
        {"1;2;3;4;\"15\"\"50\"\n", "could not convert string to float: '15\"50' (line 1)"},
        // Control characters are shown escaped, so a NUL does not cut the message short.
        {bytes("1;2;3;4;15\0" "50\n"), "could not convert string to float: '15\\x0050' (line 1)"},
        {"1;2;3;4;\"15\x1b[2J\"\n", "could not convert string to float: '15\\x1b[2J' (line 1)"},
        {"1;2;3;4;0x10\n", "could not convert string to float: '0x10' (line 1)"},
        {"1;2;3;4;nan\n", "Calibration value 'nan' is not a finite number (line 1)"},
        {"1;2;3;4;-inf\n", "Calibration value '-inf' is not a finite number (line 1)"},
        {"1;2;3;4;1e999\n", "Calibration value '1e999' is not a finite number (line 1)"},
        {"inf;2;3;4;1550\n", "Calibration value 'inf' is not a finite number (line 1)"},
        // Long junk is cut short in the message.
        {"1;2;3;4;" + std::string(100000, '9') + "\n",
         "Calibration value '" + std::string(77, '9') + "...' is not a finite number (line 1)"},
        {"1;2;3;4;" + std::string(100, 'x') + "\n",
         "could not convert string to float: '" + std::string(77, 'x') + "...' (line 1)"},
        {settings_file({}, "1;2;3;4;1550;x\n"), "could not convert string to float: 'x' (line 13)"},
        {settings_file({}, "1;2;3;4;1550;0\n1;2;3;4;1550;nan\n"),
         "Calibration value 'nan' is not a finite number (line 14)"},
        {settings_file({{"TUNE_METHOD", "tune_method = fast"}}), "'FAST' is not a valid TuneMethod (key TUNE_METHOD, line 6)"},
        {settings_file({{"TUNE_METHOD", bytes("tune_method = \"FI\0LE\"")}}),
         "'FI\\x00LE' is not a valid TuneMethod (key TUNE_METHOD, line 6)"},
        {settings_file({{"SWEEP_INTERVAL", "sweep_interval = 200.0"}}),
         "invalid literal for int() with base 10: '200.0' (key SWEEP_INTERVAL, line 11)"},
        {settings_file({{"SWEEP_INTERVAL", "sweep_interval = [200.5]"}}),
         "invalid literal for int() with base 10: '200.5' (key SWEEP_INTERVAL, line 11)"},
        {settings_file({{"SWEEP_INTERVAL", "sweep_interval = 99999999999"}}),
         "invalid literal for int() with base 10: '99999999999' (key SWEEP_INTERVAL, line 11)"},
        {settings_file({{"TUNE_TEC_TARGET", "tune_tec_target = warm"}}),
         "could not convert string to float: 'WARM' (key TUNE_TEC_TARGET, line 5)"},
        {settings_file({{"ANTI_HYST_INTERVAL", "anti_hyst_interval = []"}}),
         "could not convert string to float: '' (key ANTI_HYST_INTERVAL, line 8)"},
        {settings_file({{"ANTI_HYST_INTERVAL", "anti_hyst_interval = [1,,2]"}}),
         "could not convert string to float: '' (key ANTI_HYST_INTERVAL, line 8)"},
        {settings_file({{"ANTI_HYST_INTERVAL", "anti_hyst_interval = ten"}}),
         "could not convert string to float: 'TEN' (key ANTI_HYST_INTERVAL, line 8)"},
        // Lists are read as numbers while the block is read, even under keys nobody asks for.
        {settings_file({}, TALVEN_ROWS, {"colour = [red]"}), "could not convert string to float: 'RED' (key COLOUR, line 12)"},
    };
    for (const Case& k : cases) {
        try {
            parse_calibration(k.text);
            ADD_FAILURE() << "no error for: " << k.text.substr(0, 100);
        } catch (const InvalidArgumentError& e) {
            if (k.message) {
                EXPECT_EQ(std::string(e.what()), *k.message) << k.text.substr(0, 100);
            }
        } catch (const std::exception& e) {
            // Another exception type is reported with its text here instead of ending the test, so
            // the remaining cases still run.
            ADD_FAILURE() << "wrong error type for: " << k.text << ": " << e.what();
        }
    }
}

TEST(CalibrationFile, QuotedCellsAndBlanksAroundNumbers) {
    // Blanks are trimmed both outside and inside the quotes, tabs included. In the second row
    // everything after the sixth cell is ignored, even a quoted cell holding ";" and a doubled
    // quote.
    const Calibration c = parse_calibration(
        settings_file({}, "\"1.5\" ; 2.5 ;\"\t3.5 \";\"4.5\";\" 1550.25\";\"1\"\n"
                          "1;2;3;4;1550.0;\"0\";extra;\"more;\"\"cells\";\n"));
    ASSERT_EQ(c.size(), 2u);
    EXPECT_EQ(c.entries()[0].heater_values(), (std::array<double, 4>{1.5, 2.5, 3.5, 4.5}));
    EXPECT_EQ(c.entries()[0].wavelength, 1550.25);
    EXPECT_EQ(hop_flags(c), (std::vector<bool>{true, false}));
}

TEST(CalibrationFile, SkippedLinesDoNotCountAsRows) {
    const Calibration c =
        parse_calibration("1;2;3;4;1550.2\n\n;;;;;\n\"\";;\"\"\r\n1;2;3;4;1550.1\r\r1;2;3;4;1550.0\n");
    ASSERT_EQ(c.size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.entries()[static_cast<std::size_t>(i)].cycler_index, i);
}

TEST(CalibrationFile, ModeHopFlagIsTruncatedTowardZero) {
    struct Case {
        const char* cell;
        bool hop;
    };
    // The cell is read as a number, cut to its whole part and compared with 1. So 1.5 and 1.99e0
    // become 1 and set the flag, 0.9 and -0.5 become 0, and 2 and -1 stay different from 1.
    for (const Case& k : {Case{"1", true}, Case{"1.0", true}, Case{"1.5", true}, Case{" 1 ", true},
                          Case{"1.99e0", true}, Case{"0", false}, Case{"0.9", false}, Case{"2", false},
                          Case{"-1", false}, Case{"-0.5", false}}) {
        const Calibration c = parse_calibration(settings_file({}, std::string("1;2;3;4;1550;") + k.cell + "\n"));
        EXPECT_EQ(c.entries()[0].mode_hop_flag, k.hop) << k.cell;
    }
}

TEST(CalibrationFile, EachRunOfModeHopRowsStartsANewModeIndex) {
    // Counting begins at 1 and goes up at the first flagged row of a run, not at each flagged row.
    // The table opens with a flagged row, so its first index is already 2; the two flagged rows at
    // 1550.3 raise it once, to 3, and the ordinary rows keep the index of the run before them.
    const Calibration c = parse_calibration(settings_file({},
                                                          "1;1;1;1;1550.6;1\n"
                                                          "1;1;1;1;1550.6;0\n"
                                                          "1;1;1;1;1550.5;0\n"
                                                          "1;1;1;1;1550.3;1\n"
                                                          "1;1;1;1;1550.3;1\n"
                                                          "1;1;1;1;1550.3;0\n"
                                                          "1;1;1;1;1550.2;1\n"
                                                          "1;1;1;1;1550.2;0\n"));
    EXPECT_EQ(mode_indices(c), (std::vector<std::optional<int>>{2, 2, 2, 3, 3, 3, 4, 4}));
}

TEST(CalibrationFile, MalformedBytesGiveTypedErrors) {
    // Binary junk, NUL bytes in the settings block and very long lines end in an error of the
    // library's own kinds, never anything else.
    std::string junk;
    // 131 is odd, so 256 steps in a row produce every byte value once, and 4096 steps go through
    // them 16 times. The junk therefore holds NULs, quotes, separators and line ends, and is the
    // same in every run.
    for (int i = 0; i < 4096; ++i) junk.push_back(static_cast<char>((i * 131 + 7) % 256));
    const std::vector<std::string> inputs = {
        junk,
        "[default_settings]\n" + junk,
        bytes("[default_settings]\nlaser_\0model = x\n[look_up_table]\n1;2;3;4;5;0\n"),
        std::string(1 << 20, '7'),
        "1;2;3;4;" + std::string(1 << 20, '5') + "\n",
        "[default_settings]\n" + std::string(1 << 20, '=') + "\n[look_up_table]\n",
    };
    for (const auto& text : inputs) {
        // EXPECT_THROW also accepts types derived from VorlaneError, so the test leaves open which
        // of them an input ends in.
        EXPECT_THROW(parse_calibration(text), VorlaneError);
    }
}

// Files that cannot be a calibration end in FileError naming the file and the reason, before
// anything is read from them: a FIFO without a writer would block the reader for ever, and
// /dev/zero or a huge file would fill the memory.
TEST(CalibrationFile, FilesThatCannotBeACalibrationRaiseFileErrorWithoutBeingRead) {
    const auto dir = std::filesystem::temp_directory_path() / ("vl_bad_calibrations_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto fifo = dir / "fifo.csv";
    // ASSERT stops the test here, since the FIFO case below means nothing without the FIFO.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto to_zero = dir / "zero.csv";
    // The link has a harmless name and is itself no device, so this case shows that the target of
    // a link decides.
    std::filesystem::create_symlink("/dev/zero", to_zero);
    // Sparse: one byte above the limit takes no disk space.
    const auto huge = dir / "huge.csv";
    // resize_file works on an existing file only, so an empty one is created first.
    std::ofstream(huge).close();
    // One byte over the limit is the smallest size that must be refused.
    std::filesystem::resize_file(huge, MAX_CALIBRATION_FILE_SIZE + 1);
    const auto missing = dir / "missing.csv";

    struct Case {
        std::filesystem::path path;
        std::string message;
    };
    const std::string not_regular = "Not a regular file; a calibration is read only from a regular file: '";
    // The first two messages use the system's error numbers, 2 for a missing file and 21 for a
    // directory. `missing` is only a path; nothing is created under it.
    const std::vector<Case> cases = {
        {missing, "[Errno 2] No such file or directory: '" + missing.string() + "'"},
        {dir, "[Errno 21] Is a directory: '" + dir.string() + "'"},
        {fifo, not_regular + fifo.string() + "'"},
        {"/dev/zero", not_regular + "/dev/zero'"},
        {to_zero, not_regular + to_zero.string() + "'"},
        {huge, "Calibration file larger than the limit of 1 GiB: '" + huge.string() + "'"},
    };
    for (const Case& k : cases) {
        try {
            load_calibration(k.path);
            ADD_FAILURE() << "no error for " << k.path;
        } catch (const FileError& e) {
            EXPECT_EQ(std::string(e.what()), k.message);
        }
    }
    // remove_all deletes the symbolic link itself and does not follow it to /dev/zero.
    std::filesystem::remove_all(dir);
}

// The shipped tables load and keep the order the cycler and the mode-hop starts rely on: rows
// from the longest wavelength to the shortest, and every mode-hop run followed by the ordinary
// row whose wavelength it carries.
TEST(CalibrationFile, ShippedExampleTablesLoadInCyclerOrder) {
    struct Case {
        const char* file;
        const char* model;
        std::size_t rows;
        double min_wl;
        double max_wl;
        int precision;
        int modes;
    };
    // From 1527.6 to 1567.2 in steps of 0.01 there are 3961 wavelengths. Four mode hops take the
    // index from 1 to 5, and the 4 * 3 further rows fit three flagged rows per hop. For KORRIN, 41
    // rows over 1.0 fit steps of 0.025, which need three decimals. A `modes` of 0 marks a table
    // without sweep settings and mode data.
    for (const Case& k : {Case{"korrin_example.csv", "KORRIN", 41, 1550.0, 1551.0, 3, 0},
                          Case{"talven_demo.csv", "TALVEN", 3961 + 4 * 3, 1527.6, 1567.2, 2, 5}}) {
        const Calibration c = load_calibration(std::filesystem::path(VL_EXAMPLES_DIR) / k.file);
        EXPECT_EQ(c.model(), k.model);
        EXPECT_EQ(c.size(), k.rows) << k.file;
        EXPECT_EQ(c.min_wl(), k.min_wl);
        EXPECT_EQ(c.max_wl(), k.max_wl);
        EXPECT_EQ(c.precision(), k.precision);
        EXPECT_EQ(c.sweep_settings().has_value(), k.modes > 0);
        const auto& rows = c.entries();
        // Written as i + 1 < size because size() - 1 would wrap round for an empty table.
        for (std::size_t i = 0; i + 1 < rows.size(); ++i) {
            // ASSERT ends the test at the first row out of order instead of reporting thousands of
            // rows.
            ASSERT_GE(rows[i].wavelength, rows[i + 1].wavelength) << k.file << " row " << i;
            // Comparing each flagged row with its successor covers a run of any length: equality
            // passes from row to row until the ordinary row that ends the run.
            if (rows[i].mode_hop_flag) {
                ASSERT_EQ(rows[i].wavelength, rows[i + 1].wavelength) << k.file << " row " << i;
            }
        }
        // The loop looks at pairs and never tests the last row's flag, so a run at the very end,
        // with no ordinary row after it, has to be ruled out here.
        EXPECT_FALSE(rows.back().mode_hop_flag);
        if (k.modes > 0) {
            EXPECT_EQ(rows.back().mode_index(), k.modes);
            // A wavelength of a mode hop starts at the first row of its run.
            const CalibrationEntry& start = c.get_mode_hop_start(1559.2);
            EXPECT_TRUE(start.mode_hop_flag);
            // An unflagged row just before the start proves that it is the first of its run and
            // not one from the middle. The cycler index serves as the row position, and it must be
            // at least 1 for this lookup.
            EXPECT_FALSE(rows[static_cast<std::size_t>(start.cycler_index) - 1].mode_hop_flag);
            // Looking up the same wavelength by index gives the ordinary row, so the two lookups
            // must lead to different rows.
            EXPECT_FALSE(c[1559.2].mode_hop_flag);
        }
    }
}
