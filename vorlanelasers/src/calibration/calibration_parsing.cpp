#include "vorlanelasers/calibration/calibration_parsing.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "vorlanelasers/calibration/defaults.h"
#include "vorlanelasers/exceptions/calibration_error.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/log.h"
#include "memory_advice.h"

namespace vorlanelasers {

namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::get_logger("vorlanelasers.calibration.calibration_parsing");
    return instance;
}

constexpr std::string_view SETTINGS_MARKER = "[default_settings]";
constexpr std::string_view TABLE_MARKER = "[look_up_table]";

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
    return s;
}

// A cell or key as quoted in a message: long junk is cut so that one bad line cannot flood the
// log and the status bar, and control characters are written as \xNN, so that a NUL byte does
// not end the message early and a CR or an escape sequence does not garble the terminal.
std::string shown(std::string_view text) {
    constexpr std::size_t LIMIT = 80;
    const bool cut = text.size() > LIMIT;
    if (cut) text = text.substr(0, LIMIT - 3);
    std::string out;
    out.reserve(text.size() + 3);
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            static constexpr char HEX[] = "0123456789abcdef";
            out += "\\x";
            out += HEX[byte >> 4];
            out += HEX[byte & 0xf];
        } else {
            out += c;
        }
    }
    if (cut) out += "...";
    return out;
}

// Where a failure was met, appended to the error's text: " (line 14)" for a table row,
// " (key ANTI_HYST_INTERVAL, line 8)" for a setting. The error keeps its kind.
[[noreturn]] void rethrow_at(const std::string& where) {
    try {
        throw;
    } catch (const CalibrationError& e) {
        throw CalibrationError(e.message() + where);
    } catch (const InvalidArgumentError& e) {
        throw InvalidArgumentError(e.what() + where);
    }
}

std::string at_line(std::size_t line) { return " (line " + std::to_string(line) + ")"; }
std::string at_key(const std::string& key, std::size_t line) {
    return " (key " + shown(key) + ", line " + std::to_string(line) + ")";
}

// Lines end at LF, CR LF or a lone CR; a final line without an ending still counts.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) {}

    // What is left to read.
    std::string_view rest() const { return text_.substr(pos_); }

    // Number of lines read so far: the number of the line next() returned last.
    std::size_t line_number() const { return line_number_; }

    bool next(std::string_view& line) {
        if (pos_ >= text_.size()) return false;
        ++line_number_;
        const char* const begin = text_.data() + pos_;
        const char* const end = text_.data() + text_.size();
        const char* p = begin;
        while (p != end && *p != '\n' && *p != '\r') ++p;
        line = std::string_view(begin, static_cast<std::size_t>(p - begin));
        if (p != end) {
            if (*p == '\r' && p + 1 != end && p[1] == '\n') ++p;
            ++p;
        }
        pos_ = static_cast<std::size_t>(p - text_.data());
        return true;
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t line_number_ = 0;
};

// Numbers in a calibration file: blanks around, optional sign, digits with an optional point,
// optional exponent. The value must be finite: "nan", "inf" and numbers beyond the range of a
// double describe no heater drive or wavelength, and a NaN key would break every lookup.
// Plain decimals such as "1564.985" or "-0.50" with at most 15 digits: the digits form an exact
// integer and the power of ten is exact, so one division gives the correctly rounded value, the
// same double a full conversion gives. Reads such a number at the start of [p, end) and returns
// the position after it, or nullptr when the text there does not begin with one (too many
// digits, no digit at all). What follows the number is left to the caller.
// Called for every cell of a large table, so it is kept inline in the row loop.
#if defined(_MSC_VER)
#define VL_ALWAYS_INLINE __forceinline
#else
#define VL_ALWAYS_INLINE [[gnu::always_inline]] inline
#endif
VL_ALWAYS_INLINE const char* scan_plain_decimal(const char* p, const char* const end, double& out) {
    static constexpr double POW10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    const bool negative = p != end && *p == '-';
    if (negative) ++p;
    std::uint64_t mantissa = 0;
    const char* const int_start = p;
    while (p != end && static_cast<unsigned>(*p - '0') < 10) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
    int digits = static_cast<int>(p - int_start);
    int decimals = 0;
    if (p != end && *p == '.') {
        const char* const frac_start = ++p;
        while (p != end && static_cast<unsigned>(*p - '0') < 10) mantissa = mantissa * 10 + static_cast<unsigned>(*p++ - '0');
        decimals = static_cast<int>(p - frac_start);
        digits += decimals;
    }
    // More than 15 digits may not fit a double exactly (and would overflow the integer further on).
    if (digits > 15 || digits == 0) return nullptr;
    const double v = static_cast<double>(mantissa) / POW10[decimals];
    out = negative ? -v : v;
    return p;
}

// The whole of `s` is a plain decimal.
bool read_plain_decimal(std::string_view s, double& out) {
    // An empty view may have no data at all, so "no number" must not be compared with its end.
    const char* const end = s.data() + s.size();
    const char* const stop = scan_plain_decimal(s.data(), end, out);
    return stop != nullptr && stop == end;
}

double read_number(std::string_view text) {
    std::string_view s = trim(text);
    if (!s.empty() && s.front() == '+' && (s.size() == 1 || s[1] != '-')) s.remove_prefix(1);
    double v = 0.0;
    if (read_plain_decimal(s, v)) return v;
    const auto res = std::from_chars(s.data(), s.data() + s.size(), v);
    if (res.ec == std::errc{} && res.ptr == s.data() + s.size() && std::isfinite(v)) return v;
    // The uncommon forms (and every failure) take the general reader.
    try {
        v = parse_double(std::string(text));
    } catch (const InvalidArgumentError&) {
        throw InvalidArgumentError("could not convert string to float: '" + shown(text) + "'");
    }
    if (!std::isfinite(v)) throw InvalidArgumentError("Calibration value '" + shown(text) + "' is not a finite number");
    return v;
}

// A whole number, as the cycler's dwell time must be.
int read_whole(std::string_view text) {
    const auto fail = [&]() { return InvalidArgumentError("invalid literal for int() with base 10: '" + shown(text) + "'"); };
    long long v = 0;
    try {
        v = parse_int(std::string(text));
    } catch (const InvalidArgumentError&) {
        throw fail();
    }
    if (v < INT_MIN || v > INT_MAX) throw fail();
    return static_cast<int>(v);
}

// Removes blanks and semicolons from both ends, drops CR, LF and both kinds of quotes anywhere,
// and upper-cases. Keys and values of the settings block are matched in this form.
std::string clean(std::string_view text) {
    std::size_t b = 0;
    std::size_t e = text.size();
    while (b < e && (text[b] == ' ' || text[b] == ';')) ++b;
    while (e > b && (text[e - 1] == ' ' || text[e - 1] == ';')) --e;
    std::string out;
    out.reserve(e - b);
    for (std::size_t i = b; i < e; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n' || c == '"' || c == '\'') continue;
        out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    }
    return out;
}

// A cleaned setting: one text, or a bracketed list of numbers.
struct SettingValue {
    bool is_list = false;
    std::string text;
    std::vector<double> numbers;
};

SettingValue clean_value(std::string_view raw) {
    SettingValue value;
    value.text = clean(raw);
    if (value.text.find('[') == std::string::npos) return value;
    value.is_list = true;
    // The brackets are the first and last characters; what lies between is split at commas.
    std::string_view inner(value.text);
    inner = inner.size() >= 2 ? inner.substr(1, inner.size() - 2) : std::string_view{};
    while (true) {
        const auto comma = inner.find(',');
        value.numbers.push_back(read_number(inner.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        inner.remove_prefix(comma + 1);
    }
    return value;
}

// One setting as read: its cleaned value and the line it came from.
struct Setting {
    SettingValue value;
    std::size_t line = 0;
};

// The settings block in the order its keys were first read; a repeated key keeps its last value
// and is reported, since one of the two lines is then ignored.
class SettingsBlock {
public:
    void set(std::string key, SettingValue value, std::size_t line) {
        const auto it = position_.find(key);
        if (it != position_.end()) {
            Setting& earlier = items_[it->second].second;
            VL_WARNING(logger(), "Calibration key {} given twice (lines {} and {}); the value of line {} is used",
                       shown(key), earlier.line, line, line);
            earlier = Setting{std::move(value), line};
            return;
        }
        position_.emplace(key, items_.size());
        items_.emplace_back(std::move(key), Setting{std::move(value), line});
    }

    // Removes and returns the key's setting; nullptr when absent.
    const Setting* take(const std::string& key) {
        const auto it = position_.find(key);
        if (it == position_.end()) return nullptr;
        taken_.push_back(it->second);
        const Setting* setting = &items_[it->second].second;
        position_.erase(it);
        return setting;
    }

    const Setting& require(const std::string& key) {
        const Setting* setting = take(key);
        if (setting == nullptr) {
            throw CalibrationError("Calibration data incomplete. Missing parameter '" + key + "'!");
        }
        return *setting;
    }

    // Keys never taken, in the order they were first read.
    std::vector<std::string> leftover() const {
        std::vector<bool> used(items_.size(), false);
        for (std::size_t i : taken_) used[i] = true;
        std::vector<std::string> out;
        for (std::size_t i = 0; i < items_.size(); ++i) {
            if (!used[i]) out.push_back(items_[i].first);
        }
        return out;
    }

private:
    std::vector<std::pair<std::string, Setting>> items_;
    std::unordered_map<std::string, std::size_t> position_;
    std::vector<std::size_t> taken_;
};

// A single-valued key written as a list uses its first element.
std::string as_text(const SettingValue& v) { return v.is_list ? format_number(v.numbers.front()) : v.text; }
double as_number(const SettingValue& v) { return v.is_list ? v.numbers.front() : read_number(v.text); }
// A list key written without brackets is read as a list of that one number, so a bad value is
// refused while loading instead of when the anti-hysteresis first runs.
std::vector<double> as_list(const SettingValue& v) { return v.is_list ? v.numbers : std::vector<double>{read_number(v.text)}; }
int as_whole(const SettingValue& v) {
    if (!v.is_list) return read_whole(v.text);
    const double first = v.numbers.front();
    if (first != std::trunc(first) || first < INT_MIN || first > INT_MAX) {
        throw InvalidArgumentError("invalid literal for int() with base 10: '" + format_number(first) + "'");
    }
    return static_cast<int>(first);
}
TuneMethod as_method(const SettingValue& v) {
    const std::string text = as_text(v);
    if (text == "FILE") return TuneMethod::FILE;
    if (text == "CYCLER") return TuneMethod::CYCLER;
    throw InvalidArgumentError("'" + shown(text) + "' is not a valid TuneMethod");
}

struct Header {
    std::string model = Defaults::LASER_MODEL;
    std::optional<std::string> serial_number = Defaults::SERIAL_NUMBER;
    TuneSettings tune;
    std::optional<SweepSettings> sweep;
};

Header default_header() {
    Header h;
    h.tune.current = Defaults::TUNE_CURRENT;
    h.tune.tec_temp = Defaults::TUNE_TEC_TEMP;
    h.tune.anti_hyst_voltages = Defaults::TUNE_ANTI_HYST_VOLTAGES;
    h.tune.anti_hyst_times = Defaults::TUNE_ANTI_HYST_TIMES;
    h.tune.method = Defaults::TUNE_METHOD;
    return h;
}

// Converts one setting, naming the key and its line in any error.
template <typename Convert>
auto convert(const std::string& key, const Setting& setting, Convert&& how) {
    try {
        return how(setting.value);
    } catch (const VorlaneError&) {
        rethrow_at(at_key(key, setting.line));
    }
}

// The pauses of the anti-hysteresis ramp. A ramp settles the phase heater in steps of a few
// milliseconds; a pause of a minute is far beyond any real table, and a longer one (or a
// negative one) is a broken file rather than a setting: it would hold the ramp, and with it the
// program, for as long as it says.
std::vector<double> pauses(const std::string& key, const Setting& setting) {
    std::vector<double> times = convert(key, setting, as_list);
    for (const double t : times) {
        if (t < 0) {
            throw CalibrationError("Anti-hysteresis pause of " + format_number(t) + " ms is negative" +
                                   at_key(key, setting.line));
        }
        if (t > MAX_ANTI_HYST_PAUSE_MS) {
            throw CalibrationError("Anti-hysteresis pause of " + format_number(t) + " ms is longer than the limit of " +
                                   format_number(MAX_ANTI_HYST_PAUSE_MS) + " ms" + at_key(key, setting.line));
        }
    }
    return times;
}

// The whole ramp, as it runs over its steps, stays within MAX_ANTI_HYST_TOTAL_MS: two hundred
// steps of a minute each would pass the check of every single pause and still hold the program
// for hours.
void check_ramp_length(const TuneSettings& tune, const Setting& intervals) {
    const auto waits = anti_hyst_waits(tune.anti_hyst_times, tune.anti_hyst_voltages.size());
    double total = 0.0;
    for (const double w : waits) total += w;
    if (total > MAX_ANTI_HYST_TOTAL_MS) {
        throw CalibrationError("Anti-hysteresis pauses add up to " + format_number(total) + " ms over " +
                               std::to_string(tune.anti_hyst_voltages.size()) + " steps, longer than the limit of " +
                               format_number(MAX_ANTI_HYST_TOTAL_MS) + " ms" +
                               at_key("ANTI_HYST_INTERVAL", intervals.line));
    }
}

// Reads the settings block after its opening line, up to and including the table marker.
Header read_settings(LineReader& lines) {
    SettingsBlock block;
    std::string_view line;
    bool table_found = false;
    while (lines.next(line)) {
        if (line.find(TABLE_MARKER) != std::string_view::npos) {
            table_found = true;
            break;
        }
        if (trim(line).empty()) continue;
        const auto eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        std::string key = clean(line.substr(0, eq));
        SettingValue value;
        try {
            value = clean_value(line.substr(eq + 1));
        } catch (const VorlaneError&) {
            rethrow_at(at_key(key, lines.line_number()));
        }
        block.set(std::move(key), std::move(value), lines.line_number());
    }
    if (!table_found) {
        throw CalibrationError("Unexpected end of file. No calibration data found" + at_line(lines.line_number()));
    }

    Header h;
    h.model = convert("LASER_MODEL", block.require("LASER_MODEL"), as_text);
    if (const Setting* srn = block.take("LASER_SRN")) h.serial_number = convert("LASER_SRN", *srn, as_text);
    h.tune.current = convert("TUNE_DIODE_CURRENT", block.require("TUNE_DIODE_CURRENT"), as_number);
    h.tune.tec_temp = convert("TUNE_TEC_TARGET", block.require("TUNE_TEC_TARGET"), as_number);
    h.tune.anti_hyst_voltages =
        convert("ANTI_HYST_PHASE_V_SQUARED", block.require("ANTI_HYST_PHASE_V_SQUARED"), as_list);
    const Setting& intervals = block.require("ANTI_HYST_INTERVAL");
    h.tune.anti_hyst_times = pauses("ANTI_HYST_INTERVAL", intervals);
    check_ramp_length(h.tune, intervals);
    h.tune.method = Defaults::TUNE_METHOD;
    if (const Setting* method = block.take("TUNE_METHOD")) h.tune.method = convert("TUNE_METHOD", *method, as_method);
    if (h.model != "KORRIN") {
        SweepSettings sweep{};
        sweep.current = convert("SWEEP_DIODE_CURRENT", block.require("SWEEP_DIODE_CURRENT"), as_number);
        sweep.tec_temp = convert("SWEEP_TEC_TARGET", block.require("SWEEP_TEC_TARGET"), as_number);
        sweep.interval = convert("SWEEP_INTERVAL", block.require("SWEEP_INTERVAL"), as_whole);
        h.sweep = sweep;
    }
    for (const auto& key : block.leftover()) {
        VL_WARNING(logger(), "Invalid param {} found in calibration data", shown(key));
    }
    return h;
}

// The first cells of one table row. Cells are split at ";"; a cell that starts with a double
// quote runs to the closing quote, a doubled quote inside standing for one, and text after the
// closing quote is kept. Quoted cells do not run past the end of their line. Only the cells the
// model needs are kept; the rest are only checked for being empty.
class RowSplitter {
public:
    static constexpr std::size_t MAX_CELLS = 6;

    // Returns the number of cells of the line (0 for a line with no cells) and whether all are empty.
    std::size_t split(std::string_view line, std::size_t keep, bool& all_empty) {
        all_empty = true;
        if (line.empty()) return 0;
        std::size_t count = 0;
        std::size_t pos = 0;
        while (true) {
            std::string_view content;
            if (line[pos] == '"') {
                pos = quoted(line, pos, count < keep ? &scratch_[count] : nullptr, content);
            } else {
                // Cells are a few characters long: a plain loop beats a library search here.
                std::size_t semi = pos;
                while (semi < line.size() && line[semi] != ';') ++semi;
                content = line.substr(pos, semi - pos);
                pos = semi;
            }
            if (!content.empty()) all_empty = false;
            if (count < keep) cells_[count] = content;
            ++count;
            if (pos >= line.size()) break;
            ++pos;  // past the ";"
            if (pos == line.size()) {  // a trailing ";" opens one more, empty cell
                if (count < keep) cells_[count] = {};
                ++count;
                break;
            }
        }
        return count;
    }

    std::string_view cell(std::size_t i) const { return cells_[i]; }

private:
    // Reads a quoted cell starting at the quote at `pos`; returns the position of the ";" or line
    // end that closes it. `buffer` receives the unescaped text when it cannot be a plain view
    // (cells that are not kept go to a shared buffer; only their emptiness is used).
    std::size_t quoted(std::string_view line, std::size_t pos, std::string* buffer, std::string_view& content) {
        const std::size_t start = pos + 1;
        std::size_t i = start;
        // Fast path: no doubled quote, closing quote right before ";" or the line end.
        while (i < line.size() && line[i] != '"') ++i;
        if (i == line.size()) {  // unterminated: the rest of the line
            content = line.substr(start);
            return line.size();
        }
        if (i + 1 == line.size() || line[i + 1] == ';') {
            content = line.substr(start, i - start);
            return i + 1;
        }
        std::string& out = buffer != nullptr ? *buffer : discard_;
        out.assign(line.data() + start, i - start);
        bool in_quotes = true;
        while (i < line.size()) {
            const char c = line[i];
            if (in_quotes) {
                if (c == '"') {
                    if (i + 1 < line.size() && line[i + 1] == '"') {
                        out.push_back('"');
                        i += 2;
                        continue;
                    }
                    in_quotes = false;
                } else {
                    out.push_back(c);
                }
            } else {
                if (c == ';') break;
                out.push_back(c);
            }
            ++i;
        }
        content = out;
        return i;
    }

    std::array<std::string_view, MAX_CELLS> cells_{};
    std::array<std::string, MAX_CELLS> scratch_{};
    std::string discard_;
};

// Number of bytes equal to `c`; the library's memchr scans many bytes per step.
std::size_t count_byte(std::string_view text, char c) {
    const char* p = text.data();
    const char* const end = p + text.size();
    std::size_t count = 0;
    while (p != end) {
        const void* const hit = std::memchr(p, c, static_cast<std::size_t>(end - p));
        if (hit == nullptr) break;
        ++count;
        p = static_cast<const char*>(hit) + 1;
    }
    return count;
}

// Reads table rows into entries. The text may come in pieces (a file read a block at a time):
// each piece given to read() must end at a line end or at the end of the file, so that no
// line, and no CR LF, is split between two pieces.
class TableReader {
public:
    // `first_line` is the number of the table's first line in the file, for messages.
    TableReader(const std::string& model, std::size_t first_line)
        : line_number_(first_line),
          talven_(model == "TALVEN"),
          needed_(model == "KORRIN" ? 5 : 6),
          keep_(talven_ ? 6 : 5) {}

    // Room for one row per line, so the table is not copied as it grows; a short bound by size
    // keeps a file of empty lines from reserving much more than it could hold.
    void reserve(std::size_t line_count, std::size_t text_size) {
        entries_.reserve(std::min(line_count + 1, text_size / 24 + 1));
        detail::advise_huge_pages(entries_.data(), entries_.capacity() * sizeof(CalibrationEntry));
    }

    void read(std::string_view text);

    std::vector<CalibrationEntry> take() { return std::move(entries_); }

private:
    void add_row(const double* values) {
        if (entries_.size() >= static_cast<std::size_t>(INT_MAX)) throw CalibrationError("Calibration table too large!");
        std::optional<int> index;
        bool hop = false;
        if (talven_) {
            // The flag is truncated toward zero: 1, 1.0 and 1.5 mark a mode-hop row, 0.9 and 2 do not.
            hop = std::trunc(values[5]) == 1.0;
            // The first row of each run of mode-hop rows opens a new mode.
            if (hop && !previous_hop_) ++mode_index_;
            previous_hop_ = hop;
            index = mode_index_;
        }
        entries_.emplace_back(values[4], values[0], values[1], values[2], values[3], index, hop,
                              static_cast<int>(entries_.size()));
    }

    std::vector<CalibrationEntry> entries_;
    RowSplitter splitter_;
    // Number of the line being read, for messages.
    std::size_t line_number_;
    const bool talven_;
    const std::size_t needed_;
    const std::size_t keep_;
    int mode_index_ = 1;
    bool previous_hop_ = false;
};

void TableReader::read(std::string_view text) {
    const char* p = text.data();
    const char* const end = p + text.size();
    const auto is_line_end = [end](const char* q) { return q == end || *q == '\n' || *q == '\r'; };
    std::array<double, RowSplitter::MAX_CELLS> values{};
    while (p != end) {
        const char* const line_start = p;
        // The usual row is nothing but plain decimals between semicolons: read it in one pass,
        // converting each cell as it is met. A row that is anything else (quotes, blanks, signs,
        // exponents, long numbers, missing cells) is read again by the general splitter below,
        // which also raises the errors, so both ways give the same rows and the same failures.
        bool plain = true;
        for (std::size_t i = 0; i < keep_ && plain; ++i) {
            p = scan_plain_decimal(p, end, values[i]);
            if (p == nullptr) {
                plain = false;
            } else if (i + 1 < keep_) {
                if (p != end && *p == ';') ++p;
                else plain = false;
            }
        }
        if (plain) {
            if (p != end && *p == ';') {
                // More cells than the model reads: only their count matters, and there is one at least.
                while (!is_line_end(p)) ++p;
            } else if (!is_line_end(p) || keep_ < needed_) {
                plain = false;
            }
        }
        if (!plain) {
            p = line_start;
            while (!is_line_end(p)) ++p;
            const std::string_view line(line_start, static_cast<std::size_t>(p - line_start));
            bool all_empty = true;
            const std::size_t count = splitter_.split(line, keep_, all_empty);
            if (count != 0 && !all_empty) {
                try {
                    if (count < needed_) throw CalibrationError("Incorrect file format, missing columns!");
                    for (std::size_t i = 0; i < keep_; ++i) values[i] = read_number(splitter_.cell(i));
                } catch (const VorlaneError&) {
                    rethrow_at(at_line(line_number_));
                }
                add_row(values.data());
            }
        } else {
            add_row(values.data());
        }
        // Lines end at LF, CR LF or a lone CR.
        if (p != end) {
            if (*p == '\r' && p + 1 != end && p[1] == '\n') ++p;
            ++p;
        }
        ++line_number_;
    }
}

// Line count that sizes the entry vector: LF endings, or lone CR endings when there is no LF.
std::size_t count_lines(std::size_t lf, std::size_t cr) { return lf != 0 ? lf : cr; }

// A path as UTF-8 text for messages, whatever the platform's own encoding of paths.
std::string path_text(const std::filesystem::path& path) {
    const auto text = path.u8string();
    return std::string(text.begin(), text.end());
}

FileError file_error(const std::filesystem::path& path, const std::string& reason) {
    const std::string text = reason + ": '" + path_text(path) + "'";
    VL_ERROR(logger(), "{}", text);
    return FileError(text);
}

FileError errno_error(const std::filesystem::path& path, std::error_code err) {
    return file_error(path, "[Errno " + std::to_string(err.value()) + "] " + err.message());
}

FileError errno_error(const std::filesystem::path& path, int err) {
    return errno_error(path, std::error_code(err, std::generic_category()));
}

FileError too_large(const std::filesystem::path& path) {
    return file_error(path, "Calibration file larger than the limit of " +
                                std::to_string(MAX_CALIBRATION_FILE_SIZE >> 30) + " GiB");
}

// A regular file of at most MAX_CALIBRATION_FILE_SIZE bytes, read a block at a time. Anything
// else is refused before it is opened: a FIFO would block the reader until a writer comes, and a
// device such as /dev/zero never ends. The size found first is only a hint (the file may grow or
// shrink while it is read); the limit is checked on what is actually read.
class FileBlocks {
public:
    static constexpr std::size_t BLOCK = std::size_t{1} << 20;

    explicit FileBlocks(const std::filesystem::path& path) : path_(path) {
        std::error_code ec;
        const auto status = std::filesystem::status(path, ec);
        if (ec) throw errno_error(path, ec);
        if (!std::filesystem::is_regular_file(status)) {
            if (std::filesystem::is_directory(status)) throw errno_error(path, EISDIR);
            throw file_error(path, "Not a regular file; a calibration is read only from a regular file");
        }
        const std::uintmax_t size = std::filesystem::file_size(path, ec);
        if (ec) throw errno_error(path, ec);
        if (size > MAX_CALIBRATION_FILE_SIZE) throw too_large(path);
        errno = 0;
        file_.open(path, std::ios::binary);
        if (!file_) throw errno_error(path, errno != 0 ? errno : EIO);
    }

    // Appends up to one block to `buffer`; false at the end of the file.
    bool append(std::vector<char>& buffer) {
        const std::size_t old = buffer.size();
        buffer.resize(old + BLOCK);
        const auto got = file_.rdbuf()->sgetn(buffer.data() + old, static_cast<std::streamsize>(BLOCK));
        if (got < 0) throw errno_error(path_, EIO);
        buffer.resize(old + static_cast<std::size_t>(got));
        read_ += static_cast<std::size_t>(got);
        if (read_ > MAX_CALIBRATION_FILE_SIZE) throw too_large(path_);
        return got > 0;
    }

    // Back to the start of the file.
    void rewind() {
        file_.clear();
        if (!file_.seekg(0)) throw errno_error(path_, EIO);
        read_ = 0;
    }

private:
    std::filesystem::path path_;
    std::ifstream file_;
    std::size_t read_ = 0;
};

// Length of the part of `text` that ends at a line end and splits no CR LF: up to the last LF,
// or up to the last CR that is not the final byte (it might be the first half of a CR LF).
std::size_t complete_lines(std::string_view text) {
    for (std::size_t i = text.size(); i-- > 0;) {
        if (text[i] == '\n') return i + 1;
        if (text[i] == '\r' && i + 1 < text.size()) return i + 1;
    }
    return 0;
}

// The settings block (when the file has one) is whole in `text`: the line holding the table
// marker has ended, or the file has.
bool header_complete(std::string_view text, bool at_end) {
    if (at_end) return true;
    const std::size_t first_end = text.find_first_of("\r\n");
    if (first_end == std::string_view::npos) return false;
    if (text.substr(0, first_end).find(SETTINGS_MARKER) == std::string_view::npos) return true;
    const std::size_t marker = text.find(TABLE_MARKER);
    if (marker == std::string_view::npos) return false;
    const std::size_t end = text.find_first_of("\r\n", marker + TABLE_MARKER.size());
    return end != std::string_view::npos && (text[end] == '\n' || end + 1 < text.size());
}

// Reads the settings block at the start of `lines` (the defaults when there is none).
Header read_header(LineReader& lines) {
    LineReader peek = lines;
    std::string_view first;
    if (peek.next(first) && first.find(SETTINGS_MARKER) != std::string_view::npos) {
        lines = peek;
        return read_settings(lines);
    }
    return default_header();
}

struct ParsedFile {
    Header header;
    std::vector<CalibrationEntry> entries;
};

// Reads a calibration file a block at a time: the file's text is never held whole, only the
// block being read and the unfinished line at its end. A first pass counts the lines so that
// the entry vector is sized once.
ParsedFile read_calibration_file(const std::filesystem::path& path) {
    FileBlocks file(path);
    std::vector<char> buffer;
    buffer.reserve(2 * FileBlocks::BLOCK);
    std::size_t lf = 0;
    std::size_t cr = 0;
    std::size_t size = 0;
    while (file.append(buffer)) {
        const std::string_view block(buffer.data(), buffer.size());
        lf += count_byte(block, '\n');
        if (lf == 0) cr += count_byte(block, '\r');
        size += buffer.size();
        buffer.clear();
    }
    file.rewind();

    ParsedFile parsed;
    bool at_end = false;
    while (!at_end && !header_complete(std::string_view(buffer.data(), buffer.size()), false)) {
        at_end = !file.append(buffer);
    }
    LineReader lines(std::string_view(buffer.data(), buffer.size()));
    parsed.header = read_header(lines);
    TableReader table(parsed.header.model, lines.line_number() + 1);
    table.reserve(count_lines(lf, cr), size);
    std::size_t start = buffer.size() - lines.rest().size();
    for (;;) {
        const std::string_view pending(buffer.data() + start, buffer.size() - start);
        const std::size_t ready = at_end ? pending.size() : complete_lines(pending);
        table.read(pending.substr(0, ready));
        // The unfinished line moves to the front and the next block goes after it.
        buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(start + ready));
        start = 0;
        if (at_end) break;
        at_end = !file.append(buffer);
    }
    parsed.entries = table.take();
    return parsed;
}

}  // namespace

Calibration parse_calibration(std::string_view text) {
    Header header;
    std::vector<CalibrationEntry> entries;
    try {
        LineReader lines(text);
        header = read_header(lines);
        const std::string_view rest = lines.rest();
        TableReader table(header.model, lines.line_number() + 1);
        const std::size_t lf = count_byte(rest, '\n');
        table.reserve(count_lines(lf, lf == 0 ? count_byte(rest, '\r') : 0), rest.size());
        table.read(rest);
        entries = table.take();
    } catch (const VorlaneError& e) {
        VL_ERROR(logger(), "{}", e.what());
        throw;
    } catch (const std::bad_alloc&) {
        VL_ERROR(logger(), "Calibration file too large!");
        throw CalibrationError("Calibration file too large!");
    }
    return Calibration(std::move(entries), std::move(header.tune), std::move(header.sweep),
                       std::move(header.serial_number), std::move(header.model));
}

Calibration load_calibration(const std::filesystem::path& path) {
    ParsedFile parsed;
    try {
        parsed = read_calibration_file(path);
    } catch (const FileError&) {
        throw;  // logged where it was raised
    } catch (const VorlaneError& e) {
        VL_ERROR(logger(), "{}", e.what());
        throw;
    } catch (const std::bad_alloc&) {
        VL_ERROR(logger(), "Calibration file too large!");
        throw CalibrationError("Calibration file too large!");
    }
    // By now only the rows are in memory; the index is built beside them.
    return Calibration(std::move(parsed.entries), std::move(parsed.header.tune), std::move(parsed.header.sweep),
                       std::move(parsed.header.serial_number), std::move(parsed.header.model));
}

}  // namespace vorlanelasers
