/*
 * Drives the diode, the TEC and the four heaters through a laser connected to a virtual board, and
 * compares the exact command lines. The checked setters compare a value with the limits of the
 * board and then send it with three decimals; a refused value raises InvalidArgumentError and
 * leaves the link silent. set_driver_value is the way around that check, with four decimals and
 * the board as judge. The tests read the traffic through sent(), which returns the lines since its
 * last call and empties the trace, so a forgotten call shifts old lines into the next comparison.
 */
#include <cmath>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture_handler.h"
#include "laser_rig.h"
#include "vorlanelasers/exceptions/errors.h"
#include "vorlanelasers/exceptions/laser_error.h"
#include "vorlanelasers/laser_components/diode.h"
#include "vorlanelasers/laser_components/heaters/heaters.h"
#include "vorlanelasers/laser_components/heaters/phase_section.h"
#include "vorlanelasers/laser_components/tec.h"
#include "vorlanelasers/modes/manual_mode.h"

using namespace vorlanelasers;
using lasertest::LaserTest;
using testing::ElementsAre;
using testing::IsEmpty;

class ComponentsTest : public LaserTest {
protected:
    // The limits are deliberately narrow and differ between parts, so a check against the wrong
    // part's limits shows up in the messages below. They must be in the config before start(),
    // because the laser queries them while it is being built.
    void SetUp() override {
        vorlane_board::BoardConfig config;
        config.diode_max = 300.0;
        config.tec_min = 15.0;
        config.tec_max = 35.0;
        // Small ring 0..40 mW; the unit comes with trailing blanks and CR that are not kept.
        config.heaters = {vorlane_board::HeaterLimits{0.0, 8.0, "V"},
                          vorlane_board::HeaterLimits{0.0, 40.0, "mW \r"},
                          vorlane_board::HeaterLimits{0.0, 40.0, "mW"},
                          vorlane_board::HeaterLimits{0.0, 30.0, "mW"}};
        start(config);
    }
};

// The limits themselves are valid values: 300.0 mA, 15.0 and 35.0 °C and 30.0 mW all go out. Each
// component is written both through its named setter and through the general set_value, which must
// lead to the same command.
TEST_F(ComponentsTest, ValuesAtTheLimitsAreSentWithThreeDecimals) {
    const struct {
        std::function<void(Laser&, double)> write;
        double value;
        const char* line;
    } cases[] = {
        {[](Laser& l, double v) { l.diode().set_current(v); }, 300.0, "LSR:ILEV 300.000"},
        {[](Laser& l, double v) { l.diode().set_value(v); }, 0.0, "LSR:ILEV 0.000"},
        {[](Laser& l, double v) { l.diode().set_current(v); }, 120.5, "LSR:ILEV 120.500"},
        {[](Laser& l, double v) { l.tec().set_target(v); }, 25, "TEC:TTGT 25.000"},
        {[](Laser& l, double v) { l.tec().set_value(v); }, 15.0, "TEC:TTGT 15.000"},
        {[](Laser& l, double v) { l.tec().set_target(v); }, 35.0, "TEC:TTGT 35.000"},
        {[](Laser& l, double v) { l.manual().set_small_ring(v); }, 12.3456, "DRV:D 1 12.346"},
        {[](Laser& l, double v) { l.manual().set_large_ring(v); }, 1.25, "DRV:D 2 1.250"},
        {[](Laser& l, double v) { l.manual().tunable_coupler().set_value(v); }, 30.0, "DRV:D 3 30.000"},
        {[](Laser& l, double v) { l.manual().set_tunable_coupler(v); }, 0.0, "DRV:D 3 0.000"},
    };
    for (const auto& c : cases) {
        c.write(*laser, c.value);
        // Reading the trace in every round also empties it, so each case is compared with its own
        // line.
        EXPECT_THAT(sent(), ElementsAre(c.line));
    }
    // The board keeps the last write of each part. For the small ring that is 12.346, the rounded
    // text that was sent, and not the 12.3456 that was asked for.
    EXPECT_EQ(board->diode_current(), 120.5);
    EXPECT_EQ(board->tec_target(), 35.0);
    EXPECT_EQ(board->heater_value(1), 12.346);
}

// The messages print the value in its shortest form and not with the three decimals of the
// commands. Otherwise -0.0001 would read as zero and the refusal would make no sense.
TEST_F(ComponentsTest, ValuesBeyondTheLimitsAreRefusedWithoutTraffic) {
    const struct {
        std::function<void(Laser&)> write;
        const char* message;
    } cases[] = {
        {[](Laser& l) { l.diode().set_current(-0.0001); },
         "Current value -0.0001 not valid: must be between 0.0 and 300.0 mA."},
        {[](Laser& l) { l.diode().set_value(300.5); },
         "Current value 300.5 not valid: must be between 0.0 and 300.0 mA."},
        {[](Laser& l) { l.tec().set_target(14.999); },
         "Target temperature value 14.999 not valid: must be between 15.0 and 35.0 °C."},
        {[](Laser& l) { l.tec().set_value(36); },
         "Target temperature value 36.0 not valid: must be between 15.0 and 35.0 °C."},
        {[](Laser& l) { l.manual().set_small_ring(40.001); },
         "Heater value 40.001 not valid: must be between 0.0 and 40.0 mW."},
        {[](Laser& l) { l.manual().large_ring().set_value(-1); },
         "Heater value -1.0 not valid: must be between 0.0 and 40.0 mW."},
        {[](Laser& l) { l.manual().set_phase_section(8.5); },
         "Heater value 8.5 not valid: must be between 0.0 and 8.0 V."},
        {[](Laser& l) { l.manual().set_tunable_coupler(std::nan("")); },
         "Heater value nan not valid: must be between 0.0 and 30.0 mW."},
    };
    vltest::ScopedCapture capture;
    for (const auto& c : cases) {
        try {
            c.write(*laser);
            // Reached when no exception came; without it an accepted value would pass the try
            // block unnoticed.
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const InvalidArgumentError& error) {
            EXPECT_STREQ(error.what(), c.message);
        }
        // The refusal is also logged as an error with the same text as the exception.
        EXPECT_TRUE(capture->contains(log::Level::error, c.message)) << c.message;
    }
    // Looked at once after the loop, so a line sent by any of the cases would show here.
    EXPECT_THAT(sent(), IsEmpty());
}

TEST_F(ComponentsTest, EveryReadIsOneQuery) {
    laser->tec().set_target(27.0);
    // Throws away the line of the write above, so that the list at the end starts with the first
    // read.
    sent();
    EXPECT_EQ(laser->tec().target(), 27.0);
    EXPECT_EQ(laser->tec().get_target_temp(), 27.0);
    // The TEC's value is the measured temperature, not the target just written. The board's
    // temperature drifts towards the target in real time, so two reads differ by a little.
    const double measured = laser->tec().value();
    EXPECT_NEAR(measured, laser->tec().temp(), 0.05);
    // The target is 27.0, so a reading below 26.0 shows that the value did not come from the
    // target.
    EXPECT_LT(measured, 26.0);
    // These two results are not compared; the calls are here for the queries they add to the
    // trace.
    laser->tec().current();
    laser->tec().current_limit();
    laser->diode().set_current(100.0);
    laser->diode().turn_on();
    EXPECT_EQ(laser->diode().current(), 100.0);
    EXPECT_TRUE(laser->diode().state());
    laser->diode().set_state(false);
    EXPECT_FALSE(laser->diode().state());
    laser->manual().set_small_ring(5.0);
    EXPECT_EQ(laser->manual().small_ring().value(), 5.0);
    EXPECT_THAT(sent(), ElementsAre("TEC:TTGT?", "TEC:TTGT?", "TEC:TEMP?", "TEC:TEMP?", "TEC:ITEC?",
                                    "TEC:ILIM?", "LSR:ILEV 100.000", "LSR:STAT 1", "LSR:ILEV?", "LSR:STAT?",
                                    "LSR:STAT 0", "LSR:STAT?", "DRV:D 1 5.000", "DRV:D? 1"));
}

// A position in heaters() is not a channel number. Index 1 is the large ring, which is written as
// channel 2, and index 2 is the small ring on channel 1, so a loop over the list must ask each
// heater for its channel.
TEST_F(ComponentsTest, HeaterUnitIsStoredTrimmedAndHeatersKeepTheirOrder) {
    const auto& heaters = laser->manual().heaters();
    EXPECT_EQ(laser->manual().small_ring().unit(), "mW");
    EXPECT_EQ(heaters[0], &laser->manual().phase_section());
    EXPECT_EQ(heaters[1], &laser->manual().large_ring());
    EXPECT_EQ(heaters[2], &laser->manual().small_ring());
    EXPECT_EQ(heaters[3], &laser->manual().tunable_coupler());
    EXPECT_EQ(heaters[1]->channel(), HeaterChannel::RING_LARGE);
    EXPECT_EQ(heaters[2]->channel(), HeaterChannel::RING_SMALL);
}

TEST_F(ComponentsTest, DriverValueIsSentWithFourDecimalsWithoutChecks) {
    const struct {
        std::function<void(ManualMode&)> write;
        const char* line;
    } cases[] = {
        {[](ManualMode& m) { m.set_driver_value(2, 12.5); }, "DRV:D 2 12.5000"},
        {[](ManualMode& m) { m.set_driver_value(3, 1); }, "DRV:D 3 1.0000"},
        {[](ManualMode& m) { m.set_driver_value(HeaterChannel::PHASE_SECTION, 0.12345); }, "DRV:D 0 0.1235"},
        {[](ManualMode& m) { m.set_driver_value(HeaterChannel::RING_SMALL, 7.25); }, "DRV:D 1 7.2500"},
    };
    for (const auto& c : cases) {
        c.write(laser->manual());
        EXPECT_THAT(sent(), ElementsAre(c.line));
    }
    // No range check here: the board itself refuses a value beyond its limit.
    EXPECT_THROW(laser->manual().set_driver_value(3, 99.0), LaserError);
    EXPECT_THAT(sent(), ElementsAre("DRV:D 3 99.0000"));
}
