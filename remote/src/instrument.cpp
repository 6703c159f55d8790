/*
 * Turns parsed program units into calls on the laser, and the outcome into reply text or queued
 * errors. Two tables, one for common commands and one for the subsystem tree, pair a header
 * pattern and a query flag with a handler. A MessageRun parses a line and passes its units one by
 * one to Session::execute, which finds the handler, runs it and turns a thrown standard exception
 * into an entry of the session's error queue. Handlers therefore report failure by throwing. The
 * tables are shared by all sessions, while the error queue and header path belong to one.
 */
#include "vorlane_remote/instrument.h"

#include <filesystem>
#include <utility>

#include "vorlanelasers/exceptions/calibration_error.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/exceptions/laser_error.h"
#include "vorlanelasers/exceptions/mode_error.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/laser.h"
#include "vorlanelasers/laser_components/diode.h"
#include "vorlanelasers/laser_components/heaters/heaters.h"
#include "vorlanelasers/laser_components/heaters/phase_section.h"
#include "vorlanelasers/laser_components/tec.h"
#include "vorlanelasers/modes/laser_mode.h"
#include "vorlanelasers/modes/manual_mode.h"
#include "vorlanelasers/modes/sweep_mode.h"
#include "vorlanelasers/modes/tune_mode.h"

namespace vorlane_remote {

namespace {

using vorlanelasers::Laser;
using vorlanelasers::format_number;
using Parameters = std::vector<Parameter>;

// Exactly `count` parameters.
void expect(const Parameters& p, std::size_t count) {
    // Handlers call this before they index the parameters or touch the laser, so a wrong count
    // changes nothing and p[0] is known to exist.
    if (p.size() < count) throw ScpiException(code::MISSING_PARAMETER, "needs " + std::to_string(count));
    if (p.size() > count) {
        throw ScpiException(code::PARAMETER_NOT_ALLOWED,
                            count == 0 ? std::string("takes none") : "takes " + std::to_string(count));
    }
}

// The digits are among the forms boolean_value accepts, so a reply can be sent back as a
// parameter.
std::string flag(bool value) { return value ? "1" : "0"; }

// IDN fields are separated by commas; a comma or semicolon inside one would split the reply.
std::string idn_field(std::string text) {
    // Separators become blanks, so "A,B;C" is sent as "A B C" and the *IDN? reply keeps its four
    // fields.
    for (char& c : text) {
        if (c == ',' || c == ';') c = ' ';
    }
    return text;
}

// The index is the position of the header in the heaters array of make_tree. Both orders must
// change together, or a header would drive another heater.
vorlanelasers::Heater& heater(Laser& laser, int which) {
    auto& manual = laser.manual();
    switch (which) {
        case 0: return manual.phase_section();
        case 1: return manual.small_ring();
        case 2: return manual.large_ring();
        default: return manual.tunable_coupler();
    }
}

using Handler = std::function<std::string(Session&, const Parameters&)>;

// The query flag is part of the key: one header may have two rows, one for reading and one for
// setting. A command's handler returns an empty string, which execute discards.
struct Command {
    HeaderPattern header;
    bool query;
    Handler run;
};

// A setter taking one number and a query returning it, for the same header.
void add_number(std::vector<Command>& table, std::string_view header, std::function<double(Laser&)> get,
                std::function<void(Laser&, double)> set) {
    // The accessors are captured by value because the table outlives this call. The laser is
    // looked up on each run, never stored, so a row keeps working after the laser is replaced.
    table.push_back({HeaderPattern(header), true, [get](Session& s, const Parameters& p) {
                         expect(p, 0);
                         return format_number(get(s.laser()));
                     }});
    table.push_back({HeaderPattern(header), false, [set](Session& s, const Parameters& p) {
                         expect(p, 1);
                         set(s.laser(), number_value(p[0]));
                         return std::string();
                     }});
}

// A command without parameters.
Command action(std::string_view header, std::function<void(Session&)> act) {
    return {HeaderPattern(header), false, [act](Session& s, const Parameters& p) {
                expect(p, 0);
                act(s);
                return std::string();
            }};
}

// A query without parameters.
Command question(std::string_view header, std::function<std::string(Session&)> ask) {
    return {HeaderPattern(header), true, [ask](Session& s, const Parameters& p) {
                expect(p, 0);
                return ask(s);
            }};
}

std::vector<Command> make_common() {
    return {
        question("*IDN",
                 [](Session& s) {
                     // Placeholders let a client identify the program while no laser is connected,
                     // where s.laser() would throw -241. Program "P" version "1" then gives
                     // "Vorlane,NONE,0,P 1".
                     std::string model = "NONE";
                     std::string serial = "0";
                     if (s.laser_connected()) {
                         model = idn_field(s.laser().model());
                         serial = idn_field(s.laser().srn());
                     }
                     return "Vorlane," + model + "," + serial + "," +
                            idn_field(s.identity().program + " " + s.identity().version);
                 }),
        action("*CLS", [](Session& s) { s.errors().clear(); }),
        // Every command has completed when the next one is read.
        question("*OPC", [](Session&) { return std::string("1"); }),
        action("*WAI", [](Session&) {}),
    };
}

// A header with just one kind of row is undefined in the other form: "TEC:TEMP 25" queues -113,
// since only the query exists.
std::vector<Command> make_tree() {
    std::vector<Command> t;
    // Reading is destructive: each query removes the entry it returns. The error queries never ask
    // for the laser, so they also work without one.
    t.push_back(question("SYSTem:ERRor[:NEXT]", [](Session& s) { return s.errors().pop(); }));
    t.push_back(question("SYSTem:ERRor:COUNt", [](Session& s) { return std::to_string(s.errors().size()); }));
    t.push_back(question("SYSTem:STATe", [](Session& s) { return flag(s.laser().system_state()); }));
    t.push_back({HeaderPattern("SYSTem:STATe"), false, [](Session& s, const Parameters& p) {
                     expect(p, 1);
                     s.laser().set_system_state(boolean_value(p[0]));
                     return std::string();
                 }});

    add_number(t, "TEC:TARGet", [](Laser& l) { return l.tec().target(); }, [](Laser& l, double v) { l.tec().set_target(v); });
    t.push_back(question("TEC:TEMPerature", [](Session& s) { return format_number(s.laser().tec().temp()); }));
    add_number(t, "DIODe:CURRent", [](Laser& l) { return l.diode().current(); },
               [](Laser& l, double v) { l.diode().set_current(v); });

    const char* const heaters[] = {"HEATer:PHASe", "HEATer:SMALlring", "HEATer:LARGering", "HEATer:COUPler"};
    for (int i = 0; i < 4; ++i) {
        // The index is captured by value because the lambdas run long after the loop variable is
        // gone.
        add_number(t, heaters[i], [i](Laser& l) { return heater(l, i).value(); },
                   [i](Laser& l, double v) { heater(l, i).set_value(v); });
    }

    t.push_back({HeaderPattern("CALibration:LOAD"), false, [](Session& s, const Parameters& p) {
                     expect(p, 1);
                     const std::string path = string_value(p[0]);
                     // The bytes received are taken as UTF-8. A path built from a plain char
                     // string would be read in the platform's narrow encoding, which on Windows
                     // need not be UTF-8.
                     s.laser().calibrate(std::filesystem::path(std::u8string(path.begin(), path.end())));
                     return std::string();
                 }});
    t.push_back(question("CALibration[:STATe]", [](Session& s) { return flag(s.laser().calibrated()); }));

    add_number(t, "TUNE:WAVelength", [](Laser& l) { return l.tune().wavelength(); },
               [](Laser& l, double v) { l.tune().set_wavelength(v); });
    t.push_back({HeaderPattern("TUNE:WAVelength:RELative"), false, [](Session& s, const Parameters& p) {
                     expect(p, 1);
                     s.laser().tune().set_wl_relative(number_value(p[0]));
                     return std::string();
                 }});

    t.push_back(question("MODE", [](Session& s) { return std::string(vorlanelasers::name(s.laser().mode())); }));
    t.push_back({HeaderPattern("MODE"), false, [](Session& s, const Parameters& p) {
                     expect(p, 1);
                     // A number or a quoted string is refused by kind with -104; a word that names
                     // no mode gets past this and ends in -224 below.
                     if (p[0].kind != Parameter::Kind::word) {
                         throw ScpiException(code::DATA_TYPE_ERROR, "MANual, TUNE or SWEep expected");
                     }
                     using vorlanelasers::LaserMode;
                     for (const auto& [word, mode] : {std::pair{"MANual", LaserMode::MANUAL},
                                                      std::pair{"TUNE", LaserMode::TUNE},
                                                      std::pair{"SWEep", LaserMode::SWEEP}}) {
                         // "MAN" and "manual" both select MANUAL, while "MANU" matches neither the
                         // short nor the long form.
                         if (mnemonic_matches(word, p[0].text)) {
                             s.laser().set_mode(mode);
                             return std::string();
                         }
                     }
                     throw ScpiException(code::ILLEGAL_PARAMETER_VALUE, p[0].text + " (use MANual, TUNE or SWEep)");
                 }});

    t.push_back(question("SWEep:RANGe", [](Session& s) {
        const auto [start, end] = s.laser().sweep().range();
        return format_number(start) + "," + format_number(end);
    }));
    t.push_back({HeaderPattern("SWEep:RANGe"), false, [](Session& s, const Parameters& p) {
                     expect(p, 2);
                     // Both numbers are read before the sweep is touched, so a bad second one
                     // leaves the range as it was.
                     const double start = number_value(p[0]);
                     const double end = number_value(p[1]);
                     s.laser().sweep().set_range(start, end);
                     return std::string();
                 }});
    t.push_back(question("SWEep:COUNt", [](Session& s) { return format_number(s.laser().sweep().number_sweeps()); }));
    t.push_back({HeaderPattern("SWEep:COUNt"), false, [](Session& s, const Parameters& p) {
                     expect(p, 1);
                     s.laser().sweep().set_number_sweeps(integer_value(p[0]));
                     return std::string();
                 }});
    t.push_back(action("SWEep:STARt", [](Session& s) { s.laser().sweep().start(); }));
    t.push_back(action("SWEep:STOP", [](Session& s) { s.laser().sweep().stop(); }));
    t.push_back(question("SWEep:RUNNing", [](Session& s) { return flag(s.laser().sweep().cycler_running()); }));

    // The Serial Commander's path: one board command through the link, its reply value back.
    t.push_back({HeaderPattern("DIAGnostic:RAW"), true, [](Session& s, const Parameters& p) {
                     expect(p, 1);
                     // Quoting keeps a comma or semicolon in the board's answer from being taken
                     // for a separator of the reply line.
                     return quoted_string(s.laser().comm().query(string_value(p[0])));
                 }});
    t.push_back({HeaderPattern("DIAGnostic:RAW"), false, [](Session& s, const Parameters& p) {
                     expect(p, 1);
                     s.laser().comm().query(string_value(p[0]));
                     return std::string();
                 }});
    return t;
}

// Built on the first call and never changed afterwards, so the pointers that find returns stay
// valid between calls.
const std::vector<Command>& common_commands() {
    static const std::vector<Command> table = make_common();
    return table;
}

const std::vector<Command>& tree_commands() {
    static const std::vector<Command> table = make_tree();
    return table;
}

// The first matching row wins, so if two patterns overlap for the same query flag, the earlier one
// is used.
const Command* find(const std::vector<Command>& table, const std::vector<std::string>& nodes, bool query) {
    for (const Command& c : table) {
        if (c.query == query && c.header.matches(nodes)) return &c;
    }
    return nullptr;
}

// The pointer form of dynamic_cast gives null instead of throwing. It also accepts classes derived
// from Kind.
template <typename Kind>
bool is(const std::exception& e) {
    return dynamic_cast<const Kind*>(&e) != nullptr;
}

// The standard code for an error of the library (or of anything else a command runs into).
int code_for(const std::exception& e) {
    using namespace vorlanelasers;
    // The tests run in order and the first match decides, so a type derived from another one
    // listed here has to be tested before its base.
    if (is<ModeError>(e)) return code::SETTINGS_CONFLICT;
    if (is<LaserError>(e)) return code::DEVICE_SPECIFIC_ERROR;
    if (is<InvalidArgumentError>(e) || is<NotFoundError>(e)) return code::DATA_OUT_OF_RANGE;
    if (is<FileError>(e)) return code::FILE_NAME_NOT_FOUND;
    if (is<SerialLinkError>(e)) return code::HARDWARE_ERROR;
    // Anything unlisted ends here, for example a std::bad_alloc.
    return code::EXECUTION_ERROR;
}

// Rebuilds the header as the client wrote it, without the path it was looked up under: an absolute
// query with nodes TUNE and WAV gives ":TUNE:WAV?".
std::string header_text(const ProgramUnit& unit) {
    std::string text = unit.common ? "*" : (unit.absolute ? ":" : "");
    for (std::size_t i = 0; i < unit.nodes.size(); ++i) text += (i > 0 ? ":" : "") + unit.nodes[i];
    return text + (unit.query ? "?" : "");
}

}  // namespace

void ErrorQueue::push(const ScpiError& error) {
    if (entries_.size() >= CAPACITY) return;  // the overflow entry is already last
    // The last slot is kept for the overflow mark. With a capacity of 16, fifteen errors are
    // stored as they are; the sixteenth is replaced by -350 and its own code and text are lost.
    if (entries_.size() == CAPACITY - 1) {
        entries_.push_back({code::QUEUE_OVERFLOW, {}});
        return;
    }
    entries_.push_back(error);
}

std::string ErrorQueue::pop() {
    if (entries_.empty()) return error_text({0, {}});
    // Moved out first, because pop_front destroys the element.
    const ScpiError error = std::move(entries_.front());
    entries_.pop_front();
    return error_text(error);
}

std::string error_text(const ScpiError& error) {
    std::string text(standard_text(error.code));
    // An entry without detail, such as the overflow mark, gets no trailing semicolon.
    if (!error.detail.empty()) text += ";" + error.detail;
    if (text.size() > 255) text.resize(255);
    return std::to_string(error.code) + "," + quoted_string(text);
}

Session::Session(LaserSource laser, ProgramIdentity identity)
    : laser_(std::move(laser)), identity_(std::move(identity)) {}

// Calling an empty std::function would throw, so the source itself is tested first.
bool Session::laser_connected() const { return laser_ && laser_() != nullptr; }

vorlanelasers::Laser& Session::laser() {
    // The source is asked anew on every call, so callers should use the reference at once and not
    // keep it across units.
    Laser* laser = laser_ ? laser_() : nullptr;
    if (laser == nullptr) throw ScpiException(code::HARDWARE_MISSING, "no laser connected");
    return *laser;
}

std::optional<std::string> Session::execute(const ProgramUnit& unit) {
    const Command* command = nullptr;
    std::vector<std::string> resolved = unit.nodes;
    if (unit.common) {
        command = find(common_commands(), unit.nodes, unit.query);
    } else {
        // A relative header is tried under the current path first. After "TUNE:WAV 1550" the path
        // is TUNE, so "WAV:REL 1" is found as TUNE:WAV:REL.
        if (!unit.absolute && !path_.empty()) {
            resolved = path_;
            resolved.insert(resolved.end(), unit.nodes.begin(), unit.nodes.end());
            command = find(tree_commands(), resolved, unit.query);
        }
        // Otherwise it is looked up from the root, which lets "MODE?" work while the path is TUNE.
        if (command == nullptr) {
            resolved = unit.nodes;
            command = find(tree_commands(), resolved, unit.query);
        }
    }
    if (command == nullptr) {
        // An undefined header returns before the path is updated, so the next unit is still
        // resolved against the old one.
        errors_.push({code::UNDEFINED_HEADER, header_text(unit)});
        return std::nullopt;
    }
    // Set before the handler runs, so a command that fails still moves the path. It follows the
    // nodes as written: "SYST:ERR?" leaves SYST, but "SYST:ERR:NEXT?" leaves SYST:ERR, under which
    // "COUN?" is then found. Common commands leave it alone.
    if (!unit.common) path_.assign(resolved.begin(), resolved.end() - 1);

    try {
        std::string response = command->run(*this, unit.parameters);
        // Without this, a command's empty string would count as a response.
        if (!unit.query) return std::nullopt;
        return response;
    } catch (const ScpiException& e) {
        // This handler must precede the std::exception one, its base class, or the specific code
        // would be lost and become -200.
        errors_.push(e.error());
    } catch (const std::exception& e) {
        errors_.push({code_for(e), e.what()});
    }
    return std::nullopt;
}

// The whole line is parsed here, before its first unit runs. The units own their text, so the line
// may go afterwards, but the session must outlive the run.
MessageRun::MessageRun(Session& session, std::string_view line) : session_(session), message_(parse_message(line)) {}

bool MessageRun::step() {
    if (done()) return false;
    // A message of N units takes N + 1 steps; the extra one queues the parse error, if there is
    // one. With two units, next_ 0 and 1 execute, 2 is that last step and 3 means done. A blank
    // line still takes one step.
    if (next_ < message_.units.size()) {
        const ProgramUnit& unit = message_.units[next_];
        if (!unit.query && !unit.common) commanded_ = true;
        // A failed query adds nothing here, so a reply can hold fewer responses than the line had
        // queries; the error queue tells why.
        if (auto response = session_.execute(unit)) responses_.push_back(std::move(*response));
    } else if (message_.error) {
        session_.record(*message_.error);
    }
    ++next_;
    return !done();
}

std::optional<std::string> MessageRun::reply() const {
    if (responses_.empty()) return std::nullopt;
    std::string line;
    for (const std::string& r : responses_) line += (line.empty() ? "" : ";") + r;
    return line;
}

std::optional<std::string> run_line(Session& session, std::string_view line) {
    MessageRun run(session, line);
    // The loop has no body because step does the work. It does not return to an event loop between
    // units, so the calling thread is held for the whole line.
    while (run.step()) {
    }
    return run.reply();
}

}  // namespace vorlane_remote
