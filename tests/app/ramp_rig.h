#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "vorlane_board/in_process_port.h"
#include "vorlane_board/virtual_board.h"
#include "vorlanelasers/serial_io.h"

class MainWidget;

namespace apptest {

// The port of the in-process board, running an action in the middle of a write once the board
// has taken a chosen number of phase writes: the operator's Ctrl-C, a `kill` or a click on the
// window's close box arriving while an anti-hysteresis ramp runs, at a point the test chooses
// instead of a moment it must wait for.
class PhaseWritePort : public vorlanelasers::SerialIo {
public:
    explicit PhaseWritePort(std::shared_ptr<vorlane_board::VirtualBoard> board) : inner_(std::move(board)) {}

    // After the count-th phase write from now, `action` runs (once).
    void after_phase_writes(int count, std::function<void()> action);

    void open(int baudrate) override { inner_.open(baudrate); }
    void close() override { inner_.close(); }
    bool is_open() const override { return inner_.is_open(); }
    int baudrate() const override { return inner_.baudrate(); }
    void write(const std::string& bytes) override;
    std::string read_line(std::chrono::milliseconds timeout) override { return inner_.read_line(timeout); }
    void set_lost_handler(LostHandler handler) override { inner_.set_lost_handler(std::move(handler)); }

private:
    vorlane_board::InProcessPort inner_;
    int phase_writes_left_ = 0;
    std::function<void()> action_;
};

// A laser on a fresh in-process board behind a PhaseWritePort, connected as connect_in_process
// does it; `port` receives the port (owned by the link).
std::shared_ptr<vorlane_board::VirtualBoard> connect_with_phase_write_port(MainWidget& main, PhaseWritePort** port);

// A TALVEN calibration whose anti-hysteresis ramp has these steps, one pause of `interval_ms`
// after each, and no mode-hop rows (a tune move itself runs no ramp).
std::string ramp_table(const std::vector<double>& steps, double interval_ms);

// The phase writes ("DRV:D 0 ...") among the lines the board received.
long phase_writes(const std::vector<std::string>& trace);

}  // namespace apptest
