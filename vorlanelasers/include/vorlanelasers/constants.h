#pragma once

#include <array>
#include <string>
#include <string_view>

namespace vorlanelasers::Constants {

// Rate to which board and port move once the first exchange has succeeded.
inline constexpr int DEFAULT_BAUDRATE = 460800;
// Rate at which the port is opened, and to which the board is set back on close.
inline constexpr int TLM_INITIAL_BAUDRATE = 57600;
// The only rates the baud-rate setter accepts. The last one really is 912600, not 921600.
inline constexpr std::array<int, 10> SUPPORTED_BAUDRATES = {460800, 57600, 9600,   14400,  19200,
                                                            28800,  38400, 115200, 230400, 912600};
// The board's critical error codes, "E014".."E023" and "E030".."E050" (31 codes).
inline constexpr std::array<std::string_view, 31> CRITICAL_ERRORS = {
    "E014", "E015", "E016", "E017", "E018", "E019", "E020", "E021", "E022", "E023", "E030",
    "E031", "E032", "E033", "E034", "E035", "E036", "E037", "E038", "E039", "E040", "E041",
    "E042", "E043", "E044", "E045", "E046", "E047", "E048", "E049", "E050"};
// Cycler table commands eligible for the ";" shortcut when repeated.
inline constexpr std::array<std::string_view, 5> SEMICOLON_COMMANDS = {
    "DRV:CYC:GW?", "DRV:CYC:GET?", "DRV:CYC:PUT", "DRV:CYC:SETT", "DRV:CYC:STRW"};

bool is_supported_baudrate(int rate);

}  // namespace vorlanelasers::Constants
