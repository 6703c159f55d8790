/*
 * Tests the settings store behind SettingsManager's static calls: its defaults, loading with
 * completion, get and set, saving, and the effect on the installed log handlers. The tree and the
 * handlers are shared by the whole process, so a test that needs a fresh start resets the store
 * and puts its file in place before the first access. Most tests write a TOML file, load it and
 * compare the whole tree with the defaults plus the expected changes. Log messages are part of the
 * checked behaviour and are recorded by a ScopedCapture opened before the step that logs. The last
 * test starts the handlers on broken configurations and looks for the fallback and its warning.
 */
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>
#include <functional>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStatusBar>

#include <vorlanelasers/exceptions/errors.h>
#include <vorlanelasers/log.h>

#include "capture_handler.h"
#include "loggers_handlers/file_logger.h"
#include "loggers_handlers/install.h"
#include "loggers_handlers/status_bar_logger.h"
#include "loggers_handlers/terminal_logger.h"
#include "logging_fixture.h"
#include "settings/settings_manager.h"

using settings::SettingsManager;
using vorlanelasers::log::Level;

namespace {

// Prints a tree as TOML text for failure messages; the comparisons themselves work on the tables.
std::string dump(const toml::table& table) {
    std::ostringstream out;
    out << toml::toml_formatter{table};
    return out.str();
}

// Returns a reference into the given table, so edits through it change the caller's tree. The key
// must exist and hold a table: neither pointer is checked, and a wrong key dereferences null.
toml::table& sub(toml::table& table, std::string_view key) { return *table.get(key)->as_table(); }

// Adds nothing to LoggingTest but a suite name; config_dir(), temp_path() and the file helpers
// come from there.
class SettingsStoreTest : public LoggingTest {};

TEST_F(SettingsStoreTest, WithoutAFileTheStoreHoldsTheDefaultsAndWritesNothing) {
    // The store reports paths with native separators, so the expected path is converted the same
    // way.
    const QString dir = QDir::toNativeSeparators(config_dir());
    EXPECT_EQ(SettingsManager::config_dir(), dir);
    EXPECT_EQ(SettingsManager::config_path(), dir + QDir::separator() + "settings.toml");
    // Asking for the paths is enough to create the folder, while the file itself stays absent
    // until something saves, as the last check shows.
    EXPECT_TRUE(QFileInfo(config_dir()).isDir()) << "the configuration folder is created";
    EXPECT_EQ(*SettingsManager::tree(), SettingsManager::DEFAULT_SETTINGS());
    EXPECT_EQ(SettingsManager::get({"logging", "dir"}).as_string(), (dir + QDir::separator() + "logs").toStdString());
    EXPECT_EQ(SettingsManager::get({"logging", "level", "terminal"}).as_string(), "INFO");
    EXPECT_TRUE(SettingsManager::get({"logging", "rotation", "rotate_logs"}).as_bool());
    EXPECT_EQ(SettingsManager::get({"logging", "rotation", "months"}).as_int(), 12);
    // Remote control is off and, when switched on, for this computer only.
    EXPECT_FALSE(SettingsManager::get({"remote", "enabled"}).as_bool());
    EXPECT_EQ(SettingsManager::get({"remote", "port"}).as_int(), 5025);
    EXPECT_FALSE(SettingsManager::get({"remote", "allow_other_computers"}).as_bool());
    EXPECT_EQ(SettingsManager::get({"remote", "allow_list"}).as_string(), "");
    EXPECT_EQ(SettingsManager::get({"remote", "idle_timeout_s"}).as_int(), 600);
    EXPECT_FALSE(QFileInfo::exists(SettingsManager::config_path()));
}

// Guards against the store sharing nodes with the defaults: a change made through set would then
// leak into later loads.
TEST_F(SettingsStoreTest, DefaultsTakenIntoTheStoreAreIndependentCopies) {
    SettingsManager::set({"logging", "level", "log_file"}, "DEBUG");
    EXPECT_EQ(*SettingsManager::DEFAULT_SETTINGS()["logging"]["level"]["log_file"].value<std::string>(), "INFO");
    // A missing file means plain defaults, so this second load would bring DEBUG back if set had
    // altered the defaults.
    SettingsManager::load_settings(temp_path("missing.toml"));
    EXPECT_EQ(SettingsManager::get({"logging", "level", "log_file"}).as_string(), "INFO");
}

// One input for the completion test: the file text, the edits that turn the defaults into the
// expected tree, and the exact warnings in order. A case whose bad values all fall back has an
// empty change.
struct CompletionCase {
    const char* name;
    std::string file;
    std::function<void(toml::table& expected)> change;  // applied to the defaults
    std::vector<std::string> warnings = {};              // one per value replaced by its default
};

// Builds the expected warning word for word. Values are passed as TOML prints them, so text brings
// its own quotes: "six" arrives with quotes, 1.5 without.
std::string wrong_kind(const std::string& key, const std::string& found, const std::string& used) {
    return "Setting '" + key + "' has the value " + found + ", which is of the wrong kind; using the default " + used;
}

// The limits are inclusive, as the cases show: for the idle time-out 86400 is kept, while 86401
// and 0 are replaced by 600.
std::string out_of_range(const std::string& key, const std::string& found, const std::string& limits,
                         const std::string& used) {
    return "Setting '" + key + "' has the value " + found + ", which is outside " + limits + "; using the default " +
           used;
}

// For a value of the right kind that is still not usable; the reason has to read on after "which",
// as in "is not a folder".
std::string refused(const std::string& key, const std::string& found, const std::string& why, const std::string& used) {
    return "Setting '" + key + "' has the value " + found + ", which " + why + "; using the default " + used;
}

const std::string NOT_A_LEVEL = "is not a level name (DEBUG, INFO, WARNING, ERROR or CRITICAL)";

// Worked out at run time because the default log folder lies under the test's own configuration
// folder; the quotes match how a text value is printed.
std::string default_dir() { return "\"" + SettingsManager::default_log_dir().toStdString() + "\""; }

TEST_F(SettingsStoreTest, LoadedFilesAreCompletedAgainstTheDefaults) {
    // A real file for the case where the log folder is a plain file. The same path with "_logs"
    // added is used as a folder that does not exist yet.
    const QString plain_file = temp_path("plain_file");
    write_file(plain_file, "x");
    // Warnings are expected in key order, not file order: with terminal = 30 written before
    // log_file = 5, the log_file warning still comes first. A long value is cut to 80 characters,
    // which is the opening quote, 76 letters and three dots.
    const std::vector<CompletionCase> cases = {
        {"empty file", "", [](toml::table&) {}},
        {"only the level table",
         "[logging.level]\nlog_file = \"DEBUG\"\n",
         [](toml::table& t) { sub(sub(t, "logging"), "level").insert_or_assign("log_file", "DEBUG"); }},
        {"months as text", "[logging.rotation]\nmonths = \"six\"\n", [](toml::table&) {},
         {wrong_kind("logging / rotation / months", "\"six\"", "12")}},
        {"months as a float", "[logging.rotation]\nmonths = 1.5\n", [](toml::table&) {},
         {wrong_kind("logging / rotation / months", "1.5", "12")}},
        {"rotate_logs as 1 takes the default", "[logging.rotation]\nrotate_logs = 1\n", [](toml::table&) {},
         {wrong_kind("logging / rotation / rotate_logs", "1", "true")}},
        {"rotate_logs as text", "[logging.rotation]\nrotate_logs = \"yes\"\n", [](toml::table&) {},
         {wrong_kind("logging / rotation / rotate_logs", "\"yes\"", "true")}},
        {"a boolean passes for an integer",
         "[logging.rotation]\nmonths = true\n",
         [](toml::table& t) { sub(sub(t, "logging"), "rotation").insert_or_assign("months", true); }},
        {"text where a table belongs", "[logging]\nlevel = \"DEBUG\"\n", [](toml::table&) {},
         {wrong_kind("logging / level", "\"DEBUG\"", "table")}},
        {"logging not a table", "logging = 5\n", [](toml::table&) {}, {wrong_kind("logging", "5", "table")}},
        {"numbers where text belongs", "[logging]\ndir = 123\n[logging.level]\nterminal = 30\nlog_file = 5\n",
         [](toml::table&) {},
         {wrong_kind("logging / dir", "123", default_dir()), wrong_kind("logging / level / log_file", "5", "\"INFO\""),
          wrong_kind("logging / level / terminal", "30", "\"INFO\"")}},
        {"an array where text belongs", "[logging]\ndir = [1, 2]\n", [](toml::table&) {},
         {wrong_kind("logging / dir", "an array", default_dir())}},
        {"a long value is shown cut short", "[logging.rotation]\nmonths = \"" + std::string(200, 'm') + "\"\n",
         [](toml::table&) {},
         {wrong_kind("logging / rotation / months", "\"" + std::string(76, 'm') + "...", "12")}},
        {"valid values are kept",
         "[logging]\ndir = \"/var/log/x\"\n[logging.level]\nstatus_bar = \"ERROR\"\n"
         "[logging.rotation]\nrotate_logs = false\ndays = 3\nyears = 2\n",
         [](toml::table& t) {
             // Has to be a reference: a plain auto would copy the table and the edits below would
             // be lost.
             auto& logging = sub(t, "logging");
             logging.insert_or_assign("dir", "/var/log/x");
             sub(logging, "level").insert_or_assign("status_bar", "ERROR");
             auto& rotation = sub(logging, "rotation");
             rotation.insert_or_assign("rotate_logs", false);
             rotation.insert_or_assign("days", 3);
             rotation.insert_or_assign("years", 2);
         }},
        {"remote values within their limits are kept",
         "[remote]\nenabled = true\nport = 0\nallow_other_computers = true\nallow_list = \"10.0.0.0/8\"\n"
         "idle_timeout_s = 86400\n",
         [](toml::table& t) {
             // Port 0 and 86400 seconds sit exactly on their limits, so this case also proves that
             // the bounds are inclusive.
             auto& remote = sub(t, "remote");
             remote.insert_or_assign("enabled", true);
             remote.insert_or_assign("port", 0);
             remote.insert_or_assign("allow_other_computers", true);
             remote.insert_or_assign("allow_list", "10.0.0.0/8");
             remote.insert_or_assign("idle_timeout_s", 86400);
         }},
        {"remote port above 65535", "[remote]\nport = 65536\n", [](toml::table&) {},
         {out_of_range("remote / port", "65536", "0 to 65535", "5025")}},
        {"remote port below 0", "[remote]\nport = -1\n", [](toml::table&) {},
         {out_of_range("remote / port", "-1", "0 to 65535", "5025")}},
        {"idle time-out of 0",
         "[remote]\nidle_timeout_s = 0\n", [](toml::table&) {},
         {out_of_range("remote / idle_timeout_s", "0", "1 to 86400", "600")}},
        {"idle time-out of more than a day", "[remote]\nidle_timeout_s = 86401\n", [](toml::table&) {},
         {out_of_range("remote / idle_timeout_s", "86401", "1 to 86400", "600")}},
        {"remote switches and allow-list of the wrong kind",
         "[remote]\nenabled = \"yes\"\nallow_other_computers = 1\nallow_list = [\"10.0.0.1\"]\nport = \"5025\"\n",
         [](toml::table&) {},
         {wrong_kind("remote / allow_list", "an array", "\"\""), wrong_kind("remote / allow_other_computers", "1", "false"),
          wrong_kind("remote / enabled", "\"yes\"", "false"), wrong_kind("remote / port", "\"5025\"", "5025")}},
        {"remote not a table", "remote = true\n", [](toml::table&) {}, {wrong_kind("remote", "true", "table")}},
        // Values of the right kind are checked too, and a refused one takes its default.
        {"level names must be known, exactly",
         "[logging.level]\nlog_file = \"BOGUS\"\nstatus_bar = \"info\"\nterminal = \"CRITICAL\"\n",
         [](toml::table& t) { sub(sub(t, "logging"), "level").insert_or_assign("terminal", "CRITICAL"); },
         {refused("logging / level / log_file", "\"BOGUS\"", NOT_A_LEVEL, "\"INFO\""),
          refused("logging / level / status_bar", "\"info\"", NOT_A_LEVEL, "\"INFO\"")}},
        {"rotation ages below 0 or beyond a century",
         "[logging.rotation]\ndays = -1\nhours = 878401\nmonths = 1201\nyears = 9223372036854775807\n",
         [](toml::table&) {},
         {out_of_range("logging / rotation / days", "-1", "0 to 36600", "0"),
          out_of_range("logging / rotation / hours", "878401", "0 to 878400", "0"),
          out_of_range("logging / rotation / months", "1201", "0 to 1200", "12"),
          out_of_range("logging / rotation / years", "9223372036854775807", "0 to 100", "0")}},
        {"rotation ages at their limits are kept",
         "[logging.rotation]\ndays = 36600\nhours = 878400\nmonths = 0\nyears = 100\n",
         [](toml::table& t) {
             // The upper limits describe about the same span in different units: 100 years are
             // 1200 months, 36600 days are 100 times 366, and 878400 hours are 36600 times 24.
             auto& rotation = sub(sub(t, "logging"), "rotation");
             rotation.insert_or_assign("days", 36600);
             rotation.insert_or_assign("hours", 878400);
             rotation.insert_or_assign("months", 0);
             rotation.insert_or_assign("years", 100);
         }},
        {"a log folder that is a file", "[logging]\ndir = \"" + plain_file.toStdString() + "\"\n", [](toml::table&) {},
         {refused("logging / dir", "\"" + plain_file.toStdString() + "\"", "is not a folder", default_dir())}},
        {"a log folder that does not exist yet is kept",
         "[logging]\ndir = \"" + (plain_file + "_logs").toStdString() + "\"\n",
         [plain_file](toml::table& t) { sub(t, "logging").insert_or_assign("dir", (plain_file + "_logs").toStdString()); }},
        {"unknown keys are kept",
         "top = 1\n[logging]\nextra = 1.5\n[logging.rotation]\nweeks = 2\n[other]\nx = [1, 2]\n",
         [](toml::table& t) {
             // Unknown entries are expected at three depths, next to completed known ones: a value
             // and a whole table at the top, a value in logging and one in rotation.
             t.insert_or_assign("top", 1);
             t.insert_or_assign("other", toml::table{{"x", toml::array{1, 2}}});
             sub(t, "logging").insert_or_assign("extra", 1.5);
             sub(sub(t, "logging"), "rotation").insert_or_assign("weeks", 2);
         }},
    };
    // All cases share one path and one store. That works because a load starts again from the
    // defaults, so nothing from the previous case may show up in the next.
    const QString path = temp_path("loaded.toml");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(path, c.file);
        // Opened anew for each case, so the warnings compared below belong to this load alone.
        vltest::ScopedCapture capture;
        SettingsManager::load_settings(path);
        toml::table expected = SettingsManager::DEFAULT_SETTINGS();
        c.change(expected);
        EXPECT_EQ(*SettingsManager::tree(), expected) << "loaded:\n" << dump(*SettingsManager::tree());
        // Compares the full list, so an extra, missing or reordered warning fails too, and a case
        // without warnings must log none.
        EXPECT_EQ(capture->messages(Level::warning), c.warnings);
    }
}

// There is no explicit load here: the first access has to read the file by itself.
TEST_F(SettingsStoreTest, TheSettingsFileIsLoadedWhenTheStoreIsCreated) {
    // The store has not been touched yet, so the folder may not exist and is made here before the
    // file is written.
    ASSERT_TRUE(QDir().mkpath(config_dir()));
    write_file(config_dir() + "/settings.toml", "[logging.level]\nterminal = \"ERROR\"\n");
    EXPECT_EQ(SettingsManager::get({"logging", "level", "terminal"}).as_string(), "ERROR");
}

// A load does not merge into the current tree. The file names only days, so days becomes 9 instead
// of 4 and log_file goes back to INFO instead of staying DEBUG.
TEST_F(SettingsStoreTest, LoadingReplacesEarlierChanges) {
    SettingsManager::set({"logging", "level", "log_file"}, "DEBUG");
    SettingsManager::set({"logging", "rotation", "days"}, 4);
    write_file(temp_path("no_level.toml"), "[logging.rotation]\ndays = 9\n");
    SettingsManager::load_settings(temp_path("no_level.toml"));
    EXPECT_EQ(SettingsManager::get({"logging", "level", "log_file"}).as_string(), "INFO");
    EXPECT_EQ(SettingsManager::get({"logging", "rotation", "days"}).as_int(), 9);

    // A missing file is not an error; it also clears the 9 taken from the file before.
    SettingsManager::load_settings(temp_path("does_not_exist.toml"));
    EXPECT_EQ(*SettingsManager::tree(), SettingsManager::DEFAULT_SETTINGS());
}

TEST_F(SettingsStoreTest, LoadLogsWhatItReads) {
    SettingsManager::config_path();  // the store exists before the capture starts
    vltest::ScopedCapture capture;
    SettingsManager::load_settings(temp_path("missing.toml"));
    write_file(temp_path("present.toml"), "");
    SettingsManager::load_settings(temp_path("present.toml"));
    const std::string present = temp_path("present.toml").toStdString();
    // The missing file gives one message and the present one two, before and after reading, in
    // this order.
    EXPECT_EQ(capture->messages(Level::debug),
              (std::vector<std::string>{"Settings file not found. Using default settings.",
                                        "Loading settings from file: " + present, "Loaded settings from " + present}));
}

TEST_F(SettingsStoreTest, UnknownKeysSurviveASaveAndKnownKeysKeepTheirOrder) {
    // Mixes unknown content of many shapes: a quoted key, a float, a date-time, an array of tables
    // and a nested table. Known keys are mostly left out, so the save has to write completed
    // values as well.
    const std::string file =
        "\"odd key\" = \"kept\"\n"
        "[logging]\nextra = 1.5\nwhen = 2025-01-31T10:00:00\n"
        "[logging.rotation]\nweeks = 2\nmonths = 6\n"
        "[[plugins]]\nname = \"a\"\n[[plugins]]\nname = \"b\"\n"
        "[other.deep]\nlist = [\"x\", \"y\"]\n";
    write_file(temp_path("custom.toml"), file);
    SettingsManager::load_settings(temp_path("custom.toml"));
    // A copy of the tree, so the later load cannot change what it is compared with.
    const toml::table loaded = *SettingsManager::tree();
    SettingsManager::save_settings();

    const std::string saved = read_file(SettingsManager::config_path());
    // Comparing parsed tables ignores layout and key order; the order is checked separately on the
    // text below.
    EXPECT_EQ(toml::parse(saved), loaded) << saved;
    // Without a path the settings file itself is read, which closes the round trip from tree to
    // file and back.
    SettingsManager::load_settings();
    EXPECT_EQ(*SettingsManager::tree(), loaded);

    // Keys the store knows are written in the order of the defaults.
    const std::vector<std::string> in_order = {"dir =",         "[logging.level]", "log_file =",    "status_bar =",
                                               "terminal =",    "[logging.rotation]", "rotate_logs =", "days =",
                                               "hours =",       "months = 6",      "years =",
                                               "[remote]",      "enabled =",       "port =",
                                               "allow_other_computers =", "allow_list =", "idle_timeout_s ="};
    // Each text must first appear further on than the one before it, so unknown keys may stand in
    // between without failing the test.
    std::size_t previous = 0;
    for (const auto& text : in_order) {
        const auto at = saved.find(text);
        // Has to stop the test here, because npos is the largest position and would pass the
        // greater-than check below.
        ASSERT_NE(at, std::string::npos) << text << " in\n" << saved;
        EXPECT_GT(at, previous) << text << " in\n" << saved;
        previous = at;
    }
}

TEST_F(SettingsStoreTest, SaveLogsThePathWritten) {
    vltest::ScopedCapture capture;
    // Saving to a given path works on a store that was never loaded from a file, and writes the
    // completed defaults.
    SettingsManager::save_settings(temp_path("out.toml"));
    EXPECT_TRUE(capture->contains(Level::info, "Saving settings to " + temp_path("out.toml").toStdString()));
    EXPECT_EQ(toml::parse(read_file(temp_path("out.toml"))), SettingsManager::DEFAULT_SETTINGS());
}

// Loading another file takes over its values but not its path: a later save without a path still
// goes to the settings file.
TEST_F(SettingsStoreTest, ConfigPathStaysTheSettingsFileAfterLoadingAnotherFile) {
    const QString settings_file = SettingsManager::config_path();
    write_file(temp_path("elsewhere.toml"), "[logging.level]\nstatus_bar = \"WARNING\"\n");
    SettingsManager::load_settings(temp_path("elsewhere.toml"));
    EXPECT_EQ(SettingsManager::config_path(), settings_file);
    EXPECT_EQ(SettingsManager::config_dir(), QDir::toNativeSeparators(config_dir()));

    SettingsManager::save_settings();
    EXPECT_EQ(*toml::parse(read_file(settings_file))["logging"]["level"]["status_bar"].value<std::string>(), "WARNING");
    // The file that was loaded must be unchanged to the byte, so the save cannot have gone there.
    EXPECT_EQ(read_file(temp_path("elsewhere.toml")), "[logging.level]\nstatus_bar = \"WARNING\"\n");
}

TEST_F(SettingsStoreTest, MissingKeysAreErrorsAndLeaveTheTreeAlone) {
    // A copy taken before the failing calls, to show that they left nothing half-made behind.
    const toml::table before = *SettingsManager::tree();
    // The first two paths name keys that do not exist; the last two try to step below a text
    // value. Both kinds count as not found.
    const std::vector<settings::KeyPath> bad_gets = {
        {"nope"}, {"logging", "nope"}, {"logging", "dir", "below_a_text"}, {"logging", "level", "log_file", "x"}};
    for (const auto& path : bad_gets) EXPECT_THROW(SettingsManager::get(path), vorlanelasers::NotFoundError);

    // set does not create tables on the way: everything before the last key must already be a
    // table. Here "nope" is missing, then "dir" is text. An empty path is a different error, since
    // it names no value at all.
    EXPECT_THROW(SettingsManager::set({"logging", "nope", "x"}, 1), settings::SettingsKeyError);
    EXPECT_THROW(SettingsManager::set({"logging", "dir", "x"}, 1), settings::SettingsKeyError);
    EXPECT_THROW(SettingsManager::set({}, 1), vorlanelasers::InvalidArgumentError);
    EXPECT_EQ(*SettingsManager::tree(), before);

    // Only the last key of a path may be new, as long as its parent table exists.
    SettingsManager::set({"logging", "new_key"}, "made");
    EXPECT_EQ(SettingsManager::get({"logging", "new_key"}).as_string(), "made");
}

TEST_F(SettingsStoreTest, SubTreesAndTypedReads) {
    const auto level = SettingsManager::get({"logging", "level"});
    ASSERT_TRUE(level.is_table());
    ASSERT_TRUE(level.find("status_bar").has_value());
    EXPECT_EQ(level.find("status_bar")->as_string(), "INFO");
    // find reports a missing key with an empty optional, where get throws.
    EXPECT_FALSE(level.find("missing").has_value());
    // Typed reads do not convert: the folder is text, so asking for an integer is an error and not
    // 0.
    EXPECT_THROW(SettingsManager::get({"logging", "dir"}).as_int(), vorlanelasers::InvalidArgumentError);

    // A value read before a change keeps what it read.
    SettingsManager::set({"logging", "level", "status_bar"}, "ERROR");
    EXPECT_EQ(level.find("status_bar")->as_string(), "INFO");
    EXPECT_EQ(SettingsManager::get({"logging", "level", "status_bar"}).as_string(), "ERROR");
}

// Every file that cannot be a settings file is refused with the path and the reason, without
// blocking (a FIFO) or reading without end (a link to /dev/zero); the tree stays as it was.
TEST_F(SettingsStoreTest, AFileThatCannotBeReadIsAnErrorAndTheTreeStays) {
    // Set to something other than the default, so a store that fell back to the defaults after a
    // failed load would be noticed.
    SettingsManager::set({"logging", "level", "terminal"}, "DEBUG");
    const toml::table before = *SettingsManager::tree();
    write_file(temp_path("broken.toml"), "[logging\nlevel = ");
    ASSERT_TRUE(QDir().mkpath(temp_path("a_folder.toml")));
    // Opening a FIFO for reading normally waits for a writer, so a loader that opened it without
    // care would hang the test here.
    ASSERT_EQ(::mkfifo(temp_path("fifo.toml").toLocal8Bit().constData(), 0600), 0);
    ASSERT_TRUE(QFile::link("/dev/zero", temp_path("zero.toml")));
    // A link to itself: following it fails in the system, whose own error text is expected as the
    // reason.
    ASSERT_TRUE(QFile::link(temp_path("loop.toml"), temp_path("loop.toml")));
    // Two characters, 1048576 letters and a newline make 1048579 bytes, three over the limit. The
    // content is a valid comment, so size is the one reason to refuse it.
    write_file(temp_path("large.toml"), "# " + std::string(1024 * 1024, 'x') + "\n");
    // The length is given because the text contains a zero byte, where a C string would end. The
    // first line takes 10 bytes and the second has 8 before the zero, hence column 9 in the
    // expected message. The 21 bytes end at the closing quote, without the final newline.
    write_file(temp_path("control.toml"), std::string("[logging]\ndir = \"a\0b\"\n", 21));
    write_file(temp_path("bare_unicode.toml"), "[logging.level]\nlog_file = \xc3\xa9\n");
    struct Case {
        QString path;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {temp_path("broken.toml"), "is not a valid settings file"},
        {temp_path("a_folder.toml"), "it is not a regular file"},
        {temp_path("fifo.toml"), "it is not a regular file"},
        {temp_path("zero.toml"), "it is not a regular file"},
        {temp_path("loop.toml"), "Too many levels of symbolic links"},
        {temp_path("large.toml"), "it is larger than 1048576 bytes"},
        {temp_path("control.toml"), "control character 0x00 is not allowed (line 2, column 9)"},
        {temp_path("bare_unicode.toml"),
         "a non-ASCII character is allowed only in a string or a comment (line 2, column 12)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        // Caught by hand instead of with EXPECT_THROW, because the message must contain both the
        // path and the reason.
        try {
            SettingsManager::load_settings(c.path);
            ADD_FAILURE() << "no error";
        } catch (const vorlanelasers::FileError& e) {
            EXPECT_NE(std::string(e.what()).find(c.path.toStdString()), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
        }
        // Checked after each refused file, so the failure names the case that disturbed the tree.
        EXPECT_EQ(*SettingsManager::tree(), before);
    }
}

// Non-ASCII text is fine where TOML allows it: in strings and comments.
TEST_F(SettingsStoreTest, NonAsciiInStringsAndCommentsLoads) {
    // The joined literals put one value in triple single quotes with a comment after it, so the
    // check for non-ASCII text must recognise where such a string ends.
    write_file(temp_path("unicode.toml"), "# journal \xc3\xa9t\xc3\xa9\n[logging]\ndir = \"/data/Jos\xc3\xa9/\xef\xbb\xafl\"\n"
                                          "note = ''" "'caf\xc3\xa9''" "' # \xc3\xa9\n");
    SettingsManager::load_settings(temp_path("unicode.toml"));
    EXPECT_EQ(SettingsManager::get({"logging", "dir"}).as_string(), "/data/Jos\xc3\xa9/\xef\xbb\xafl");
    EXPECT_EQ(SettingsManager::get({"logging", "note"}).as_string(), "caf\xc3\xa9");
}

TEST_F(SettingsStoreTest, AFailedSaveLeavesThePreviousFileWhole) {
    // A long unknown value makes the new file larger than the limit set below.
    const std::string original = "[logging.level]\nlog_file = \"DEBUG\"\n[notes]\ntext = \"" + std::string(4000, 'n') + "\"\n";
    write_file(SettingsManager::config_path(), original);
    SettingsManager::load_settings();
    // Makes the tree differ from the file, so a save that got through would be visible in the
    // comparison below.
    SettingsManager::set({"logging", "level", "log_file"}, "ERROR");

    // The file-size limit makes the write fail part-way, as a full disk would.
    std::signal(SIGXFSZ, SIG_IGN);
    // With SIGXFSZ ignored, a write past the limit returns an error; its default action would end
    // the test program. The old limits are kept so they can be put back.
    rlimit old_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    small.rlim_cur = 1024;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit holds for the whole process, so nothing else should write files until it is
    // restored. EXPECT lets the test go on to restore it even when this check fails.
    EXPECT_THROW(SettingsManager::save_settings(), vorlanelasers::FileError);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &old_limit), 0);
    std::signal(SIGXFSZ, SIG_DFL);

    EXPECT_EQ(read_file(SettingsManager::config_path()), original);
    EXPECT_EQ(QDir(config_dir()).entryList(QDir::Files), QStringList{"settings.toml"}) << "no temporary file left";
    // A save does not create missing parent folders for a path it is given; it reports an error.
    EXPECT_THROW(SettingsManager::save_settings(temp_path("no/such/folder/s.toml")), vorlanelasers::FileError);
}

TEST_F(SettingsStoreTest, ReadsDuringWritesSeeTheOldOrTheNewValue) {
    // Set before the reader starts, otherwise its first reads could see the default folder and be
    // counted as odd.
    SettingsManager::set({"logging", "dir"}, "/first");
    std::atomic<bool> done{false};
    std::atomic<int> odd{0};
    std::thread reader([&] {
        while (!done.load()) {
            // Reads as fast as it can while the main thread writes; a mixed or half-written text
            // would match neither value.
            const auto dir = SettingsManager::get({"logging", "dir"}).as_string();
            if (dir != "/first" && dir != "/second") ++odd;
        }
    });
    // Even rounds write "/second" and odd ones "/first", so the value changes on every write.
    for (int i = 0; i < 2000; ++i) SettingsManager::set({"logging", "dir"}, i % 2 ? "/first" : "/second");
    // Must come before the join, since the reader loops until it sees the flag.
    done = true;
    reader.join();
    EXPECT_EQ(odd.load(), 0);
}

// --- Side effects on the installed handlers

class SettingsSideEffectsTest : public LoggingTest {
protected:
    // The base set-up runs first, so the handlers are installed in the test's own environment and
    // not in the user's.
    void SetUp() override {
        LoggingTest::SetUp();
        loggers_handlers::install_log_handlers(&status_bar_);
    }
    // Handed to the handlers as a pointer. As a member it lives until after TearDown, longer than
    // a local in a test body would.
    QStatusBar status_bar_;
};

TEST_F(SettingsSideEffectsTest, SettingALevelChangesOnlyItsHandler) {
    using Getter = std::function<spdlog::level::level_enum()>;
    // The getters ask for the instance at each call, so they read the handler that is installed at
    // that moment.
    const Getter file = [] { return loggers_handlers::FileLogger::instance()->level(); };
    const Getter bar = [] { return loggers_handlers::StatusBarLogger::instance()->level(); };
    const Getter terminal = [] { return loggers_handlers::TerminalLogger::instance()->level(); };
    const std::vector<std::pair<std::string, Getter>> cases = {{"log_file", file}, {"status_bar", bar}, {"terminal", terminal}};
    for (const auto& [key, changed] : cases) {
        SCOPED_TRACE(key);
        // Puts all three levels back to INFO, so the ERROR from the previous round cannot hide or
        // fake a change.
        for (const auto& [other, getter] : cases) {
            (void)other;
            SettingsManager::set({"logging", "level", other}, "INFO");
        }
        SettingsManager::set({"logging", "level", key}, "ERROR");
        for (const auto& [other, getter] : cases) {
            // With key "status_bar", for example, the status bar must be at err while the file and
            // the terminal stay at info.
            EXPECT_EQ(getter(), other == key ? spdlog::level::err : spdlog::level::info) << other;
        }
    }
    // Unlike loading, which replaces an unknown level name by the default with a warning, set
    // refuses it with an error.
    EXPECT_THROW(SettingsManager::set({"logging", "level", "terminal"}, "VERBOSE"), vorlanelasers::InvalidArgumentError);
}

TEST_F(SettingsSideEffectsTest, SettingTheFolderStartsANewFileThere) {
    const QString old_file = loggers_handlers::FileLogger::instance()->current_path();
    // Two levels deep and not yet there, so the file logger has to make the whole path.
    const QString folder = temp_path("elsewhere/logs");
    SettingsManager::set({"logging", "dir"}, folder.toStdString());
    const QString new_file = loggers_handlers::FileLogger::instance()->current_path();
    EXPECT_EQ(QFileInfo(new_file).absolutePath(), QFileInfo(folder).absoluteFilePath());
    EXPECT_NE(read_file(new_file).find("BEGINNING OF LOG FILE"), std::string::npos);
    // Moving the log folder must not move or delete the log written so far.
    EXPECT_TRUE(QFileInfo::exists(old_file));
}

TEST_F(SettingsSideEffectsTest, RotationRunsOnlyWhileItIsOn) {
    // Fixes the present at 15 March 2025, 10:00, so file ages do not depend on the day the test
    // runs.
    loggers_handlers::FileLogger::set_clock([] { return local(2025, 3, 15, 10, 0); });
    const QString folder = QString::fromStdString(SettingsManager::get({"logging", "dir"}).as_string());
    const QString old_file = folder + "/2025-03-10.log";  // five days old
    write_file(old_file, "old\n");
    // A file just written carries the real time; setting it back makes its modification time agree
    // with the date in its name.
    set_mtime(old_file, local(2025, 3, 10, 9, 0));

    // Switched off first, otherwise the next two changes would each start a rotation with half-set
    // values.
    SettingsManager::set({"logging", "rotation", "rotate_logs"}, false);
    SettingsManager::set({"logging", "rotation", "days"}, 2);
    // Months goes from its default of 12 to 0, which leaves the two days as the one age in force.
    SettingsManager::set({"logging", "rotation", "months"}, 0);
    EXPECT_TRUE(QFileInfo::exists(old_file)) << "rotation values are only stored while rotation is off";

    vltest::ScopedCapture capture;
    SettingsManager::set({"logging", "rotation", "rotate_logs"}, true);
    EXPECT_FALSE(QFileInfo::exists(old_file)) << "switching rotation on runs it with the stored values";
    EXPECT_TRUE(capture->contains(
        Level::info, "Deleting file: " + QDir::toNativeSeparators(old_file).toStdString() + " based on log rotation settings."));

    // While on, changing a rotation value runs it again.
    write_file(old_file, "old\n");
    // Writing the file again renewed its time, so it has to be set back once more.
    set_mtime(old_file, local(2025, 3, 10, 9, 0));
    // Ten days before the fixed clock is 5 March, so the file of 10 March stays. With one day the
    // limit is 14 March and it goes.
    SettingsManager::set({"logging", "rotation", "days"}, 10);
    EXPECT_TRUE(QFileInfo::exists(old_file));
    SettingsManager::set({"logging", "rotation", "days"}, 1);
    EXPECT_FALSE(QFileInfo::exists(old_file));
}

TEST_F(SettingsSideEffectsTest, ApplyPushesStoredLevelsThatLoadingLeftAlone) {
    write_file(temp_path("levels.toml"),
               "[logging.level]\nlog_file = \"DEBUG\"\nstatus_bar = \"WARNING\"\nterminal = \"CRITICAL\"\n"
               "[logging.rotation]\nrotate_logs = false\n");
    // Loading changes just the stored values: the handler keeps INFO until apply_settings pushes
    // the new levels. Rotation is off in the file, so applying it deletes no logs.
    SettingsManager::load_settings(temp_path("levels.toml"));
    EXPECT_EQ(loggers_handlers::FileLogger::instance()->level(), spdlog::level::info);
    SettingsManager::apply_settings();
    EXPECT_EQ(loggers_handlers::FileLogger::instance()->level(), spdlog::level::debug);
    EXPECT_EQ(loggers_handlers::StatusBarLogger::instance()->level(), spdlog::level::warn);
    EXPECT_EQ(loggers_handlers::TerminalLogger::instance()->level(), spdlog::level::critical);
}

// Does without the fixture, so it sets up a configuration folder of its own and clears the
// handlers itself.
TEST(SettingsWithoutHandlers, SetStoresWhenNoHandlerIsInstalled) {
    QTemporaryDir appdata;
    qputenv("APPDATA", appdata.path().toUtf8());
    vorlanelasers::log::clear_handlers();
    // Comes after APPDATA is changed, so that the store made by the next call uses the temporary
    // folder.
    SettingsManager::reset_for_tests();
    SettingsManager::set({"logging", "dir"}, "/nowhere/in/particular");
    SettingsManager::set({"logging", "level", "log_file"}, "DEBUG");
    SettingsManager::set({"logging", "rotation", "days"}, 3);
    EXPECT_EQ(SettingsManager::get({"logging", "rotation", "days"}).as_int(), 3);
    // The path was stored but no folder was made, since no file logger was there to act on it.
    EXPECT_FALSE(QFileInfo::exists("/nowhere/in/particular"));
    // Keeps the values changed here from reaching a test that runs later in the same process.
    SettingsManager::reset_for_tests();
}

// --- Start-up with a broken configuration: the program starts with working handlers and the
// problem is logged once they are installed.

struct StartupCase {
    const char* name;
    // Returns the text for the settings file and may also prepare files in the temporary folder.
    // The FIFO and link cases return nothing of use, as their file is made in the loop.
    std::function<std::string(const QString& temp)> settings_file;
    // A fragment that at least one warning must contain; other warnings are allowed.
    const char* warning_part;
    // Runs once the handlers are installed, with the temporary and the configuration folder.
    std::function<void(const QString& temp, const QString& config_dir)> check;
};

TEST_F(SettingsStoreTest, StartUpFallsBackAndSaysSo) {
    const std::vector<StartupCase> cases = {
        {"settings file that is not TOML", [](const QString&) { return std::string("[logging\n"); },
         "The settings file could not be loaded",
         [](const QString&, const QString&) {
             EXPECT_EQ(*SettingsManager::tree(), SettingsManager::DEFAULT_SETTINGS());
         }},
        {"settings file that is a FIFO", [](const QString&) { return std::string(); },
         "it is not a regular file); using the default settings",
         [](const QString&, const QString&) {
             EXPECT_EQ(*SettingsManager::tree(), SettingsManager::DEFAULT_SETTINGS());
         }},
        {"values of the wrong kind",
         [](const QString&) { return std::string("[logging.rotation]\nmonths = \"x\"\n"); },
         "Setting 'logging / rotation / months' has the value \"x\"",
         [](const QString&, const QString&) {
             EXPECT_EQ(SettingsManager::get({"logging", "rotation", "months"}).as_int(), 12);
             const QString current = loggers_handlers::FileLogger::instance()->current_path();
             // The problem is found before the log file exists, so this shows that the warning is
             // held back and still written there.
             EXPECT_NE(read_file(current).find("WARNING - Setting 'logging / rotation / months'"), std::string::npos);
         }},
        {"unknown level name",
         [](const QString&) { return std::string("[logging.level]\nlog_file = \"VERBOSE\"\nterminal = \"info\"\n"); },
         "Setting 'logging / level / log_file' has the value \"VERBOSE\", which is not a level name",
         [](const QString&, const QString&) {
             EXPECT_EQ(loggers_handlers::FileLogger::instance()->level(), spdlog::level::info);
             // The lower-case "info" is refused as well; the handler is at info because of the
             // default, not because the name was understood.
             EXPECT_EQ(loggers_handlers::TerminalLogger::instance()->level(), spdlog::level::info);
             EXPECT_EQ(SettingsManager::get({"logging", "level", "log_file"}).as_string(), "INFO");
             EXPECT_EQ(SettingsManager::get({"logging", "level", "terminal"}).as_string(), "INFO");
         }},
        {"negative rotation age",
         [](const QString&) { return std::string("[logging.rotation]\ndays = -1\n"); },
         "Setting 'logging / rotation / days' has the value -1, which is outside 0 to 36600; using the default 0",
         [](const QString&, const QString&) {
             EXPECT_EQ(SettingsManager::get({"logging", "rotation", "days"}).as_int(), 0);
         }},
        {"log folder that is a file",
         [](const QString& temp) {
             // Creates the file the setting points to, so the path exists but is no folder.
             write_file(temp + "/plain_file", "x");
             return "[logging]\ndir = \"" + (temp + "/plain_file").toStdString() + "\"\n";
         },
         "which is not a folder; using the default",
         [](const QString&, const QString& config) {
             const QString current = loggers_handlers::FileLogger::instance()->current_path();
             EXPECT_EQ(QFileInfo(current).absolutePath(), QFileInfo(config + "/logs").absoluteFilePath());
         }},
        {"settings file that is a loop of links", [](const QString&) { return std::string(); },
         "Too many levels of symbolic links); using the default settings",
         [](const QString&, const QString&) {
             EXPECT_EQ(*SettingsManager::tree(), SettingsManager::DEFAULT_SETTINGS());
         }},
        {"log folder that cannot be created",
         [](const QString& temp) {
             // A folder below a plain file cannot be made, whoever runs the program.
             write_file(temp + "/plain_file", "x");
             // Passes the check on loading, because a folder that does not exist yet is accepted.
             // The failure comes later, when the log folder is to be made, hence a different
             // warning.
             return "[logging]\ndir = \"" + (temp + "/plain_file/logs").toStdString() + "\"\n";
         },
         "Could not create the log folder",
         [](const QString&, const QString& config) {
             const QString current = loggers_handlers::FileLogger::instance()->current_path();
             EXPECT_EQ(QFileInfo(current).absolutePath(), QFileInfo(config + "/logs").absoluteFilePath());
             EXPECT_NE(read_file(current).find("WARNING - Could not create the log folder"), std::string::npos);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Handlers and store are dropped so that each case is a true first start; a store left
        // over would not read the new file.
        vorlanelasers::log::clear_handlers();
        SettingsManager::reset_for_tests();
        ASSERT_TRUE(QDir().mkpath(config_dir()));
        const std::string content = c.settings_file(appdata_.path());
        // The kind of file is picked by words in the case's name, so renaming a case can change
        // what it tests.
        const bool fifo = std::string(c.name).find("FIFO") != std::string::npos;
        const bool loop = std::string(c.name).find("loop of links") != std::string::npos;
        // Clears away the file of the previous case. mkfifo and link fail on an existing path, and
        // writing to a leftover FIFO could block.
        QFile::remove(config_dir() + "/settings.toml");
        if (fifo) {
            ASSERT_EQ(::mkfifo((config_dir() + "/settings.toml").toLocal8Bit().constData(), 0600), 0);
        } else if (loop) {
            ASSERT_TRUE(QFile::link(config_dir() + "/settings.toml", config_dir() + "/settings.toml"));
        } else {
            write_file(config_dir() + "/settings.toml", content);
        }

        // Opened after clear_handlers, which would remove it, and before the installation, whose
        // warnings it has to record.
        vltest::ScopedCapture capture;
        QStatusBar bar;
        // Keeps what is printed to stderr during the installation out of the test output; the text
        // is dropped.
        testing::internal::CaptureStderr();
        loggers_handlers::install_log_handlers(&bar);
        testing::internal::GetCapturedStderr();

        const auto warnings = capture->messages(Level::warning);
        // Stops here when nothing was logged, because back() below needs at least one warning.
        ASSERT_FALSE(warnings.empty());
        EXPECT_TRUE(std::any_of(warnings.begin(), warnings.end(),
                                [&](const std::string& w) { return w.find(c.warning_part) != std::string::npos; }))
            << testing::PrintToString(warnings);
        // The status bar shows one message at a time, so the last warning is the one left
        // standing.
        EXPECT_EQ(bar.currentMessage().toStdString(), warnings.back());
        c.check(appdata_.path(), config_dir());
        // The FIFO and the looping link are left out: reading the first could block and the second
        // cannot be opened.
        if (!fifo && !loop) {
            EXPECT_EQ(read_file(config_dir() + "/settings.toml"), content) << "the file is left as it was";
        }
    }
}

}  // namespace
