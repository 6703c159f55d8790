/*
 * Takes one laser from construction through tune, sweep and manual on a virtual board, with the
 * example calibration file feeding both sides. The board's cycler table is built from the file and
 * the laser is given the same path, so the row numbers the laser sends exist on the board. The
 * trace is cleared between stages, so the lines compared after a mode change or a tuning step come
 * from that stage alone.
 */
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture_handler.h"
#include "laser_rig.h"
#include "vorlane_board/cycler_table.h"
#include "vorlanelasers/calibration/calibration_parsing.h"
#include "vorlanelasers/modes/sweep_mode.h"
#include "vorlanelasers/modes/tune_mode.h"

using namespace vorlanelasers;
using testing::ElementsAre;
using testing::IsEmpty;

// The example TALVEN file, read by the loader, drives a laser whose board holds the same table.
TEST(ExampleCalibration, LaserBuiltWithTheFileTunesAndSweepsOverItsTable) {
    const std::filesystem::path file = std::filesystem::path(VL_EXAMPLES_DIR) / "calibration" / "talven_example.csv";
    vorlane_board::BoardConfig config;
    config.serial_number = "AB-1234";
    config.cycler_table = vorlane_board::cycler_table_from(load_calibration(file));
    auto board = std::make_shared<vorlane_board::VirtualBoard>(config);
    auto comm = lasertest::open_link(board);
    board->clear_trace();
    vltest::ScopedCapture capture;
    Laser laser(std::move(comm), file);

    // The identity and limit queries, then the serial number for the calibration's check.
    const auto construction = board->trace();
    // Guards the end() - 2 below, which would point before the start of a shorter trace.
    ASSERT_GE(construction.size(), 2u);
    EXPECT_THAT(std::vector<std::string>(construction.end() - 2, construction.end()),
                ElementsAre("SYST:STAT 0", "SYST:SRN?"));
    EXPECT_THAT(capture->messages(log::Level::critical), IsEmpty());
    EXPECT_EQ(laser.model(), "TALVEN");
    EXPECT_EQ(laser.mode(), LaserMode::MANUAL);
    board->clear_trace();

    laser.set_mode(std::string("tune"));
    // The request lies between table values and ends at 1564.99. The ramp values are sqrt(1.0² +
    // 30) = 5.5678, sqrt(1.0² + 5) = 2.4495 and sqrt(1.0²) = 1.0.
    laser.tune().set_wavelength(1564.992);
    // Cycler method: load row 4, then the calibrated ramp from the phase the row set (1.0 V).
    EXPECT_THAT(board->trace(), ElementsAre("TEC:TTGT 24.500", "LSR:ILEV 250.000", "DRV:CYC:LOAD 4", "DRV:D? 0",
                                            "DRV:D 0 5.5678", "DRV:D 0 2.4495", "DRV:D 0 1.0000"));
    EXPECT_EQ(laser.tune().wavelength(), 1564.99);
    board->clear_trace();

    laser.set_mode(std::string("swp"));
    EXPECT_THAT(board->trace(), ElementsAre("TEC:TTGT 24.500", "LSR:ILEV 260.000", "DRV:CYC:SPAN 0 5", "DRV:CYC:INT 200"));
    SweepMode& sweep = laser.sweep();
    EXPECT_EQ(sweep.set_range(1564.99, 1564.985), std::make_pair(1564.99, 1564.985));
    // The sweep starts at row 2, although tuning to the same wavelength loaded row 4, so the two
    // look-ups are not interchangeable.
    EXPECT_EQ(board->cycler_span(), std::make_pair(2, 5));
    sweep.set_range(1565.0, 1564.985);
    sweep.set_number_sweeps(3);
    // Rows 0 to 5 make six points: 6 * 200 * 3 sweeps = 3600.
    EXPECT_EQ(sweep.get_total_time(), 3600.0);
    board->clear_trace();

    laser.set_mode(LaserMode::MANUAL);
    EXPECT_THAT(board->trace(), ElementsAre("DRV:CYC:ABRT"));
}
