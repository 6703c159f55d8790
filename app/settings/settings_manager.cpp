/*
 * Keeps the program's settings as one immutable TOML tree that readers take by shared pointer and
 * writers replace as a whole. The first use builds the store from the defaults, publishes it, then
 * loads the file over it and pushes the values to the subscribers. A set() copies the tree,
 * changes the copy, publishes it and then notifies; a load reads, completes and checks a new tree
 * before publishing it. Writers share one mutex, while subscribers, load checks and start-up
 * problems live outside the instance under mutexes of their own. Saving walks the current tree in
 * the order of the defaults.
 */
#include "settings/settings_manager.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <sstream>
#include <system_error>
#include <variant>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <fmt/format.h>

#include <vorlanelasers/log.h>

#include "settings/settings_file.h"

namespace settings {

namespace {

// Fetched on first use rather than during static initialisation, so it does not depend on the
// order in which other translation units are initialised.
auto logger() {
    static auto l = vorlanelasers::log::get_logger("app.settings.settings_manager");
    return l;
}

constexpr const char* CONFIG_FOLDER_NAME = "Vorlane Lumetra";
constexpr const char* SETTINGS_FILE_NAME = "settings.toml";
constexpr const char* LOG_FOLDER_NAME = "logs";

// The defaults, in the order they are written to the file. One list gives both the values
// and, for the writer, the order of the keys in each table (toml++ keeps keys sorted).
using DefaultValue = std::variant<std::string, bool, std::int64_t>;
// No path may be empty or run through a key that another entry gives a plain value:
// build_defaults() descends through all keys but the last and expects a table at each of them.
struct DefaultEntry {
    KeyPath path;
    DefaultValue value;
};

// The `s` suffix and the int64_t casts fix the variant's alternative at the spot, with no reliance
// on conversions from a character pointer or an int. Moving a line here moves the key in the saved
// file; adding one adds a default, but a range or text rule for it has to be entered separately
// below.
std::vector<DefaultEntry> default_entries(const QString& log_dir) {
    using namespace std::string_literals;
    return {
        {{"logging", "dir"}, log_dir.toStdString()},
        {{"logging", "level", "log_file"}, "INFO"s},
        {{"logging", "level", "status_bar"}, "INFO"s},
        {{"logging", "level", "terminal"}, "INFO"s},
        {{"logging", "rotation", "rotate_logs"}, true},
        {{"logging", "rotation", "days"}, std::int64_t{0}},
        {{"logging", "rotation", "hours"}, std::int64_t{0}},
        {{"logging", "rotation", "months"}, std::int64_t{12}},
        {{"logging", "rotation", "years"}, std::int64_t{0}},
        {{"remote", "enabled"}, false},
        {{"remote", "port"}, std::int64_t{5025}},
        {{"remote", "allow_other_computers"}, false},
        {{"remote", "allow_list"}, ""s},
        {{"remote", "idle_timeout_s"}, std::int64_t{600}},
    };
}

// The node at a key path of a tree, or nullptr where the path leads nowhere.
const toml::node* node_at(const toml::table& tree, const KeyPath& path) {
    // The walk starts at the root itself, so an empty path yields the whole tree. A path that
    // tries to go on below a plain value, such as logging / dir / x, ends in nullptr just like a
    // missing key.
    const toml::node* node = &tree;
    for (const auto& key : path) {
        const auto* table = node->as_table();
        node = table != nullptr ? table->get(key) : nullptr;
        if (node == nullptr) return nullptr;
    }
    return node;
}

// Handed to the parser with each file that is read; set() does not consult it. With
// LOG_AGE_MAX_DAYS at 100 * 366 = 36600, a file saying days = 36600 keeps its value, while 36601
// is replaced by the default 0.
const std::vector<IntegerRange>& integer_ranges() {
    static const std::vector<IntegerRange> ranges = {
        {{"logging", "rotation", "days"}, 0, LOG_AGE_MAX_DAYS},
        {{"logging", "rotation", "hours"}, 0, LOG_AGE_MAX_HOURS},
        {{"logging", "rotation", "months"}, 0, LOG_AGE_MAX_MONTHS},
        {{"logging", "rotation", "years"}, 0, LOG_AGE_MAX_YEARS},
        {{"remote", "port"}, REMOTE_PORT_MIN, REMOTE_PORT_MAX},
        {{"remote", "idle_timeout_s"}, REMOTE_IDLE_TIMEOUT_MIN_S, REMOTE_IDLE_TIMEOUT_MAX_S},
    };
    return ranges;
}

// The result reads the other way round from a plain test: nullopt means the name is a level, a
// text means it is refused and says why, as TextRule expects.
std::optional<std::string> not_a_level(const std::string& name) {
    if (vorlanelasers::log::level_from_name(name)) return std::nullopt;
    return std::string("is not a level name (DEBUG, INFO, WARNING, ERROR or CRITICAL)");
}

// A log folder that does not exist yet is made when it is used; one that exists must be a
// folder (a file of that name would take every log record with it).
std::optional<std::string> not_a_folder(const std::string& dir) {
    // QFileInfo follows links here: a link to a folder passes as a folder, and a dangling link
    // counts as something that does not exist yet.
    const QFileInfo info(QString::fromStdString(dir));
    if (!info.exists() || info.isDir()) return std::nullopt;
    return std::string("is not a folder");
}

const std::vector<TextRule>& text_rules() {
    static const std::vector<TextRule> rules = {
        {{"logging", "dir"}, not_a_folder},
        {{"logging", "level", "log_file"}, not_a_level},
        {{"logging", "level", "status_bar"}, not_a_level},
        {{"logging", "level", "terminal"}, not_a_level},
    };
    return rules;
}

// Turns the flat list into nested tables, making each table when the first entry needs it. For
// logging / level / log_file it inserts "logging" if absent, then "level", and puts the value
// there; the entry for status_bar finds both tables and only adds its key.
toml::table build_defaults(const std::vector<DefaultEntry>& entries) {
    toml::table root;
    for (const auto& entry : entries) {
        toml::table* table = &root;
        // Stops before the last key, which names the value and not a table. Writing i + 1 < size()
        // instead of i < size() - 1 avoids unsigned wrap-around for a path of size 0.
        for (std::size_t i = 0; i + 1 < entry.path.size(); ++i) {
            if (!table->contains(entry.path[i])) table->insert(entry.path[i], toml::table{});
            table = table->get(entry.path[i])->as_table();
        }
        // The visit hands over the held type itself, so a bool becomes a TOML boolean and an
        // int64_t a TOML integer. These kinds are what loaded values are later compared with.
        std::visit([&](const auto& v) { table->insert_or_assign(entry.path.back(), v); }, entry.value);
    }
    return root;
}

std::string path_text(const KeyPath& path) {
    std::string text;
    for (const auto& key : path) {
        if (!text.empty()) text += " / ";
        text += key;
    }
    return text;
}

// --- Writing: toml++ formats the values; the keys go out in the defaults' order, keys the
// store does not know after them.

bool is_bare_key(std::string_view key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    });
}

// A key with other characters, or an empty one, must be quoted in TOML. The formatter writes it as
// a string value would be written; without format flags it stays a double-quoted string on one
// line, the form that is also valid as a key.
std::string key_text(std::string_view key) {
    if (is_bare_key(key)) return std::string(key);
    std::ostringstream out;
    out << toml::toml_formatter{toml::value<std::string>(std::string(key)), toml::format_flags::none};
    return out.str();
}

// Gives the keys present in `table`, which lies at `path`, in writing order. For path {"logging"}
// the entries offer dir, level three times and rotation four times; the search in `keys` drops the
// repeats and leaves dir, level, rotation. Keys without an entry follow in toml++'s own order, so
// unknown settings in a user's file survive a save.
std::vector<std::string> ordered_keys(const toml::table& table, const KeyPath& path,
                                      const std::vector<DefaultEntry>& order) {
    std::vector<std::string> keys;
    for (const auto& entry : order) {
        // An entry counts only if it lies strictly below `path`; the size test comes first because
        // std::equal would otherwise read past the end of a shorter entry path, and it also
        // guarantees that entry.path[path.size()] exists.
        if (entry.path.size() <= path.size() || !std::equal(path.begin(), path.end(), entry.path.begin())) continue;
        const std::string& key = entry.path[path.size()];
        if (table.contains(key) && std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(key);
    }
    for (const auto& [key, value] : table) {
        if (std::find(keys.begin(), keys.end(), key.str()) == keys.end()) keys.emplace_back(key.str());
    }
    return keys;
}

// Appends one table and, by recursion, the tables under it. `path` is shared by all levels: each
// call pushes a key before descending and pops it afterwards, so the caller gets it back
// unchanged. The root has an empty path and therefore no header.
void write_table(std::string& out, const toml::table& table, KeyPath& path, const std::vector<DefaultEntry>& order) {
    const auto keys = ordered_keys(table, path, order);
    if (!path.empty()) {
        if (!out.empty()) out += '\n';
        std::string header;
        for (const auto& key : path) {
            if (!header.empty()) header += '.';
            header += key_text(key);
        }
        out += "[" + header + "]\n";
    }
    // Plain values must go out before any sub-table. In TOML a key line belongs to the last header
    // above it, so a value written after [logging.level] would be read back as part of that table
    // and no longer of [logging].
    for (const auto& key : keys) {
        const toml::node& value = *table.get(key);
        if (value.is_table()) continue;
        std::ostringstream text;
        text << toml::toml_formatter{value};
        out += key_text(key) + " = " + text.str() + "\n";
    }
    for (const auto& key : keys) {
        const toml::node& value = *table.get(key);
        if (!value.is_table()) continue;
        path.push_back(key);
        write_table(out, *value.as_table(), path, order);
        path.pop_back();
    }
}

// Held through the whole of initialise(), which may note problems; the problem list therefore has
// a mutex of its own, as locking this one again on the same thread would deadlock. Where both are
// needed, this one is taken first.
std::mutex& creation_mutex() {
    static std::mutex m;
    return m;
}
std::atomic<SettingsManager*>& instance_pointer() {
    static std::atomic<SettingsManager*> p{nullptr};
    return p;
}
std::mutex& problems_mutex() {
    static std::mutex m;
    return m;
}
// Lives outside the instance because create_config_dir() may report a failure before any store
// exists. Access it only with problems_mutex() held.
std::vector<std::string>& problems() {
    static std::vector<std::string> p;
    return p;
}

}  // namespace

// --- SettingsValue

SettingsValue::SettingsValue(std::shared_ptr<const toml::table> tree, const toml::node* node)
    : tree_(std::move(tree)), node_(node) {}

std::string SettingsValue::as_string() const {
    if (const auto* v = node_->as_string()) return v->get();
    throw vorlanelasers::InvalidArgumentError("Setting is not a text");
}

bool SettingsValue::as_bool() const {
    if (const auto* v = node_->as_boolean()) return v->get();
    throw vorlanelasers::InvalidArgumentError("Setting is not a boolean");
}

// The integer is tried first, then the boolean: 600 reads as 600, true as 1, false as 0. A float
// matches neither and throws.
std::int64_t SettingsValue::as_int() const {
    if (const auto* v = node_->as_integer()) return v->get();
    if (const auto* v = node_->as_boolean()) return v->get() ? 1 : 0;
    throw vorlanelasers::InvalidArgumentError("Setting is not an integer");
}

// The child shares ownership of the same tree, so it remains valid after the value it was found in
// is gone.
std::optional<SettingsValue> SettingsValue::find(std::string_view key) const {
    const auto* table = node_->as_table();
    if (table == nullptr) return std::nullopt;
    const toml::node* child = table->get(key);
    if (child == nullptr) return std::nullopt;
    return SettingsValue(tree_, child);
}

// --- SettingsManager

struct SettingsManager::State {
    QString config_dir;
    QString config_path;
    QString log_dir;
    std::vector<DefaultEntry> entries;
    toml::table defaults;
    // The tree is never changed in place: a write publishes a changed copy, so a reader on
    // another thread always holds a whole tree, the old one or the new one.
    std::atomic<std::shared_ptr<const toml::table>> tree;
    // Held from copying or preparing the tree to publishing it. Readers do not take it; they only
    // load the atomic pointer.
    std::mutex write_mutex;
};

// Touches neither instance() nor the file. The defaults are stored as the first tree, so that
// get() already works between publication of the pointer and the end of the load.
SettingsManager::SettingsManager() : state_(std::make_unique<State>()) {
    auto& s = *state_;
    s.config_dir = config_dir_location();
    s.config_path = s.config_dir + QDir::separator() + SETTINGS_FILE_NAME;
    s.log_dir = s.config_dir + QDir::separator() + LOG_FOLDER_NAME;
    s.entries = default_entries(s.log_dir);
    s.defaults = build_defaults(s.entries);
    s.tree.store(std::make_shared<const toml::table>(s.defaults));
}

SettingsManager::~SettingsManager() = default;

// The first, lock-free look serves every call after creation, including those made by initialise()
// itself: it runs with creation_mutex() held, so a nested call that reached the lock would
// deadlock. The second look, under the lock, covers a thread that waited while another one created
// the store. A thread arriving during the load gets the instance at once and may still see the
// defaults.
SettingsManager& SettingsManager::instance() {
    if (auto* p = instance_pointer().load()) return *p;
    std::lock_guard lock(creation_mutex());
    if (auto* p = instance_pointer().load()) return *p;
    // Published before it loads the file: loading logs, and the file handler reads the store
    // for every record.
    auto* created = new SettingsManager();
    instance_pointer().store(created);
    created->initialise();
    return *created;
}

// No failure of the load or of a subscriber leaves this method as a std::exception: each is kept
// as a start-up problem. A failed load publishes nothing, so the defaults from the constructor
// stay in force and are then applied.
void SettingsManager::initialise() {
    create_config_dir();
    try {
        load_from(state_->config_path, true);
    } catch (const std::exception& e) {
        note_startup_problem(fmt::format("The settings file could not be loaded ({}); using the default settings.",
                                         e.what()));
    }
    try {
        apply_settings();
    } catch (const std::exception& e) {
        note_startup_problem(fmt::format("The settings could not be applied: {}", e.what()));
    }
}

void SettingsManager::reset_for_tests() {
    std::lock_guard lock(creation_mutex());
    delete instance_pointer().exchange(nullptr);
    std::lock_guard problems_lock(problems_mutex());
    problems().clear();
}

QString SettingsManager::config_dir_location() {
    QString base;
    if (!qEnvironmentVariableIsEmpty("APPDATA")) {
        base = QDir::fromNativeSeparators(qEnvironmentVariable("APPDATA"));
    } else {
        base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    }
    // Without any base the folder is taken relative to the working directory.
    const QString dir = base.isEmpty() ? QString(CONFIG_FOLDER_NAME) : QDir::cleanPath(base + "/" + CONFIG_FOLDER_NAME);
    return QDir::toNativeSeparators(dir);
}

bool SettingsManager::create_config_dir() {
    // config_dir() goes through instance() and would create the store as a side effect, so it is
    // asked only when the store exists already. Otherwise the location is worked out from the
    // environment.
    const QString dir = instance_pointer().load() ? config_dir() : config_dir_location();
    // mkpath() creates missing parents too and also returns true when the folder is already there,
    // so repeated calls do no harm.
    if (QDir().mkpath(QDir::fromNativeSeparators(dir))) return true;
    note_startup_problem(fmt::format("The configuration folder '{}' could not be created.", dir.toStdString()));
    return false;
}

void SettingsManager::note_startup_problem(std::string message) {
    std::lock_guard lock(problems_mutex());
    problems().push_back(std::move(message));
}

// The exchange empties the list under the same lock that reads it: each problem is handed out
// once, and one noted meanwhile waits for the next call.
std::vector<std::string> SettingsManager::take_startup_problems() {
    std::lock_guard lock(problems_mutex());
    return std::exchange(problems(), {});
}

toml::table SettingsManager::DEFAULT_SETTINGS() { return instance().state_->defaults; }

QString SettingsManager::config_path() { return instance().state_->config_path; }
QString SettingsManager::config_dir() { return instance().state_->config_dir; }
QString SettingsManager::default_log_dir() { return instance().state_->log_dir; }

std::shared_ptr<const toml::table> SettingsManager::snapshot() const { return state_->tree.load(); }

void SettingsManager::publish(std::shared_ptr<const toml::table> tree) { state_->tree.store(std::move(tree)); }

std::shared_ptr<const toml::table> SettingsManager::tree() { return instance().snapshot(); }

// The value takes over the very snapshot in which the node was found. Looking up the node in one
// snapshot and keeping another would leave a pointer into a tree that may be freed.
SettingsValue SettingsManager::get(const KeyPath& path) {
    auto tree = instance().snapshot();
    const toml::node* node = node_at(*tree, path);
    if (node == nullptr) throw SettingsKeyError(fmt::format("Settings key not found: {}", path_text(path)));
    return SettingsValue(std::move(tree), node);
}

void SettingsManager::store(const KeyPath& path, toml::node&& value) {
    if (path.empty()) throw vorlanelasers::InvalidArgumentError("A settings key is needed");
    // The lock spans copy, change and publication. Without it two writers could copy the same old
    // tree, and the one publishing last would wipe out the other's change.
    std::lock_guard lock(state_->write_mutex);
    auto changed = std::make_shared<toml::table>(*snapshot());
    toml::table* table = changed.get();
    // Only existing tables are entered; a missing or non-table key throws before publish(), so the
    // half-made copy is dropped and the current tree stays as it was.
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        toml::node* child = table->get(path[i]);
        table = child != nullptr ? child->as_table() : nullptr;
        if (table == nullptr) throw SettingsKeyError(fmt::format("Settings key not found: {}", path_text(path)));
    }
    table->insert_or_assign(path.back(), std::move(value));
    publish(std::move(changed));
}

template <typename T>
void SettingsManager::set_value(const KeyPath& path, T value) {
    auto& self = instance();
    self.store(path, toml::value<T>(std::move(value)));
    notify(path, Change::Stored);
}

void SettingsManager::set(const KeyPath& path, const std::string& value) { set_value<std::string>(path, value); }
// Needed as an overload of its own: a string literal would otherwise prefer the built-in
// pointer-to-bool conversion over the one to std::string, and "INFO" would be stored as true.
void SettingsManager::set(const KeyPath& path, const char* value) { set_value<std::string>(path, value); }
void SettingsManager::set(const KeyPath& path, bool value) { set_value<bool>(path, value); }
void SettingsManager::set(const KeyPath& path, std::int64_t value) { set_value<std::int64_t>(path, value); }
// Without this overload a plain int would be ambiguous between bool and int64_t. It is stored as
// int64_t, the one integer type of the tree.
void SettingsManager::set(const KeyPath& path, int value) { set_value<std::int64_t>(path, value); }

namespace {

struct Subscription {
    KeyPath path;
    SettingsManager::ChangeHandler handler;
};

struct LoadCheckEntry {
    KeyPath path;
    SettingsManager::LoadCheck check;
};

// Kept apart from the instance, so that a store rebuilt for a test keeps its subscribers.
struct Subscriptions {
    std::mutex mutex;
    std::vector<Subscription> list;
    std::vector<LoadCheckEntry> checks;
};

Subscriptions& subscriptions() {
    static Subscriptions instance;
    return instance;
}

// Compares whole keys, not characters, and a path counts as its own prefix. An empty prefix
// matches every path, so a subscriber to the empty path hears of each set().
bool starts_with(const KeyPath& path, const KeyPath& prefix) {
    return prefix.size() <= path.size() && std::equal(prefix.begin(), prefix.end(), path.begin());
}

}  // namespace

void SettingsManager::check_before_load(KeyPath path, LoadCheck check) {
    auto& all = subscriptions();
    std::lock_guard lock(all.mutex);
    all.checks.push_back({std::move(path), std::move(check)});
}

// Runs without the write lock, and on a copy of the check list, because a check is foreign code
// that may use the store or register something itself. The loaded tree is copied only on the first
// refusal; without one it is returned as it came.
std::shared_ptr<const toml::table> SettingsManager::checked(std::shared_ptr<const toml::table> loaded) const {
    std::vector<LoadCheckEntry> checks;
    {
        auto& all = subscriptions();
        std::lock_guard lock(all.mutex);
        checks = all.checks;
    }
    const auto text_at = [](const toml::table& tree, const KeyPath& path) -> std::optional<std::string> {
        const toml::node* node = node_at(tree, path);
        if (const auto* text = node != nullptr ? node->as_string() : nullptr) return text->get();
        return std::nullopt;
    };
    const auto current = snapshot();
    std::shared_ptr<toml::table> kept;
    for (const auto& entry : checks) {
        const auto new_text = text_at(*loaded, entry.path);
        const auto old_text = text_at(*current, entry.path);
        // The order of the tests matters, since a check may act as well as judge: it is called
        // only when both trees hold a text and the two differ. Every check compares against
        // `loaded`, not `kept`, so with two checks on one path a single refusal is enough to keep
        // the stored text.
        if (!new_text || !old_text || *new_text == *old_text || entry.check(*new_text, *old_text)) continue;
        // Refused: the stored text stays in the tree that is taken.
        if (!kept) kept = std::make_shared<toml::table>(*loaded);
        toml::table* table = kept.get();
        // The unchecked steps hold because new_text was found at this path in `loaded`, of which
        // `kept` is a copy, and a refusal replaces only the text at the end of a path.
        for (std::size_t i = 0; i + 1 < entry.path.size(); ++i) table = table->get(entry.path[i])->as_table();
        table->insert_or_assign(entry.path.back(), *old_text);
    }
    if (kept) return kept;
    return loaded;
}

void SettingsManager::subscribe(KeyPath path, ChangeHandler handler) {
    auto& all = subscriptions();
    std::lock_guard lock(all.mutex);
    all.list.push_back({std::move(path), std::move(handler)});
}

// Works on a copy of the list, so a handler subscribed during the round is first called in the
// next one. An exception from a handler ends the round, and those after it are not called.
void SettingsManager::notify(const KeyPath& path, Change change) {
    std::vector<Subscription> list;
    {
        auto& all = subscriptions();
        std::lock_guard lock(all.mutex);
        list = all.list;
    }
    // Called outside the lock: a subscriber may read the store, which logs.
    for (const Subscription& s : list) {
        // The two directions differ. Storing logging / level / terminal reaches subscribers of
        // that path, of logging / level and of logging. Applying logging / level reaches that path
        // and logging / level / terminal below it, but not a subscriber of logging alone.
        const bool concerned = change == Change::Stored ? starts_with(path, s.path) : starts_with(s.path, path);
        if (concerned) s.handler(change);
    }
}

void SettingsManager::apply_settings() {
    // Called for its effect: the store must exist with its file loaded before handlers read it.
    // During initialise() the pointer is already published, so this returns at once.
    instance();
    notify({"logging", "level"}, Change::Applied);
    notify({"logging", "rotation"}, Change::Applied);
}

// Only reads and builds; nothing is published here, so any exception leaves the current tree
// alone. `warnings` is filled only on success.
std::shared_ptr<const toml::table> SettingsManager::read_completed(const QString& path,
                                                                   std::vector<std::string>& warnings) const {
    const auto fail = [&](const std::string& reason) {
        return vorlanelasers::FileError(
            fmt::format("Could not read the settings file '{}': {}", path.toStdString(), reason));
    };
    // Only a regular file is opened: a FIFO would block the start for ever and a link to a
    // device could feed it without end.
    const QFileInfo info(path);
    if (!info.isFile()) throw fail("it is not a regular file");
    if (info.size() > static_cast<qint64>(SETTINGS_FILE_LIMIT)) {
        throw fail(fmt::format("it is larger than {} bytes", SETTINGS_FILE_LIMIT));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw fail(file.errorString().toStdString());
    // The size checked above may have grown since: never read more than the limit allows.
    const QByteArray content = file.read(static_cast<qint64>(SETTINGS_FILE_LIMIT) + 1);
    // read() returns whatever it got, even on failure. Without this test a failed read could pass
    // for an empty file, which is valid TOML and would be completed to nothing but defaults.
    if (file.error() != QFileDevice::NoError) throw fail(file.errorString().toStdString());
    // One byte more than the limit was requested so that excess shows: 1048576 bytes are accepted,
    // while 1048577 bytes received mean the file is too large, rather than being cut off and
    // parsed in part.
    if (content.size() > static_cast<qsizetype>(SETTINGS_FILE_LIMIT)) {
        throw fail(fmt::format("it is larger than {} bytes", SETTINGS_FILE_LIMIT));
    }
    auto parsed = parse_settings_text(std::string_view(content.constData(), static_cast<std::size_t>(content.size())),
                                      state_->defaults, path.toStdString(), integer_ranges(), text_rules());
    warnings = std::move(parsed.warnings);
    return std::make_shared<const toml::table>(std::move(parsed.tree));
}

void SettingsManager::load_settings(const std::optional<QString>& settings_file_path) {
    instance().load_from(settings_file_path.value_or(instance().state_->config_path), false);
}

void SettingsManager::load_from(const QString& path, bool starting) {
    // The status follows links: a dangling link counts as no file, as a missing file does, but a
    // loop of links or a folder that may not be entered is a file that cannot be read, and
    // says why.
    std::error_code looked;
    // The UTF-16 form keeps non-ASCII folder names intact on Windows, where a narrow string would
    // be converted through the code page. The error_code overload reports failures in `looked`
    // instead of throwing.
    const auto status = std::filesystem::status(std::filesystem::path(path.toStdU16String()), looked);
    // Both parts are needed: for a missing file the library may set the error code as well as
    // return not_found, and that case has to go on to the defaults below.
    if (looked && status.type() != std::filesystem::file_type::not_found) {
        throw vorlanelasers::FileError(
            fmt::format("Could not read the settings file '{}': {}", path.toStdString(), looked.message()));
    }
    if (status.type() == std::filesystem::file_type::not_found) {
        VL_DEBUG(logger(), "Settings file not found. Using default settings.");
        std::lock_guard lock(state_->write_mutex);
        publish(std::make_shared<const toml::table>(state_->defaults));
        return;
    }
    VL_DEBUG(logger(), "Loading settings from file: {}", path.toStdString());
    std::vector<std::string> warnings;
    auto completed = read_completed(path, warnings);
    VL_DEBUG(logger(), "Loaded settings from {}", path.toStdString());
    // Done before the write lock is taken, because a check that called set() would deadlock on it.
    // At start the checks are left out, as the tree being replaced is the one built from the
    // defaults.
    if (!starting) completed = checked(std::move(completed));
    {
        std::lock_guard lock(state_->write_mutex);
        publish(std::move(completed));
    }
    // At start no handler is installed yet: the warnings wait for the start-up report, which
    // puts them into the log file once it exists.
    for (auto& warning : warnings) {
        if (starting) {
            note_startup_problem(std::move(warning));
        } else {
            VL_WARNING(logger(), "{}", warning);
        }
    }
}

void SettingsManager::rotate_logs_if_enabled() {
    instance();
    notify({"logging", "rotation"}, Change::Applied);
}

// The text is made in full from a single snapshot before the file is opened, so a set() on another
// thread cannot mix old and new values in one file.
void SettingsManager::save_settings(const std::optional<QString>& file_path) {
    auto& self = instance();
    const QString path = file_path.value_or(self.state_->config_path);
    std::string text;
    KeyPath root;
    write_table(text, *self.snapshot(), root, self.state_->entries);

    // Written to a temporary file beside the target and renamed over it only when complete.
    // Unbuffered, so that a short write (full disk) shows in write()'s count: the buffered
    // flush in commit() does not report it.
    QSaveFile file(path);
    // The chain stops at the first failure, so commit() is reached only when the whole text was
    // written; write() returning -1 fails the comparison just as a short count does.
    const bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) &&
                    file.write(text.data(), static_cast<qint64>(text.size())) == static_cast<qint64>(text.size()) &&
                    file.commit();
    if (!ok) {
        // The reason is fetched before cancelWriting(), so that it describes the step that failed
        // and not the clean-up.
        const std::string reason = file.errorString().toStdString();
        file.cancelWriting();
        throw vorlanelasers::FileError(
            fmt::format("Could not write the settings file '{}': {}", path.toStdString(), reason));
    }
    VL_INFO(logger(), "Saving settings to {}", path.toStdString());
}

}  // namespace settings
