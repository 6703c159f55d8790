#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vorlane_board/board_config.h"

namespace vorlane_board {

// A software model of the laser's driver board: it takes the bytes a host writes, executes
// each complete command line and gives back the bytes the board sends in reply.
//
// Protocol as the board speaks it:
//  - commands are ASCII lines ending in CR LF (a bare LF is accepted too), arguments separated
//    by blanks; a line ";" or "; args" repeats the previous command word (with these arguments);
//  - with prefix mode on, every command gets one reply line: "0" or "0 value" on success,
//    "1 Ennn: message" on failure; with prefix mode off a reply carries no return code, and a
//    command with no value to return gets no reply at all;
//  - the board only understands lines that arrive at its own line rate; at any other rate the
//    line is garbled: nothing is executed and the board answers with non-ASCII bytes.
//
// Error codes: E001 unknown command, E002 invalid argument, E003 wrong number of arguments,
// E004 value out of range, E010 system is off (heater limit and unit queries),
// E011 cycler table empty, E012 cycler running (row load while sweeping),
// E032/E033 busy (fault injection only).
//
// Thread-safe: every member takes one internal lock, so a pty server thread and a test thread
// may use the same board.
class VirtualBoard {
public:
    explicit VirtualBoard(BoardConfig config = {});
    ~VirtualBoard();
    VirtualBoard(const VirtualBoard&) = delete;
    VirtualBoard& operator=(const VirtualBoard&) = delete;

    // Bytes written by the host while its port runs at line_rate. Complete lines are executed
    // in order (a partial line waits for the rest); returns the bytes the board sends back.
    std::string receive(std::string_view bytes, int line_rate);

    // --- State, for tests and diagnostics ---
    int baudrate() const;
    // Moves the board to another rate as if it had been left there by an earlier session.
    void set_baudrate(int rate);
    bool prefix_mode() const;
    bool system_on() const;

    double tec_target() const;
    double tec_temperature() const;
    double diode_current() const;

    // Present value of heater channel 0..3 (phase section, small ring, large ring, coupler).
    double heater_value(int channel) const;
    // Value preloaded by "DRV:DP" for table column 0..3 and not yet applied by "DRV:U".
    std::optional<double> preloaded(int column) const;

    // Rising edges of the trigger output since power-on.
    int trigger_pulses() const;

    const std::vector<CyclerRow>& cycler_table() const;  // fixed after construction
    std::pair<int, int> cycler_span() const;
    int cycler_interval() const;
    bool cycler_running() const;

    // Every line the board understood, in order, as received (";" lines as sent, CR LF removed).
    std::vector<std::string> trace() const;
    void clear_trace();
    // Lines that arrived at a rate other than the board's and were not understood.
    int garbled_lines() const;
    // "*IDN?" queries received so far.
    int identity_queries() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace vorlane_board
