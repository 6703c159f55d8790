// libFuzzer target for the remote command parser: any line a network client sends must end in
// a parsed program message (units plus at most one error with a standard negative code).
// Anything else (a crash, a sanitizer report, an escaping exception, a hang) is a finding.
//
// Every unit that parses must have a header of valid mnemonics, and every parameter must read
// back through the parameter readers either as a value or as a ScpiException; a string
// parameter written back with quoted_string() must parse to the same text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "vorlane_remote/scpi_parser.h"

namespace {

using namespace vorlane_remote;

void check(bool condition) {
    if (!condition) __builtin_trap();
}

bool valid_mnemonic(const std::string& m) {
    if (m.empty() || m.size() > MAX_MNEMONIC) return false;
    const auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
    if (!letter(m.front())) return false;
    for (char c : m) {
        if (!letter(c) && !(c >= '0' && c <= '9') && c != '_') return false;
    }
    return true;
}

template <typename Read>
void read_or_refuse(Read read) {
    try {
        read();
    } catch (const ScpiException& e) {
        check(e.error().code < 0);
    }
}

const HeaderPattern PATTERNS[] = {HeaderPattern("SYSTem:ERRor[:NEXT]"), HeaderPattern("TUNE:WAVelength[:RELative]"),
                                  HeaderPattern("[SOURce]:HEATer:PHASe"), HeaderPattern("*IDN")};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view line(reinterpret_cast<const char*>(data), size);
    const ProgramMessage message = parse_message(line);
    if (message.error) check(message.error->code < 0 && message.error->code >= -399);
    for (const ProgramUnit& unit : message.units) {
        check(!unit.nodes.empty());
        check(!unit.common || unit.nodes.size() == 1);
        for (const std::string& node : unit.nodes) check(valid_mnemonic(node));
        for (const HeaderPattern& pattern : PATTERNS) (void)pattern.matches(unit.nodes);
        for (const Parameter& p : unit.parameters) {
            check(!p.text.empty() || p.kind == Parameter::Kind::string);
            read_or_refuse([&] { (void)number_value(p); });
            read_or_refuse([&] { (void)integer_value(p); });
            read_or_refuse([&] { (void)boolean_value(p); });
            read_or_refuse([&] { (void)string_value(p); });
            if (p.kind == Parameter::Kind::string) {
                const ProgramMessage again = parse_message("X " + quoted_string(p.text));
                check(!again.error && again.units.size() == 1 && again.units[0].parameters.size() == 1);
                check(again.units[0].parameters[0].text == p.text);
            }
        }
    }
    return 0;
}
