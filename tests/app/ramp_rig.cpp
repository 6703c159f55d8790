/*
 * Lets a test act at an exact step of an anti-hysteresis ramp. The calibration text sets the steps
 * and the pause, and the connected laser writes through a port that counts phase writes. Trigger
 * and trace count share one prefix test, so they agree on what a phase write is.
 */
#include "ramp_rig.h"

#include <algorithm>
#include <chrono>
#include <sstream>
#include <utility>

#include "main_widget.h"
#include "side_bar/side_bar_widget.h"
#include "support/backend.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/format.h"
#include "vorlanelasers/laser.h"

using namespace std::chrono_literals;

namespace apptest {

namespace {
bool is_phase_write(const std::string& line) { return line.rfind("DRV:D 0 ", 0) == 0; }
}  // namespace

void PhaseWritePort::after_phase_writes(int count, std::function<void()> action) {
    phase_writes_left_ = count;
    action_ = std::move(action);
}

void PhaseWritePort::write(const std::string& bytes) {
    inner_.write(bytes);
    // The board has the line before the action runs, so its trace already includes it. The
    // decrement comes last so that other lines leave the count alone: armed with 2, the second
    // phase write fires.
    if (phase_writes_left_ > 0 && is_phase_write(bytes) && --phase_writes_left_ == 0) {
        // Emptied before the call, so the action can arm the port again from inside itself without
        // its new action being wiped.
        auto action = std::exchange(action_, {});
        if (action) action();
    }
}

std::shared_ptr<vorlane_board::VirtualBoard> connect_with_phase_write_port(MainWidget& main, PhaseWritePort** port) {
    auto board = std::make_shared<vorlane_board::VirtualBoard>();
    auto io = std::make_unique<PhaseWritePort>(board);
    *port = io.get();
    backend::set_laser(std::make_shared<vorlanelasers::Laser>(
        std::make_unique<vorlanelasers::Communication>("virtual", std::move(io), 50ms)));
    main.side_bar()->connection_widget()->_on_connection_finished(true);
    return board;
}

std::string ramp_table(const std::vector<double>& steps, double interval_ms) {
    std::ostringstream table;
    table << "[default_settings]\n"
             "laser_model = talven\n"
             "tune_diode_current = 250.0\n"
             "tune_tec_target = 24.5\n"
             "tune_method = file\n"
             "anti_hyst_phase_v_squared = [";
    // Steps 35, 10 and 0 become "35.0, 10.0, 0.0"; no steps leave empty brackets.
    for (std::size_t k = 0; k < steps.size(); ++k) {
        table << (k > 0 ? ", " : "") << vorlanelasers::format_fixed(steps[k], 1);
    }
    table << "]\n"
             "anti_hyst_interval = ["
          << vorlanelasers::format_fixed(interval_ms, 1)
          << "]\n"
             "sweep_diode_current = 260.0\n"
             "sweep_tec_target = 24.5\n"
             "sweep_interval = 200\n"
             "[look_up_table]\n"
             "1.20;3.40;2.20;0.50;1565.000;0\n"
             "1.10;3.50;2.30;0.60;1564.995;0\n"
             "1.30;3.30;2.15;0.55;1564.985;0\n";
    return table.str();
}

long phase_writes(const std::vector<std::string>& trace) {
    return std::count_if(trace.begin(), trace.end(), is_phase_write);
}

}  // namespace apptest
