/*
 * Turns a line of text into a call on the laser and the outcome back into a line of text. The
 * statement is cut into words, the first word selects a table, and the rules of that table are
 * tried in order until a pattern fits. The handler of that rule receives the words matched by "_"
 * or the rest of the line, and returns a value as text or "ok". An exception on the way becomes an
 * "error: " line. A runner keeps nothing between statements except its reference to the laser.
 */
#include "statements.h"

#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/laser_components/diode.h"
#include "vorlanelasers/laser_components/heaters/heaters.h"
#include "vorlanelasers/laser_components/heaters/phase_section.h"
#include "vorlanelasers/laser_components/tec.h"
#include "vorlanelasers/modes/calibrated.h"
#include "vorlanelasers/laser_mode.h"
#include "vorlanelasers/modes/manual_mode.h"
#include "vorlanelasers/modes/sweep_mode.h"
#include "vorlanelasers/modes/tune_mode.h"
#include "vorlanelasers/signals.h"

namespace vorlanectl {

namespace {

using vorlanelasers::Laser;
using vorlanelasers::format_number;

// A statement split into words. A word ending in "?" is split into the word and "?", so
// "tec target?" and "tec target ?" read the same. `rest` is the text after the first word and
// the blank that follows it, exactly as written (for raw commands, mode names and paths).
struct Words {
    std::vector<std::string> words;
    std::string rest;
};

// Alternates between a run of blanks and a run of other characters until the text ends. "tec
// target?" gives the words "tec", "target" and "?", with `rest` as "target?". Empty or blank text
// gives no words.
Words split(const std::string& statement) {
    Words out;
    std::size_t i = 0;
    // The cast matters for bytes above 127, such as UTF-8 letters in a path: where char is signed
    // they would be negative, and std::isspace is undefined for such values.
    const auto blank = [&](std::size_t k) { return std::isspace(static_cast<unsigned char>(statement[k])) != 0; };
    while (i < statement.size()) {
        while (i < statement.size() && blank(i)) ++i;
        const std::size_t start = i;
        while (i < statement.size() && !blank(i)) ++i;
        // Reached after trailing blanks, when no word follows them; without it an empty word would
        // be added.
        if (i == start) break;
        std::string word = statement.substr(start, i - start);
        // Taken at the first word only. i stands on the blank after it, so i + 1 drops just that
        // one blank and further blanks stay in `rest`. For "raw " the start equals the length,
        // which substr allows, and `rest` is empty.
        if (out.words.empty() && i < statement.size()) out.rest = statement.substr(i + 1);
        if (word.size() > 1 && word.back() == '?') {
            word.pop_back();
            out.words.push_back(word);
            out.words.push_back("?");
        } else {
            out.words.push_back(word);
        }
    }
    return out;
}

// What a handler gets: the words matched by "_" in its pattern, and the rest of the line.
struct Args {
    std::vector<std::string> words;
    std::string rest;

    // The index counts the words matched by "_", not the words of the statement: for "driver 3
    // 1.5", number(1) reads "1.5".
    double number(std::size_t i) const { return vorlanelasers::parse_double(words.at(i)); }
    int integer(std::size_t i) const {
        const long long value = vorlanelasers::parse_int(words.at(i));
        // Checked while the value is still a long long, so 2147483648 is refused instead of being
        // changed by the cast to int.
        if (value < INT32_MIN || value > INT32_MAX) {
            throw vorlanelasers::InvalidArgumentError("Number out of range: " + words.at(i));
        }
        return static_cast<int>(value);
    }
};

using Handler = std::function<std::string(Laser&, const Args&)>;

// One statement form. Pattern words match literally, except "_" (any one word, handed to the
// handler) and "..." (the rest of the line, at least one character; only as second word).
struct Rule {
    // The views point at string literals, which live as long as the program, so the tables can
    // hold them without copies.
    std::vector<std::string_view> pattern;
    Handler run;
};
using Table = std::vector<Rule>;

const std::string OK = "ok";

// The overload is chosen by the return type of the accessor that was called. Don't pass a string
// literal: its pointer would convert to bool and give "true".
std::string text(bool value) { return value ? "true" : "false"; }
std::string text(double value) { return format_number(value); }
std::string text(int value) { return format_number(value); }
std::string text(std::pair<double, double> span) { return text(span.first) + " " + text(span.second); }
std::string range_text(double min, double max, const std::string& unit) {
    return text(min) + " " + text(max) + " " + unit;
}

// ---- Laser ---------------------------------------------------------------------------------

const Table SYSTEM = {
    {{"system", "on"}, [](Laser& l, const Args&) { l.turn_on(); return OK; }},
    {{"system", "off"}, [](Laser& l, const Args&) { l.turn_off(); return OK; }},
    {{"system", "?"}, [](Laser& l, const Args&) { return text(l.system_state()); }},
};

// The first rule that fits wins, so "mode ?" has to stand before "mode ...", which would otherwise
// take "?" as a mode name.
const Table LASER = {
    {{"srn", "?"}, [](Laser& l, const Args&) { return l.srn(); }},
    {{"model", "?"}, [](Laser& l, const Args&) { return l.model(); }},
    {{"calibrated", "?"}, [](Laser& l, const Args&) { return text(l.calibrated()); }},
    {{"mode", "?"}, [](Laser& l, const Args&) { return std::string(vorlanelasers::name(l.mode())); }},
    // The name goes to the laser's alias table as typed.
    {{"mode", "..."}, [](Laser& l, const Args& a) { l.set_mode(a.rest); return OK; }},
    {{"calibrate", "..."},
     [](Laser& l, const Args& a) {
         // `rest` keeps blanks typed at the end of the line, and they would become part of the
         // file name. Blanks inside the path are kept.
         std::string path = a.rest;
         while (!path.empty() && std::isspace(static_cast<unsigned char>(path.back()))) path.pop_back();
         // Going through u8string marks the bytes as UTF-8. A path made from plain char would be
         // read in the platform's narrow encoding, which on Windows is often a different one.
         l.calibrate(std::filesystem::path(std::u8string(path.begin(), path.end())));
         return OK;
     }},
    {{"trigger"}, [](Laser& l, const Args&) { l.trigger_pulse(); return OK; }},
    {{"raw", "..."}, [](Laser& l, const Args& a) {
         // An empty reply is shown as "ok", so that a command with nothing to report still prints
         // a line.
         const std::string value = l.comm().query(a.rest);
         return value.empty() ? OK : value;
     }},
    {{"wait", "_"}, [](Laser&, const Args& a) {
         // Zero is accepted. The int limit caps a single wait at 2147483647 ms, a little under 25
         // days.
         const int ms = a.integer(0);
         if (ms < 0) throw vorlanelasers::InvalidArgumentError("wait needs a number of milliseconds >= 0");
         // Ctrl-C ends the wait at once; the script then stops (statement_mode.cpp).
         if (vorlanelasers::wait_unless_signalled(std::chrono::milliseconds(ms), vorlanelasers::signal_count())) {
             // Thrown rather than returned, so that run() reports a failed statement and not "ok".
             throw vorlanelasers::RuntimeError("wait interrupted by " +
                                               vorlanelasers::signal_name(vorlanelasers::last_signal()));
         }
         return OK;
     }},
};

// ---- TEC and diode -------------------------------------------------------------------------

const Table TEC = {
    {{"tec", "target", "?"}, [](Laser& l, const Args&) { return text(l.tec().target()); }},
    {{"tec", "target", "_"}, [](Laser& l, const Args& a) { l.tec().set_target(a.number(0)); return OK; }},
    {{"tec", "temp", "?"}, [](Laser& l, const Args&) { return text(l.tec().temp()); }},
    {{"tec", "current", "?"}, [](Laser& l, const Args&) { return text(l.tec().current()); }},
    {{"tec", "limit", "?"}, [](Laser& l, const Args&) { return text(l.tec().current_limit()); }},
    {{"tec", "range", "?"},
     [](Laser& l, const Args&) { return range_text(l.tec().min_value(), l.tec().max_value(), l.tec().unit()); }},
};

// "diode current ?" comes before "diode current _" because "_" accepts "?" as well; in the other
// order a query would end up in set_current as a number to parse.
const Table DIODE = {
    {{"diode", "current", "?"}, [](Laser& l, const Args&) { return text(l.diode().current()); }},
    {{"diode", "current", "_"}, [](Laser& l, const Args& a) { l.diode().set_current(a.number(0)); return OK; }},
    {{"diode", "on"}, [](Laser& l, const Args&) { l.diode().turn_on(); return OK; }},
    {{"diode", "off"}, [](Laser& l, const Args&) { l.diode().turn_off(); return OK; }},
    {{"diode", "?"}, [](Laser& l, const Args&) { return text(l.diode().state()); }},
    {{"diode", "range", "?"},
     [](Laser& l, const Args&) { return range_text(l.diode().min_value(), l.diode().max_value(), l.diode().unit()); }},
};

// ---- Manual mode ---------------------------------------------------------------------------

// The heater by its statement name, through the manual-mode accessor (so the mode rules apply).
vorlanelasers::Heater& heater(Laser& laser, const std::string& name) {
    // The accessor is called before the name is examined, so an error about the mode comes ahead
    // of one about an unknown heater.
    auto& manual = laser.manual();
    if (name == "phase") return manual.phase_section();
    if (name == "small_ring") return manual.small_ring();
    if (name == "large_ring") return manual.large_ring();
    if (name == "coupler") return manual.tunable_coupler();
    throw vorlanelasers::InvalidArgumentError("Unknown heater: " + name +
                                              " (use phase, small_ring, large_ring or coupler)");
}

// The heater name is word 0 and the value word 1: "heater phase 12" hands over "phase" and "12".
// The query has to precede the setter here too, since both have three words.
const Table HEATER = {
    {{"heater", "_", "?"}, [](Laser& l, const Args& a) { return text(heater(l, a.words[0]).value()); }},
    {{"heater", "_", "range", "?"},
     [](Laser& l, const Args& a) {
         auto& h = heater(l, a.words[0]);
         return range_text(h.min_value(), h.max_value(), h.unit());
     }},
    {{"heater", "_", "_"},
     [](Laser& l, const Args& a) {
         auto& h = heater(l, a.words[0]);
         h.set_value(a.number(1));
         return OK;
     }},
};

// The first word must be a whole number, the second may have a fraction: "driver 1 2.5" calls
// set_driver_value(1, 2.5).
const Table DRIVER = {
    {{"driver", "_", "_"}, [](Laser& l, const Args& a) {
         l.manual().set_driver_value(a.integer(0), a.number(1));
         return OK;
     }},
};

// The switch words are literals, so "phase antihyst yes" fits no rule and is reported as an
// unknown statement. "phase ramp" without a number calls antihyst() without an argument, and the
// word count tells the two ramp forms apart.
const Table PHASE = {
    {{"phase", "antihyst", "on"}, [](Laser& l, const Args&) { l.manual().phase_section().set_anti_hyst(true); return OK; }},
    {{"phase", "antihyst", "off"}, [](Laser& l, const Args&) { l.manual().phase_section().set_anti_hyst(false); return OK; }},
    {{"phase", "antihyst", "?"}, [](Laser& l, const Args&) { return text(l.manual().phase_section().anti_hyst()); }},
    {{"phase", "ramp"}, [](Laser& l, const Args&) { l.manual().phase_section().antihyst(); return OK; }},
    {{"phase", "ramp", "_"}, [](Laser& l, const Args& a) { l.manual().phase_section().antihyst(a.number(0)); return OK; }},
};

// ---- Tune mode -----------------------------------------------------------------------------

// The calibrated mode the laser is in; outside tune and sweep mode the tune accessor's
// ModeError tells the operator what to do.
vorlanelasers::CalibratedMode& calibrated_mode(Laser& laser) {
    // SWEEP is the one mode tested for; every other mode goes on to tune(), which decides whether
    // it is allowed.
    if (laser.mode() == vorlanelasers::LaserMode::SWEEP) return laser.sweep();
    return laser.tune();
}

// The wavelength and step rules go straight to tune(), while the autotrig rules go through
// calibrated_mode() and so also work in sweep mode. "step" answers with the value set_wl_relative
// returns instead of "ok".
const Table TUNE = {
    {{"wavelength", "?"}, [](Laser& l, const Args&) { return text(l.tune().wavelength()); }},
    {{"wavelength", "_"}, [](Laser& l, const Args& a) { l.tune().set_wavelength(a.number(0)); return OK; }},
    {{"step", "_"}, [](Laser& l, const Args& a) { return text(l.tune().set_wl_relative(a.number(0))); }},
    {{"tune", "antihyst", "on"}, [](Laser& l, const Args&) { l.tune().set_antihyst(true); return OK; }},
    {{"tune", "antihyst", "off"}, [](Laser& l, const Args&) { l.tune().set_antihyst(false); return OK; }},
    {{"tune", "antihyst", "?"}, [](Laser& l, const Args&) { return text(l.tune().antihyst()); }},
    {{"autotrig", "on"}, [](Laser& l, const Args&) { calibrated_mode(l).set_autoTrig(true); return OK; }},
    {{"autotrig", "off"}, [](Laser& l, const Args&) { calibrated_mode(l).set_autoTrig(false); return OK; }},
    {{"autotrig", "toggle"}, [](Laser& l, const Args&) { calibrated_mode(l).toggle_autoTrig(); return OK; }},
    {{"autotrig", "?"}, [](Laser& l, const Args&) { return text(calibrated_mode(l).autoTrig()); }},
};

// ---- Sweep mode ----------------------------------------------------------------------------

const Table SWEEP = {
    {{"sweep", "range", "?"}, [](Laser& l, const Args&) { return text(l.sweep().range()); }},
    {{"sweep", "range", "_", "_"},
     [](Laser& l, const Args& a) { return text(l.sweep().set_range(a.number(0), a.number(1))); }},
    {{"sweep", "interval", "?"}, [](Laser& l, const Args&) { return text(l.sweep().interval()); }},
    {{"sweep", "interval", "_"}, [](Laser& l, const Args& a) { l.sweep().set_interval(a.integer(0)); return OK; }},
    {{"sweep", "count", "?"}, [](Laser& l, const Args&) { return text(l.sweep().number_sweeps()); }},
    {{"sweep", "count", "_"}, [](Laser& l, const Args& a) { l.sweep().set_number_sweeps(a.integer(0)); return OK; }},
    {{"sweep", "start"}, [](Laser& l, const Args&) { l.sweep().start(); return OK; }},
    {{"sweep", "start", "_"}, [](Laser& l, const Args& a) { l.sweep().start(a.integer(0)); return OK; }},
    {{"sweep", "stop"}, [](Laser& l, const Args&) { l.sweep().stop(); return OK; }},
    {{"sweep", "resume"}, [](Laser& l, const Args&) { l.sweep().resume(); return OK; }},
    {{"sweep", "running", "?"}, [](Laser& l, const Args&) { return text(l.sweep().cycler_running()); }},
    {{"sweep", "wavelength", "?"}, [](Laser& l, const Args&) { return text(l.sweep().wavelength()); }},
    {{"sweep", "points", "?"},
     [](Laser& l, const Args&) {
         // A blank is added only ahead of a second or later value, so the line has none at either
         // end. No points give an empty line.
         std::string line;
         for (double wl : l.sweep().get_points()) {
             if (!line.empty()) line += ' ';
             line += text(wl);
         }
         return line;
     }},
    {{"sweep", "total", "?"}, [](Laser& l, const Args&) { return text(l.sweep().get_total_time()); }},
};

// Every table, by the first word of its statements.
const std::map<std::string, const Table*, std::less<>>& tables() {
    // Built on the first call, and just once even if several threads arrive together. The map
    // stores pointers to the tables, which stay in place for the whole run.
    static const auto by_word = [] {
        std::map<std::string, const Table*, std::less<>> map;
        for (const Table* table : {&SYSTEM, &LASER, &TEC, &DIODE, &HEATER, &DRIVER, &PHASE, &TUNE, &SWEEP}) {
            // emplace keeps the entry that is already there, so the six "tec" rules leave one
            // entry. A first word must therefore belong to one table only: rules in a later table
            // that reuse it would not be reached.
            for (const Rule& rule : *table) map.emplace(std::string(rule.pattern.front()), table);
        }
        return map;
    }();
    return by_word;
}

// Returns the captured words in pattern order, or nothing when the rule does not fit. "sweep range
// 1550 1560" against "sweep range _ _" captures "1550" and "1560".
std::optional<Args> match(const Rule& rule, const Words& statement) {
    Args args;
    const auto& words = statement.words;
    // Both tests on the statement are needed. "raw" followed by several blanks has a nonempty
    // `rest` but only one word, while "raw?" splits into two words but has an empty `rest`.
    if (rule.pattern.size() == 2 && rule.pattern[1] == "...") {
        if (words.size() < 2 || words[0] != rule.pattern[0] || statement.rest.empty()) return std::nullopt;
        args.rest = statement.rest;
        return args;
    }
    // Equal counts make the indexing below valid for both lists, and they refuse surplus words
    // such as "system on now".
    if (words.size() != rule.pattern.size()) return std::nullopt;
    for (std::size_t i = 0; i < words.size(); ++i) {
        // "_" takes any word, "?" included, so a table must list a query before the setter of the
        // same length.
        if (rule.pattern[i] == "_") {
            args.words.push_back(words[i]);
        } else if (rule.pattern[i] != words[i]) {
            return std::nullopt;
        }
    }
    return args;
}

}  // namespace

StatementResult StatementRunner::run(const std::string& statement) {
    const Words words = split(statement);
    try {
        if (!words.words.empty()) {
            // Looked up with find, so an unknown first word leads to the throw below, as does a
            // known word whose rules all fail to fit.
            const auto table = tables().find(words.words.front());
            if (table != tables().end()) {
                for (const Rule& rule : *table->second) {
                    // The handler runs inside the try block, so the result counts as ok only once
                    // it has returned. If it throws, no further rule is tried.
                    if (auto args = match(rule, words)) return {true, rule.run(laser_, *args)};
                }
            }
        }
        // Blank lines end here as well. Throwing to the catch below gives this message the same
        // "error: " form as a failure in a handler.
        throw vorlanelasers::InvalidArgumentError("Unknown statement: " + statement);
    } catch (const std::exception& e) {
        return {false, std::string("error: ") + e.what()};
    }
}

}  // namespace vorlanectl
