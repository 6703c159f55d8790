#pragma once

// The program's own preferences: where log files go, how verbose each log output is, whether
// and how old log files are deleted, and the remote control server. One process-wide store backed by settings.toml
// in the configuration folder; the Software Settings tab is its only editor and the log
// handlers read it (the file handler on every record, from whichever thread logs). Whoever
// must follow a value subscribes to its key path; the store knows nothing of its subscribers.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QString>

#include <toml++/toml.h>

#include <vorlanelasers/exceptions/errors.h>

namespace settings {

// A path of keys from the root of the tree, e.g. {"logging", "rotation", "months"}.
using KeyPath = std::vector<std::string>;

// Limits of the remote control's whole-number settings; a loaded value outside them takes the
// default. Port 0 lets the system choose a free port.
inline constexpr std::int64_t REMOTE_PORT_MIN = 0;
inline constexpr std::int64_t REMOTE_PORT_MAX = 65535;
inline constexpr std::int64_t REMOTE_IDLE_TIMEOUT_MIN_S = 1;
inline constexpr std::int64_t REMOTE_IDLE_TIMEOUT_MAX_S = 24 * 60 * 60;

// Limits of each part of the log rotation's age; a loaded value outside them takes the default.
// No part is negative, and none reaches beyond a century: log files kept longer than any lab
// keeps its instruments are not a setting but a typing slip.
inline constexpr std::int64_t LOG_AGE_MAX_YEARS = 100;
inline constexpr std::int64_t LOG_AGE_MAX_MONTHS = LOG_AGE_MAX_YEARS * 12;
inline constexpr std::int64_t LOG_AGE_MAX_DAYS = LOG_AGE_MAX_YEARS * 366;
inline constexpr std::int64_t LOG_AGE_MAX_HOURS = LOG_AGE_MAX_DAYS * 24;

// A settings key path that does not exist.
class SettingsKeyError : public vorlanelasers::NotFoundError {
public:
    using vorlanelasers::NotFoundError::NotFoundError;
};

// A value or sub-tree read from the store. It keeps the tree it was read from alive, so it
// stays valid and unchanged whatever the store does afterwards.
class SettingsValue {
public:
    SettingsValue(std::shared_ptr<const toml::table> tree, const toml::node* node);

    bool is_table() const { return node_->is_table(); }
    bool is_string() const { return node_->is_string(); }
    bool is_bool() const { return node_->is_boolean(); }
    bool is_int() const { return node_->is_integer(); }

    // Typed reads; InvalidArgumentError when the value is of another kind. A boolean reads as
    // an integer (true as 1), as the tree completion treats it.
    std::string as_string() const;
    bool as_bool() const;
    std::int64_t as_int() const;

    // Child of a sub-tree; nullopt when missing (or when this is not a sub-tree).
    std::optional<SettingsValue> find(std::string_view key) const;
    const toml::node& node() const { return *node_; }

private:
    std::shared_ptr<const toml::table> tree_;
    const toml::node* node_;
};

class SettingsManager {
public:
    // Why a subscriber is called: a value at or below its key path was stored by set(), or the
    // stored values are pushed out as a whole (apply_settings, rotate_logs_if_enabled).
    enum class Change { Stored, Applied };
    using ChangeHandler = std::function<void(Change)>;
    // Decides whether a text loaded from a file may replace the stored one (`loaded`, `stored`);
    // it reports a refusal itself and returns false, and the stored value then stays.
    using LoadCheck = std::function<bool(const std::string& loaded, const std::string& stored)>;

    // Calls `handler` after every set() of a value at or below `path` (the value is stored
    // first), and when apply_settings or rotate_logs_if_enabled pushes out the values below
    // "logging.level" or "logging.rotation" that `path` lies in. Subscriptions outlive
    // reset_for_tests; handlers run in the order they subscribed.
    static void subscribe(KeyPath path, ChangeHandler handler);
    // Runs `check` whenever load_settings is about to replace the text at `path` by a different
    // one, before the new tree is taken (the file handler opens its log file in a new log folder
    // first). Checks outlive reset_for_tests.
    static void check_before_load(KeyPath path, LoadCheck check);

    // The built-in defaults, a fresh copy each time: the table "logging" with the log folder,
    // the three handler levels and the rotation limits; the table "remote" with the remote
    // control's switch (off), port (5025), "allow other computers" switch (off), allow-list
    // (text, entries separated by commas or spaces; empty) and idle time-out (600 s).
    static toml::table DEFAULT_SETTINGS();

    // The value or sub-tree at the path (the whole tree for an empty path). SettingsKeyError
    // when a key is missing.
    static SettingsValue get(const KeyPath& path);
    // The whole tree as it is now.
    static std::shared_ptr<const toml::table> tree();

    // Stores the value (every key but the last must exist; the last is created if missing),
    // then calls the subscribers of the key path (the installed log handlers follow that way).
    static void set(const KeyPath& path, const std::string& value);
    static void set(const KeyPath& path, const char* value);
    static void set(const KeyPath& path, bool value);
    static void set(const KeyPath& path, std::int64_t value);
    static void set(const KeyPath& path, int value);

    // Replaces the tree by the file's, completed against the defaults; a file that does not
    // exist (a dangling link included) gives the defaults. Without a path the settings file is
    // read. A path that cannot be looked at (a loop of links, a folder that may not be
    // entered), a file that is not a regular file, is larger than SETTINGS_FILE_LIMIT, cannot be
    // read or is not TOML raises FileError and leaves the tree as it was. Each value replaced by
    // its default is logged at WARNING: one of the wrong kind, an unknown level name, a rotation
    // age below 0 or beyond LOG_AGE_MAX_*, a log folder that names something other than a folder.
    // A text refused by its load check (check_before_load) keeps the stored value. The running
    // handlers are not touched.
    static void load_settings(const std::optional<QString>& settings_file_path = std::nullopt);
    // Writes the whole tree to the path (the settings file without one). The file is replaced
    // in one step: an interrupted or failed save leaves the previous file intact.
    static void save_settings(const std::optional<QString>& file_path = std::nullopt);
    // Pushes the stored levels and then the rotation values to their subscribers (the installed
    // handlers take their levels, and a rotation runs when it is on).
    static void apply_settings();
    // Pushes the rotation values to their subscribers: with the handlers installed, one
    // rotation runs when rotation is on and a file handler is installed. The handler
    // installation calls it once at start.
    static void rotate_logs_if_enabled();

    static QString config_path();
    static QString config_dir();
    // The default log folder: "logs" in the configuration folder.
    static QString default_log_dir();

    // Where the configuration folder is, from the environment, without creating the store:
    // APPDATA joined with "Vorlane Lumetra" when APPDATA is set, otherwise that folder in
    // the user's configuration location.
    static QString config_dir_location();
    // Creates the configuration folder if it is missing; called by the entry point before
    // anything else uses the store. A failure is kept as a start-up problem and false returned.
    static bool create_config_dir();

    // Problems met while the store and the handlers were set up (an unreadable settings file,
    // an unknown level name, a log folder that cannot be created). The handler installation
    // logs them once the handlers are in place. Takes them out of the list.
    static void note_startup_problem(std::string message);
    static std::vector<std::string> take_startup_problems();

    // Forgets the instance so that the next use builds a new one from the environment as it
    // is then. For tests only; no other thread may use the store meanwhile.
    static void reset_for_tests();

    ~SettingsManager();
    SettingsManager(const SettingsManager&) = delete;
    SettingsManager& operator=(const SettingsManager&) = delete;

private:
    SettingsManager();
    static SettingsManager& instance();
    void initialise();

    void store(const KeyPath& path, toml::node&& value);
    // Calls the subscribers at or above a stored key path, or at or below a pushed one.
    static void notify(const KeyPath& path, Change change);
    std::shared_ptr<const toml::table> snapshot() const;
    void publish(std::shared_ptr<const toml::table> tree);
    void load_from(const QString& path, bool starting);
    std::shared_ptr<const toml::table> read_completed(const QString& path, std::vector<std::string>& warnings) const;
    // The loaded tree with every text refused by its load check put back to the stored one.
    std::shared_ptr<const toml::table> checked(std::shared_ptr<const toml::table> loaded) const;

    template <typename T>
    static void set_value(const KeyPath& path, T value);

    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace settings
