#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "vorlane_board/board_config.h"
#include "vorlane_board/in_process_port.h"
#include "vorlane_board/virtual_board.h"
#include "vorlanelasers/calibration/structs.h"
#include "vorlanelasers/comm.h"
#include "vorlanelasers/laser.h"

namespace lasertest {

// Opens a link to the board through the in-process port (handshake and baud switch included).
std::unique_ptr<vorlanelasers::Communication> open_link(
    const std::shared_ptr<vorlane_board::VirtualBoard>& board);

// A port in front of the virtual board that answers chosen command lines itself (reply lines
// as the board would send them, e.g. "0 1 4" or "1 E099: refused"), for replies the board never
// gives. The board does not see those commands. The map may change while the port is in use.
class OverridingPort : public vorlanelasers::SerialIo {
public:
    OverridingPort(std::shared_ptr<vorlane_board::VirtualBoard> board,
                   const std::map<std::string, std::string>* replies);

    void open(int baudrate) override { inner_.open(baudrate); }
    void close() override { inner_.close(); }
    bool is_open() const override { return inner_.is_open(); }
    int baudrate() const override { return inner_.baudrate(); }
    void write(const std::string& bytes) override;
    std::string read_line(std::chrono::milliseconds timeout) override;

private:
    vorlane_board::InProcessPort inner_;
    const std::map<std::string, std::string>* replies_;
    std::string pending_;
};

// The six-row TALVEN table: 1565.0, 1564.995, a mode-hop run of two rows at 1564.99, the
// ordinary 1564.99 row, 1564.985; mode indices 1, 1, 2, 2, 2, 2; cycler indices 0 to 5.
std::vector<vorlanelasers::CalibrationEntry> talven_entries();

struct CalibrationOptions {
    std::string model = "TALVEN";
    vorlanelasers::TuneMethod method = vorlanelasers::TuneMethod::CYCLER;
    std::vector<double> steps = {30.0, 5.0, 0.0};
    std::vector<double> times = {0.0};
    std::optional<std::string> serial_number = std::nullopt;
    int sweep_interval = 200;
};

// A calibration over the given rows (the TALVEN example table by default). Sweep settings
// (260 mA, 24.5 °C, sweep_interval) are attached for every model but "KORRIN"; the tune
// settings are 250 mA and 24.5 °C.
std::shared_ptr<const vorlanelasers::Calibration> make_calibration(
    const CalibrationOptions& options = {},
    std::optional<std::vector<vorlanelasers::CalibrationEntry>> entries = std::nullopt);

// A laser on a fresh virtual board. The board's trace is cleared once the laser is built, so
// sent() gives only what the test itself caused.
class LaserTest : public ::testing::Test {
protected:
    void start(vorlane_board::BoardConfig config = {});
    // The lines the board received since the last call (or since the laser was built).
    std::vector<std::string> sent();

    std::shared_ptr<vorlane_board::VirtualBoard> board;
    std::unique_ptr<vorlanelasers::Laser> laser;
};

// The text of the E that `action` raises; "<no error>" when it raises nothing.
template <typename E, typename F>
std::string error_text(F&& action) {
    try {
        action();
    } catch (const E& error) {
        return error.what();
    }
    return "<no error>";
}

}  // namespace lasertest
