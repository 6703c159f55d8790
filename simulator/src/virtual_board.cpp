/*
 * Simulates the laser driver board's command protocol behind a plain byte interface. receive()
 * cuts the incoming bytes into lines, and handle_line() checks the line rate, splits off the
 * command word and looks up its handler. The handler's value, or the BoardError it throws, becomes
 * the reply. No thread or timer runs here: temperature and cycler progress are computed from the
 * clock on request, so a running cycler's position and heaters are out of date until advance() is
 * called. One mutex serialises the callers.
 */
#include "vorlane_board/virtual_board.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <stdexcept>

#include "board_protocol.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/log.h"

namespace vorlane_board {

namespace {

using Clock = std::chrono::steady_clock;

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = vorlanelasers::log::get_logger("vorlane_board.virtual_board");
    return instance;
}

// A command the board refuses; becomes "1 {code}: {message}".
struct BoardError {
    std::string code;
    std::string message;
};

// Handlers throw these by value and handle_line() turns them into an error reply, so a refusal
// does not leave receive() as an exception.
BoardError unknown_command() { return {"E001", "unknown command"}; }
BoardError invalid_argument() { return {"E002", "invalid argument"}; }
BoardError wrong_argument_count() { return {"E003", "wrong number of arguments"}; }
BoardError out_of_range() { return {"E004", "value out of range"}; }
BoardError system_off() { return {"E010", "system is off"}; }
BoardError table_empty() { return {"E011", "cycler table empty"}; }
BoardError cycler_busy() { return {"E012", "cycler running"}; }

// The configured code is not checked: whatever is not E033 gets the text "busy".
std::string busy_message(const std::string& code) { return code == "E033" ? "not ready" : "busy"; }

// What a command leaves for the reply: nothing (a set command) or a value.
using Result = std::optional<std::string>;

// Bytes a host sees when it listens at another rate than the sender: never valid ASCII.
std::string garbage_line() { return std::string("\xF8\x80\xFE\x9F\xE6\x87", 6) + "\r\n"; }

// Only the space separates. A run of spaces counts as one, a tab stays inside its word, and a line
// of nothing but spaces gives an empty list.
std::vector<std::string> split_blanks(std::string_view text) {
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t j = i;
        while (j < text.size() && text[j] != ' ') ++j;
        if (j > i) parts.emplace_back(text.substr(i, j - i));
        i = j;
    }
    return parts;
}

bool is_ascii(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// A malformed number is E002. The range is left to the handler, which knows the limits and answers
// E004.
double number_arg(const std::string& text) {
    const auto value = read_decimal(text);
    if (!value) throw invalid_argument();
    return *value;
}

long long int_arg(const std::string& text) {
    const auto value = read_integer(text);
    if (!value) throw invalid_argument();
    return *value;
}

// Tells a bad value from a bad format: "2" is a whole number and gives E004, while "on" or "1.0"
// gives E002.
bool switch_arg(const std::string& text) {
    long long v = int_arg(text);
    if (v != 0 && v != 1) throw out_of_range();
    return v == 1;
}

// Must run before a handler indexes its arguments, since a[0] on an empty list is undefined. Being
// first, it also makes a wrong count win over a bad value.
void expect_args(const std::vector<std::string>& args, std::size_t n) {
    if (args.size() != n) throw wrong_argument_count();
}

// Table column of a preload register -> heater channel it drives. The table lists the large
// ring before the small ring, the heater channels the other way round.
constexpr std::array<int, 4> COLUMN_CHANNEL = {0, 2, 1, 3};

}  // namespace

struct VirtualBoard::Impl {
    explicit Impl(BoardConfig c) : cfg(std::move(c)) {
        // A configured clock replaces the real one, so a caller can control how time passes. The
        // default has to be in place before tec_since reads it below.
        if (!cfg.clock) cfg.clock = [] { return Clock::now(); };
        rate = cfg.baudrate;
        tec_target = cfg.tec_target;
        tec_start_temperature = cfg.tec_temperature;
        tec_since = cfg.clock();
        interval = cfg.cycler_interval;
        // The span starts as the whole table with both ends included, so 200 rows give 0 to 199.
        // With an empty table it stays 0 to 0, and require_table() refuses the commands that would
        // use a row.
        if (!cfg.cycler_table.empty()) span_end = static_cast<int>(cfg.cycler_table.size()) - 1;
        if (!cfg.trace_file.empty()) {
            trace_out.open(cfg.trace_file, std::ios::out | std::ios::trunc | std::ios::binary);
            if (!trace_out) {
                throw vorlanelasers::FileError("Cannot write the board trace file " + cfg.trace_file.string());
            }
        }
        build_commands();
    }

    using Handler = std::function<Result(const std::vector<std::string>&)>;

    // Taken by the public methods, not by Impl's own, which expect it to be held. It is not
    // recursive and the configured clock is called under it, so that clock must not call back into
    // the board.
    mutable std::mutex mutex;
    BoardConfig cfg;
    std::map<std::string, Handler> commands;

    // Link.
    int rate = 57600;
    bool prefix = true;
    std::string rx;  // bytes of a line not yet complete
    std::string previous_word;
    std::optional<int> pending_rate;  // set by a rate command, taken once its reply is out

    // System, TEC, diode.
    bool system = false;
    double tec_target = 25.0;
    double tec_start_temperature = 23.0;  // measured temperature at tec_since
    Clock::time_point tec_since;
    double diode_current = 0.0;
    bool diode = false;

    // Heaters and preload registers.
    std::array<double, 4> heater{};
    // Indexed by table column, not by heater channel. An empty entry means that DRV:U leaves its
    // heater alone.
    std::array<std::optional<double>, 4> preload{};
    bool trigger = false;
    int trigger_pulses = 0;

    // Cycler. A run walks the span row by row, one row per interval; pass_step counts the rows
    // visited since the run started, and total_steps is the run's length (0: until aborted).
    int span_start = 0;
    int span_end = 0;
    int interval = 100;
    int position = 0;
    bool running = false;
    // True from the start of a run until it finishes, or until a loaded row or a new span makes
    // its step count meaningless. An abort leaves it set, which is what lets DRV:CYC:CONT go on.
    bool resumable = false;
    long long steps_done = 0;   // steps of the run completed when it last stopped or was rebased
    long long total_steps = 0;  // 0: endless
    Clock::time_point run_since;

    // Trace and faults.
    std::vector<std::string> trace;
    std::ofstream trace_out;
    int garbled = 0;
    // Counts non-empty lines that arrived at the board's rate, for the stop_after_lines fault.
    int received = 0;
    int idn_queries = 0;

    // --- Time-dependent state ---

    double measured_temperature(Clock::time_point now) const {
        // Without a time constant the temperature follows the target at once, and the division
        // below is avoided.
        if (cfg.tec_time_constant.count() <= 0) return tec_target;
        double t = std::chrono::duration<double, std::milli>(now - tec_since).count();
        double k = std::exp(-t / static_cast<double>(cfg.tec_time_constant.count()));
        // An exponential approach to the target. From 23 with a target of 25, one time constant
        // leaves 1/e of the 2 degree gap, so the result is about 24.264.
        return tec_target + (tec_start_temperature - tec_target) * k;
    }

    int span_length() const { return span_end - span_start + 1; }

    // Brings the cycler up to the present: position, running state and the heaters it drives.
    void advance(Clock::time_point now) {
        // A stopped cycler keeps its position and does not touch the heaters, so values set by
        // hand afterwards stay.
        if (!running) return;
        long long elapsed_us = std::chrono::duration_cast<std::chrono::microseconds>(now - run_since).count();
        // Only whole intervals count: 250 us at an interval of 100 is 2 steps. The two limits
        // cover a clock that runs backwards and a configured interval of zero, which would divide
        // by zero.
        long long steps = steps_done + std::max<long long>(0, elapsed_us) / std::max(1, interval);
        if (total_steps > 0 && steps >= total_steps) {
            steps = total_steps - 1;  // a finished run rests on the span's last row
            running = false;
            resumable = false;
        }
        // The remainder wraps the count into the span. For rows 2 to 5, step 7 gives 2 + 7 % 4 =
        // 5, the last row of the second pass.
        position = span_start + static_cast<int>(steps % span_length());
        apply_row(position);
        if (!running) steps_done = total_steps;
    }

    // Restarts the clock of a running cycler at the present step, before interval or span change.
    void rebase(Clock::time_point now) {
        if (!running) return;
        long long elapsed_us = std::chrono::duration_cast<std::chrono::microseconds>(now - run_since).count();
        // Steps already made are banked at the old interval, since advance() divides all time
        // after run_since by the current one. The started part of a step is dropped: 250 us at an
        // interval of 100 banks 2 steps, and the next one takes a full interval again.
        steps_done += std::max<long long>(0, elapsed_us) / std::max(1, interval);
        run_since = now;
    }

    void apply_row(int index) {
        const CyclerRow& row = cfg.cycler_table.at(static_cast<std::size_t>(index));
        const std::array<double, 4> columns = {row.phase_section, row.large_ring, row.small_ring, row.coupler};
        // Translates from table order to channel order: the large ring is column 1 but heater 2,
        // and the small ring is column 2 but heater 1.
        for (std::size_t c = 0; c < 4; ++c) heater[static_cast<std::size_t>(COLUMN_CHANNEL[c])] = columns[c];
    }

    void require_table() const {
        if (cfg.cycler_table.empty()) throw table_empty();
    }

    // Callers check require_table() first, because an empty table would otherwise make every index
    // E004 instead of E011.
    int row_arg(const std::string& text) const {
        long long v = int_arg(text);
        if (v < 0 || v >= static_cast<long long>(cfg.cycler_table.size())) throw out_of_range();
        return static_cast<int>(v);
    }

    static int channel_arg(const std::string& text) {
        long long v = int_arg(text);
        if (v < 0 || v > 3) throw out_of_range();
        return static_cast<int>(v);
    }

    // --- Command table ---

    void query(const std::string& word, std::function<std::string()> value) {
        // Registers a query without arguments. The value function runs on each request, so the
        // reply shows the state at that moment.
        commands[word] = [value = std::move(value)](const std::vector<std::string>& args) -> Result {
            expect_args(args, 0);
            return value();
        };
    }

    void build_commands() {
        auto& c = commands;
        // The reply is formatted after the handler has run, so it already follows the new mode:
        // switching the prefix off gets no reply, switching it on gets "0".
        c["SYST:COMM:PFX"] = [this](const auto& a) -> Result {
            expect_args(a, 1);
            prefix = switch_arg(a[0]);
            return std::nullopt;
        };
        c["SYST:SER:BAUD"] = [this](const auto& a) -> Result {
            expect_args(a, 1);
            long long r = int_arg(a[0]);
            if (!is_board_rate(r)) throw out_of_range();
            pending_rate = static_cast<int>(r);  // the reply still goes out at the old rate
            return std::nullopt;
        };
        query("SYST:SER:BAUD?", [this] { return std::to_string(rate); });
        c["*IDN?"] = [this](const auto& a) -> Result {
            expect_args(a, 0);
            // Busy refusals count too. With busy_idn_count at 2, the first two queries fail and
            // the third returns the identity.
            ++idn_queries;
            if (idn_queries <= cfg.faults.busy_idn_count) {
                throw BoardError{cfg.faults.busy_code, busy_message(cfg.faults.busy_code)};
            }
            return cfg.identity;
        };
        query("SYST:SRN?", [this] { return cfg.serial_number; });
        query("SYST:STAT?", [this] { return std::string(system ? "1" : "0"); });
        // Switching the system off leaves TEC, diode and heaters as they are. Besides its own
        // query, only the heater limit and unit queries look at this flag.
        c["SYST:STAT"] = [this](const auto& a) -> Result {
            expect_args(a, 1);
            system = switch_arg(a[0]);
            return std::nullopt;
        };

        query("TEC:CFG:TMIN?", [this] { return fixed(cfg.tec_min, 3); });
        query("TEC:CFG:TMAX?", [this] { return fixed(cfg.tec_max, 3); });
        query("TEC:TTGT?", [this] { return fixed(tec_target, 3); });
        c["TEC:TTGT"] = [this](const auto& a) -> Result {
            expect_args(a, 1);
            double v = number_arg(a[0]);
            if (v < cfg.tec_min || v > cfg.tec_max) throw out_of_range();
            Clock::time_point now = cfg.clock();
            // The present temperature must be taken while the old target and start time still
            // hold. It becomes the start of the new curve, so the reading does not jump when the
            // target changes.
            tec_start_temperature = measured_temperature(now);
            tec_since = now;
            tec_target = v;
            return std::nullopt;
        };
        query("TEC:TEMP?", [this] { return fixed(measured_temperature(cfg.clock()), 3); });
        query("TEC:ITEC?", [this] {
            // A proportional controller: 0.5 A per kelvin of error, within the current limit.
            double error = tec_target - measured_temperature(cfg.clock());
            // An error of 2 K gives 1 A, and a target below the present temperature gives a
            // negative current. std::clamp needs the lower bound not above the upper, so the
            // configured limit must not be negative.
            double current = std::clamp(0.5 * error, -cfg.tec_current_limit, cfg.tec_current_limit);
            return fixed(current, 3);
        });
        query("TEC:ILIM?", [this] { return fixed(cfg.tec_current_limit, 3); });

        query("LSR:IMAX?", [this] { return fixed(cfg.diode_max, 3); });
        query("LSR:ILEV?", [this] { return fixed(diode_current, 3); });
        c["LSR:ILEV"] = [this](const auto& a) -> Result {
            expect_args(a, 1);
            double v = number_arg(a[0]);
            if (v < 0.0 || v > cfg.diode_max) throw out_of_range();
            diode_current = v;
            return std::nullopt;
        };
        query("LSR:STAT?", [this] { return std::string(diode ? "1" : "0"); });
        c["LSR:STAT"] = [this](const auto& a) -> Result {
            expect_args(a, 1);
            diode = switch_arg(a[0]);
            return std::nullopt;
        };

        // Heater limits and units are only reported while the system is on.
        auto heater_query = [this](std::function<std::string(const HeaterLimits&)> field, bool needs_system) {
            // The inner lambda copies field and needs_system because heater_query's parameters are
            // gone when the command runs. The channel is checked before the system state, so a bad
            // channel is E004 even while the system is off.
            return [this, field, needs_system](const std::vector<std::string>& a) -> Result {
                expect_args(a, 1);
                int ch = channel_arg(a[0]);
                if (needs_system && !system) throw system_off();
                return field(cfg.heaters[static_cast<std::size_t>(ch)]);
            };
        };
        c["DRV:LIM:MIN?"] = heater_query([](const HeaterLimits& h) { return fixed(h.min, 3); }, true);
        c["DRV:LIM:MAX?"] = heater_query([](const HeaterLimits& h) { return fixed(h.max, 3); }, true);
        c["DRV:UNIT?"] = heater_query([](const HeaterLimits& h) { return h.unit; }, true);
        c["DRV:D?"] = [this](const auto& a) -> Result {
            expect_args(a, 1);
            int ch = channel_arg(a[0]);
            advance(cfg.clock());
            return fixed(heater[static_cast<std::size_t>(ch)], 4);
        };
        c["DRV:D"] = [this](const auto& a) -> Result {
            expect_args(a, 2);
            int ch = channel_arg(a[0]);
            double v = number_arg(a[1]);
            const HeaterLimits& lim = cfg.heaters[static_cast<std::size_t>(ch)];
            if (v < lim.min || v > lim.max) throw out_of_range();
            heater[static_cast<std::size_t>(ch)] = v;
            return std::nullopt;
        };
        c["DRV:DP"] = [this](const auto& a) -> Result {
            expect_args(a, 2);
            int column = channel_arg(a[0]);
            double v = number_arg(a[1]);
            // The argument is a table column, so the limits must come from the heater it drives:
            // column 1 is checked against heater 2.
            const HeaterLimits& lim = cfg.heaters[static_cast<std::size_t>(COLUMN_CHANNEL[static_cast<std::size_t>(column)])];
            if (v < lim.min || v > lim.max) throw out_of_range();
            preload[static_cast<std::size_t>(column)] = v;
            return std::nullopt;
        };
        c["DRV:U"] = [this](const auto& a) -> Result {
            expect_args(a, 0);
            for (std::size_t col = 0; col < 4; ++col) {
                // Applies only the columns written since the last DRV:U and then empties them, so
                // a second DRV:U without new preloads changes nothing.
                if (preload[col]) heater[static_cast<std::size_t>(COLUMN_CHANNEL[col])] = *preload[col];
                preload[col].reset();
            }
            return std::nullopt;
        };
        c["DRV:CYC:TRIG"] = [this](const auto& a) -> Result {
            expect_args(a, 1);
            bool level = switch_arg(a[0]);
            // Counts rising edges only: the levels 1, 1, 0, 1 make two pulses.
            if (level && !trigger) ++trigger_pulses;
            trigger = level;
            return std::nullopt;
        };

        c["DRV:CYC:LOAD"] = [this](const auto& a) -> Result {
            expect_args(a, 1);
            require_table();
            int row = row_arg(a[0]);
            // A run may have reached its end since the last command without anything noticing.
            // Updating first keeps a finished run from being reported as busy.
            advance(cfg.clock());
            if (running) throw cycler_busy();
            position = row;
            // The loaded row replaces the place where an aborted run stopped, so that run can no
            // longer be continued.
            resumable = false;
            apply_row(row);
            return std::nullopt;
        };
        c["DRV:CYC:SPAN"] = [this](const auto& a) -> Result {
            expect_args(a, 2);
            require_table();
            int first = row_arg(a[0]);
            int last = row_arg(a[1]);
            if (first > last) throw out_of_range();
            Clock::time_point now = cfg.clock();
            // Run before the span changes, because the steps so far have to be mapped to rows of
            // the old span. It may also end the run, which decides whether the branch below is
            // taken.
            advance(now);
            rebase(now);
            span_start = first;
            span_end = last;
            resumable = false;
            if (running) {
                // Continue in the new span from its first row.
                steps_done = 0;
                run_since = now;
                position = span_start;
            }
            return std::nullopt;
        };
        query("DRV:CYC:SPAN?", [this] { return std::to_string(span_start) + " " + std::to_string(span_end); });
        c["DRV:CYC:INT"] = [this](const auto& a) -> Result {
            expect_args(a, 1);
            long long v = int_arg(a[0]);
            if (v < 20 || v > 50000) throw out_of_range();
            Clock::time_point now = cfg.clock();
            // Past time has to be counted at the old interval. After 1000 us at 100 the run is at
            // step 10; with the interval cut to 50 and no rebase, the same time would count as 20
            // steps.
            advance(now);
            rebase(now);
            interval = static_cast<int>(v);
            return std::nullopt;
        };
        query("DRV:CYC:INT?", [this] { return std::to_string(interval); });
        c["DRV:CYC:RUN"] = [this](const auto& a) -> Result {
            expect_args(a, 1);
            long long passes = int_arg(a[0]);
            if (passes < 0 || passes > 1000000) throw out_of_range();
            require_table();
            // Unlike DRV:CYC:LOAD, this is not refused while a run is going: the new run simply
            // replaces it from the first row.
            running = true;
            resumable = true;
            steps_done = 0;
            // Each pass visits every row of the span once, so 3 passes over rows 10 to 19 make 30
            // steps. Zero passes give 0, which advance() takes as endless. The product is a long
            // long, as a million passes over a long table exceed an int.
            total_steps = passes * span_length();
            run_since = cfg.clock();
            position = span_start;
            apply_row(position);
            return std::nullopt;
        };
        c["DRV:CYC:RUN?"] = [this](const auto& a) -> Result {
            expect_args(a, 0);
            advance(cfg.clock());
            return std::string(running ? "1" : "0");
        };
        c["DRV:CYC:ABRT"] = [this](const auto& a) -> Result {
            expect_args(a, 0);
            Clock::time_point now = cfg.clock();
            advance(now);
            if (running) {
                // Has to come before running is cleared, since rebase() does nothing for a stopped
                // cycler and the steps made would be lost to DRV:CYC:CONT.
                rebase(now);
                running = false;
            }
            return std::nullopt;
        };
        c["DRV:CYC:CONT"] = [this](const auto& a) -> Result {
            expect_args(a, 0);
            advance(cfg.clock());
            if (!running && resumable) {
                running = true;
                // Time spent stopped does not count. A run aborted after 7 steps is at step 10
                // three intervals after this point.
                run_since = cfg.clock();
            }
            return std::nullopt;
        };
        c["DRV:CYC:CPOS?"] = [this](const auto& a) -> Result {
            expect_args(a, 0);
            advance(cfg.clock());
            return std::to_string(position);
        };
        // Table read-back, one row by index: the heater values, or the wavelength alone.
        c["DRV:CYC:GET?"] = [this](const auto& a) -> Result {
            expect_args(a, 1);
            require_table();
            // row_arg() keeps the index within 0 to size - 1, which the unchecked [] relies on.
            const CyclerRow& r = cfg.cycler_table[static_cast<std::size_t>(row_arg(a[0]))];
            return fixed(r.phase_section, 4) + " " + fixed(r.large_ring, 4) + " " +
                   fixed(r.small_ring, 4) + " " + fixed(r.coupler, 4);
        };
        c["DRV:CYC:GW?"] = [this](const auto& a) -> Result {
            expect_args(a, 1);
            require_table();
            return fixed(cfg.cycler_table[static_cast<std::size_t>(row_arg(a[0]))].wavelength, 4);
        };
    }

    // --- Line handling ---

    void record(const std::string& line) {
        trace.push_back(line);
        if (trace_out.is_open()) {
            trace_out << line << '\n';
            // Flushed for each line, so that a reader can follow the file while the board is
            // running.
            trace_out.flush();
        }
    }

    std::string reply_ok(const Result& value) const {
        // With the prefix a set command is acknowledged by "0" alone and a query by "0 " and its
        // value. Without it a set command gets no reply at all.
        if (prefix) return value ? "0 " + *value + "\r\n" : "0\r\n";
        return value ? *value + "\r\n" : std::string();
    }

    std::string reply_error(const BoardError& e) const {
        std::string body = e.code + ": " + e.message;
        // An error is sent in both modes; only the leading "1 " depends on the prefix.
        return (prefix ? "1 " + body : body) + "\r\n";
    }

    std::string handle_line(const std::string& line, int line_rate) {
        // A line at the wrong rate is neither recorded, counted as received nor executed. The host
        // still gets a line back, but an unreadable one.
        if (line_rate != rate) {
            ++garbled;
            if (cfg.log_traffic) VL_DEBUG(logger(), "garbled at {} baud (board at {}): {}", line_rate, rate, line);
            return garbage_line();
        }
        if (line.empty()) return {};
        record(line);
        ++received;
        // Lines past the limit are still in the trace but are not executed. With a limit of 3, the
        // fourth line is the first to go unanswered.
        if (cfg.faults.stop_after_lines && received > *cfg.faults.stop_after_lines) return {};

        std::string word;
        std::vector<std::string> args;
        // A leading semicolon repeats the last command word with new arguments: after "DRV:D 0
        // 1.5", the line ";1 2.0" runs DRV:D for channel 1. With no word before it the lookup
        // fails with E001.
        if (line[0] == ';') {
            word = previous_word;
            args = split_blanks(std::string_view(line).substr(1));
        } else {
            args = split_blanks(line);
            if (!args.empty()) {
                word = args.front();
                args.erase(args.begin());
            }
            previous_word = word;
        }

        std::string reply;
        auto it = commands.find(word);
        try {
            // Checked before the lookup result, so a line with non-ASCII bytes is E002 even if its
            // command word is unknown.
            if (!is_ascii(line)) throw invalid_argument();
            if (it == commands.end()) throw unknown_command();
            reply = reply_ok(it->second(args));
        } catch (const BoardError& e) {
            reply = reply_error(e);
        }
        if (cfg.log_traffic) {
            // Each non-empty reply ends in CR LF at this point, so cutting two characters keeps
            // the line ending out of the log.
            VL_DEBUG(logger(), "{} -> {}", line, reply.empty() ? std::string("(no reply)") : reply.substr(0, reply.size() - 2));
        }

        // These faults touch only the reply: the command has already been carried out, and its
        // state change stays.
        if (cfg.faults.silent_commands.count(word)) reply.clear();
        if (!reply.empty() && cfg.faults.garbage_commands.count(word)) reply = garbage_line();
        return reply;
    }
};

VirtualBoard::VirtualBoard(BoardConfig config) : d_(std::make_unique<Impl>(std::move(config))) {}
VirtualBoard::~VirtualBoard() = default;

std::string VirtualBoard::receive(std::string_view bytes, int line_rate) {
    std::lock_guard lock(d_->mutex);
    std::string out;
    // An unfinished line waits here for later calls. It is judged by the rate of the call that
    // brings its line feed, not by the rate its first bytes came at.
    d_->rx.append(bytes);
    std::size_t lf;
    while ((lf = d_->rx.find('\n')) != std::string::npos) {
        std::string line = d_->rx.substr(0, lf);
        d_->rx.erase(0, lf + 1);
        // The CR is optional, so hosts ending lines with LF or CR LF are both understood.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        out += d_->handle_line(line, line_rate);
        // Applied between lines, so the next line in the same call already meets the new rate. If
        // "SYST:SER:BAUD 115200" and a query arrive together at 57600, the query is garbled.
        if (d_->pending_rate) {
            d_->rate = *d_->pending_rate;
            d_->pending_rate.reset();
        }
    }
    return out;
}

int VirtualBoard::baudrate() const {
    std::lock_guard lock(d_->mutex);
    return d_->rate;
}

// Takes effect at once and is not checked against the board's rate list, unlike the command.
void VirtualBoard::set_baudrate(int rate) {
    std::lock_guard lock(d_->mutex);
    d_->rate = rate;
}

bool VirtualBoard::prefix_mode() const {
    std::lock_guard lock(d_->mutex);
    return d_->prefix;
}

bool VirtualBoard::system_on() const {
    std::lock_guard lock(d_->mutex);
    return d_->system;
}

double VirtualBoard::tec_target() const {
    std::lock_guard lock(d_->mutex);
    return d_->tec_target;
}

double VirtualBoard::tec_temperature() const {
    std::lock_guard lock(d_->mutex);
    return d_->measured_temperature(d_->cfg.clock());
}

double VirtualBoard::diode_current() const {
    std::lock_guard lock(d_->mutex);
    return d_->diode_current;
}

double VirtualBoard::heater_value(int channel) const {
    std::lock_guard lock(d_->mutex);
    // Brings a running cycler up to date first, otherwise the value of an earlier row would be
    // returned. at() throws for a channel outside 0 to 3.
    d_->advance(d_->cfg.clock());
    return d_->heater.at(static_cast<std::size_t>(channel));
}

std::optional<double> VirtualBoard::preloaded(int column) const {
    std::lock_guard lock(d_->mutex);
    // Takes a table column like DRV:DP, not a heater channel, and is empty again after DRV:U.
    return d_->preload.at(static_cast<std::size_t>(column));
}

int VirtualBoard::trigger_pulses() const {
    std::lock_guard lock(d_->mutex);
    return d_->trigger_pulses;
}

// Returns a reference without locking, which works because the table is not changed after
// construction. The reference is valid only as long as the board exists.
const std::vector<CyclerRow>& VirtualBoard::cycler_table() const { return d_->cfg.cycler_table; }

std::pair<int, int> VirtualBoard::cycler_span() const {
    std::lock_guard lock(d_->mutex);
    return {d_->span_start, d_->span_end};
}

int VirtualBoard::cycler_interval() const {
    std::lock_guard lock(d_->mutex);
    return d_->interval;
}

bool VirtualBoard::cycler_running() const {
    std::lock_guard lock(d_->mutex);
    // A run ends only when advance() notices that its time is up, so the flag alone could still
    // say true.
    d_->advance(d_->cfg.clock());
    return d_->running;
}

std::vector<std::string> VirtualBoard::trace() const {
    std::lock_guard lock(d_->mutex);
    // Returns a copy made under the lock, so the caller can go through it while the board takes
    // more lines.
    return d_->trace;
}

void VirtualBoard::clear_trace() {
    std::lock_guard lock(d_->mutex);
    // Clears the list in memory only; a trace file keeps what was written.
    d_->trace.clear();
}

int VirtualBoard::garbled_lines() const {
    std::lock_guard lock(d_->mutex);
    // PtyServer compares this count before and after a rate command to tell a garbled line from a
    // refused one.
    return d_->garbled;
}

int VirtualBoard::identity_queries() const {
    std::lock_guard lock(d_->mutex);
    // Includes the queries answered with the busy error, but not those that arrived garbled or
    // with arguments.
    return d_->idn_queries;
}

}  // namespace vorlane_board
