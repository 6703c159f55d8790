/*
 * Builds lasers on an in-process virtual board and judges the constructor by the lines the board
 * received, the limits the laser reports and the log records. Each test opens a link and hands it
 * over to the laser, so a constructor that throws has to close it itself. Where a whole trace is
 * compared it is cleared after the link opens, because the handshake would otherwise stand at its
 * head. The other failure checks look at the end of the trace, where the close sequence must
 * follow the last command.
 */
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "wire_traffic.h"
#include "capture_handler.h"
#include "laser_rig.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/exceptions/laser_error.h"
#include "vorlanelasers/exceptions/mode_error.h"
#include "vorlanelasers/laser_components/diode.h"
#include "vorlanelasers/laser_components/tec.h"
#include "vorlanelasers/laser_components/heaters/heaters.h"
#include "vorlanelasers/modes/manual_mode.h"

using namespace vorlanelasers;
using lasertest::LaserTest;
using lasertest::open_link;
using testing::ElementsAre;
using testing::ElementsAreArray;

namespace {



}  // namespace

TEST(LaserConstruction, SendsIdentityLimitsAndHeaterQueriesInOrder) {
    vltest::ScopedCapture capture;
    auto board = std::make_shared<vorlane_board::VirtualBoard>();
    auto comm = open_link(board);
    board->clear_trace();
    Laser laser(std::move(comm));

    // The order matters as much as the content: the system goes on before the first heater query
    // and off after the last. Channel 0 has its limits read twice, the second time after
    // "SYST:STAT?" has confirmed that the system is on. The other channels follow as 2, 1, 3.
    EXPECT_THAT(board->trace(),
                ElementsAre("*IDN?", "TEC:CFG:TMIN?", "TEC:CFG:TMAX?", "LSR:IMAX?", "SYST:STAT 1",
                            "DRV:LIM:MIN? 0", "DRV:LIM:MAX? 0", "DRV:UNIT? 0", "SYST:STAT?",
                            "DRV:LIM:MAX? 0", "DRV:LIM:MIN? 0", "DRV:LIM:MIN? 2", "DRV:LIM:MAX? 2",
                            "DRV:UNIT? 2", "DRV:LIM:MIN? 1", "DRV:LIM:MAX? 1", "DRV:UNIT? 1",
                            "DRV:LIM:MIN? 3", "DRV:LIM:MAX? 3", "DRV:UNIT? 3", "SYST:STAT 0"));
    EXPECT_FALSE(board->system_on());
    EXPECT_EQ(laser.mode(), LaserMode::MANUAL);
    EXPECT_EQ(laser.model(), "Unknown");
    EXPECT_FALSE(laser.calibrated());
    EXPECT_EQ(laser.calibration(), nullptr);
    EXPECT_EQ(laser.tune_mode(), nullptr);
    EXPECT_EQ(laser.sweep_mode(), nullptr);
    EXPECT_TRUE(capture->contains(log::Level::debug,
                                  "Initialized laser Unknown on virtual with calibration file None"));
}

// Every limit differs from its neighbours, so a value taken from the wrong channel or the wrong
// end of a range shows up.
TEST(LaserConstruction, TakesTheLimitsTheBoardReports) {
    vorlane_board::BoardConfig config;
    config.tec_min = 10.5;
    config.tec_max = 40.0;
    config.diode_max = 220.0;
    // The position in this list is the board's channel number, which is not the order in which the
    // laser lists its heaters.
    config.heaters = {vorlane_board::HeaterLimits{0.5, 9.0, "V"}, vorlane_board::HeaterLimits{0, 41, "mW"},
                      vorlane_board::HeaterLimits{0, 42, "mW"}, vorlane_board::HeaterLimits{0, 33, "mA"}};
    auto board = std::make_shared<vorlane_board::VirtualBoard>(config);
    Laser laser(open_link(board));

    EXPECT_EQ(laser.tec().min_value(), 10.5);
    EXPECT_EQ(laser.tec().max_value(), 40.0);
    EXPECT_EQ(laser.tec().unit(), "°C");
    // The board is asked only for the upper diode limit ("LSR:IMAX?"), so the lower one is zero
    // without a query.
    EXPECT_EQ(laser.diode().min_value(), 0.0);
    EXPECT_EQ(laser.diode().max_value(), 220.0);
    EXPECT_EQ(laser.diode().unit(), "mA");
    const auto& heaters = laser.manual().heaters();
    // Phase section, large ring (channel 2), small ring (channel 1), coupler (channel 3).
    const double expected_max[] = {9.0, 42.0, 41.0, 33.0};
    const char* expected_unit[] = {"V", "mW", "mW", "mA"};
    // The two middle entries are crossed over: i = 1 is the large ring on channel 2, so it expects
    // 42, the third entry of the configuration, and i = 2 expects 41, the second.
    for (std::size_t i = 0; i < heaters.size(); ++i) {
        EXPECT_EQ(heaters[i]->max_value(), expected_max[i]) << i;
        EXPECT_EQ(heaters[i]->unit(), expected_unit[i]) << i;
    }
    EXPECT_EQ(heaters[0]->min_value(), 0.5);
}

TEST(LaserConstruction, AcceptsAnIdentityNamingOnlyThrenok) {
    vorlane_board::BoardConfig config;
    config.identity = "Threnok Photonics,DRV,1";
    auto board = std::make_shared<vorlane_board::VirtualBoard>(config);
    Laser laser(open_link(board));
    EXPECT_EQ(laser.mode(), LaserMode::MANUAL);
}

TEST(LaserConstruction, WithCalibrationFileLoadsItAndNamesItInTheRecord) {
    const auto path = std::filesystem::temp_directory_path() / "laser_tests_korrin_table.csv";
    {
        // The inner block closes the stream, so both rows are on disk before the laser reads the
        // file.
        std::ofstream out(path);
        out << "1.0;2.0;3.0;4.0;1550.0\n0.5;1.5;2.5;3.5;1549.5\n";
    }
    vltest::ScopedCapture capture;
    auto board = std::make_shared<vorlane_board::VirtualBoard>();
    Laser laser(open_link(board), path);
    // The table is read during construction, so the file can go before the checks, and a failing
    // check leaves nothing behind.
    std::filesystem::remove(path);

    EXPECT_TRUE(laser.calibrated());
    // The same default board gives "Unknown" without a file. The rows hold only numbers, so the
    // model comes from "korrin" in the file name.
    EXPECT_EQ(laser.model(), "KORRIN");
    EXPECT_NE(laser.tune_mode(), nullptr);
    EXPECT_EQ(laser.mode(), LaserMode::MANUAL);
    EXPECT_TRUE(capture->contains(log::Level::debug, "Initialized laser KORRIN on virtual with calibration file " +
                                                         path.string()));
}

// Three failures at different depths: a query without a reply, an error reply to the identity
// query, and an unreadable file once the board has answered everything. Each must reach the caller
// as its own error type, with the board shut down first.
TEST(LaserConstruction, FailureAfterOpeningClosesTheLinkAndPassesTheErrorOn) {
    vorlane_board::BoardConfig silent_imax;
    silent_imax.faults.silent_commands = {"LSR:IMAX?"};
    vorlane_board::BoardConfig busy;
    busy.faults.busy_idn_count = 1;
    vorlane_board::BoardConfig missing_file;

    auto board = std::make_shared<vorlane_board::VirtualBoard>(silent_imax);
    EXPECT_THROW(Laser(open_link(board)), SerialLinkError);
    // Five lines are the failed query and the four of the close sequence, which proves that
    // nothing was sent between them.
    EXPECT_THAT(vltest::last_lines(board->trace(), 5), ElementsAre("LSR:IMAX?", "SYST:COMM:PFX 1", "DRV:CYC:ABRT",
                                                     "SYST:STAT 0", "SYST:SER:BAUD 57600"));

    board = std::make_shared<vorlane_board::VirtualBoard>(busy);
    EXPECT_THROW(Laser(open_link(board)), LaserError);
    EXPECT_THAT(vltest::last_lines(board->trace(), 5), ElementsAre("*IDN?", "SYST:COMM:PFX 1", "DRV:CYC:ABRT",
                                                     "SYST:STAT 0", "SYST:SER:BAUD 57600"));

    // A calibration file that cannot be read fails the construction after the heaters.
    board = std::make_shared<vorlane_board::VirtualBoard>(missing_file);
    EXPECT_THROW(Laser(open_link(board), std::filesystem::path("/nonexistent/table.csv")), FileError);
    EXPECT_THAT(vltest::last_lines(board->trace(), 4), ElementsAreArray(vltest::CLOSE_SEQUENCE));
    // The last line of the close sequence took effect: the board is back at the start rate, where
    // the next link begins its search.
    EXPECT_EQ(board->baudrate(), 57600);
}

TEST(LaserConstruction, SystemReportedOffWhileBuildingThePhaseSectionFailsTheConstruction) {
    // The phase limits of the ramp are read from the board only while the system is on.
    const std::map<std::string, std::string> replies = {{"SYST:STAT?", "0 0"}};
    auto board = std::make_shared<vorlane_board::VirtualBoard>();
    // The port answers "SYST:STAT?" from the map instead of the board: in "0 0" the first 0 is the
    // status prefix and the second says that the system is off. It is given the map's address, so
    // the map must outlive the link.
    auto comm = std::make_unique<Communication>("virtual", std::make_unique<lasertest::OverridingPort>(board, &replies),
                                                std::chrono::milliseconds(50));
    board->clear_trace();
    try {
        Laser laser(std::move(comm));
        ADD_FAILURE() << "built a laser without phase limits";
    } catch (const ModeError& error) {
        // The text also pins the mode: the laser already counts as MANUAL while its heaters are
        // being built.
        EXPECT_STREQ(error.what(),
                     "ModeError: Phase section min-max values could not be obtained (current mode: MANUAL)");
    }
    // The phase section's own queries, no limit fallback, then the close sequence.
    EXPECT_THAT(vltest::last_lines(board->trace(), 7), ElementsAre("DRV:LIM:MIN? 0", "DRV:LIM:MAX? 0", "DRV:UNIT? 0",
                                                     "SYST:COMM:PFX 1", "DRV:CYC:ABRT", "SYST:STAT 0",
                                                     "SYST:SER:BAUD 57600"));
}

// A device that is not a Vorlane laser: CRITICAL record, the close sequence, then a typed error
// the caller can act on (the process goes on).
TEST(LaserConstruction, ForeignDeviceClosesTheLinkAndRaisesATypedError) {
    vorlane_board::BoardConfig config;
    config.identity = "Acme Instruments,LX-1";
    auto board = std::make_shared<vorlane_board::VirtualBoard>(config);
    auto comm = open_link(board);
    board->clear_trace();
    // Capturing starts once the link is open, so the exact match on critical records below covers
    // the construction alone.
    vltest::ScopedCapture capture;
    try {
        Laser laser(std::move(comm));
        ADD_FAILURE() << "built a laser on a foreign device";
    } catch (const ForeignDeviceError& error) {
        EXPECT_STREQ(error.what(), "Laser is not a Vorlane device");
    }
    EXPECT_THAT(capture->messages(log::Level::critical), ElementsAre("Laser is not a Vorlane device"));
    // Nothing after the identity query but the close sequence.
    EXPECT_THAT(board->trace(), ElementsAre("*IDN?", "SYST:COMM:PFX 1", "DRV:CYC:ABRT", "SYST:STAT 0",
                                            "SYST:SER:BAUD 57600"));
    EXPECT_EQ(board->baudrate(), 57600);
}
