/*
 * Builds what the laser tests run on: a virtual board, a link to it inside the process,
 * calibrations with known values, and a port that can answer in the board's place.
 * LaserTest::start joins board, link and laser, and has to run before sent(), which reads the
 * board's trace and empties it.
 */
#include "laser_rig.h"

#include <chrono>
#include <utility>

#include "vorlane_board/in_process_port.h"

using namespace std::chrono_literals;
using namespace vorlanelasers;

namespace lasertest {

std::unique_ptr<Communication> open_link(const std::shared_ptr<vorlane_board::VirtualBoard>& board) {
    return std::make_unique<Communication>("virtual",
                                           std::make_unique<vorlane_board::InProcessPort>(board), 50ms);
}

// Only the pointer to the replies is kept, so the caller's map must outlive the port.
OverridingPort::OverridingPort(std::shared_ptr<vorlane_board::VirtualBoard> board,
                               const std::map<std::string, std::string>* replies)
    : inner_(std::move(board)), replies_(replies) {}

// The text before the first '\r' must equal a key in full; a command with parameters needs a key
// that includes them. A match is stored and never reaches the inner port.
void OverridingPort::write(const std::string& bytes) {
    const std::string line = bytes.substr(0, bytes.find('\r'));
    if (auto it = replies_->find(line); it != replies_->end()) {
        pending_ = it->second + "\r\n";
        return;
    }
    inner_.write(bytes);
}

// A stored reply is handed out once, without waiting, and the exchange empties it so that the next
// read goes to the board again.
std::string OverridingPort::read_line(std::chrono::milliseconds timeout) {
    if (!pending_.empty()) return std::exchange(pending_, std::string());
    return inner_.read_line(timeout);
}

std::vector<CalibrationEntry> talven_entries() {
    return {
        CalibrationEntry(1565.000, 1.20, 3.40, 2.20, 0.50, 1, false, 0),
        CalibrationEntry(1564.995, 1.10, 3.50, 2.30, 0.60, 1, false, 1),
        CalibrationEntry(1564.990, 0.90, 3.10, 2.00, 0.40, 2, true, 2),
        CalibrationEntry(1564.990, 0.80, 3.00, 2.05, 0.45, 2, true, 3),
        CalibrationEntry(1564.990, 1.00, 3.20, 2.10, 0.50, 2, false, 4),
        CalibrationEntry(1564.985, 1.30, 3.30, 2.15, 0.55, 2, false, 5),
    };
}

std::shared_ptr<const Calibration> make_calibration(const CalibrationOptions& options,
                                                    std::optional<std::vector<CalibrationEntry>> entries) {
    TuneSettings tune;
    tune.current = 250.0;
    tune.tec_temp = 24.5;
    tune.anti_hyst_voltages = options.steps;
    tune.anti_hyst_times = options.times;
    tune.method = options.method;
    std::optional<SweepSettings> sweep;
    if (options.model != "KORRIN") {
        SweepSettings s;
        s.current = 260.0;
        s.tec_temp = 24.5;
        s.interval = options.sweep_interval;
        sweep = s;
    }
    return std::make_shared<const Calibration>(entries ? std::move(*entries) : talven_entries(), tune,
                                               sweep, options.serial_number, options.model);
}

void LaserTest::start(vorlane_board::BoardConfig config) {
    board = std::make_shared<vorlane_board::VirtualBoard>(std::move(config));
    laser = std::make_unique<Laser>(open_link(board));
    board->clear_trace();
}

std::vector<std::string> LaserTest::sent() {
    auto lines = board->trace();
    board->clear_trace();
    return lines;
}

}  // namespace lasertest
