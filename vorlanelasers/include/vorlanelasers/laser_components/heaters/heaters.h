#pragma once

#include "vorlanelasers/laser_components/heaters/heater_channels.h"
#include "vorlanelasers/laser_components/laser_component.h"

namespace vorlanelasers {

// A heater on the chip, driven through one channel of the driver board. Limits and unit
// are the board's for that channel; the board's unit text is stored trimmed.
class Heater : public LaserComponent {
public:
    HeaterChannel channel() const { return channel_; }

    // "DRV:D? {channel}".
    double value() override;
    double get_value() { return value(); }
    // Range check, then "DRV:D {channel} {value}" with three decimals.
    virtual void set_value(double value);

protected:
    // Reads "DRV:LIM:MIN?", "DRV:LIM:MAX?" and "DRV:UNIT?" for the channel.
    Heater(LaserContext& laser, HeaterChannel channel);

private:
    HeaterChannel channel_;
};

class TunableCoupler : public Heater {
public:
    explicit TunableCoupler(LaserContext& laser) : Heater(laser, HeaterChannel::TUNABLE_COUPLER) {}
};

class LargeRing : public Heater {
public:
    explicit LargeRing(LaserContext& laser) : Heater(laser, HeaterChannel::RING_LARGE) {}
};

class SmallRing : public Heater {
public:
    explicit SmallRing(LaserContext& laser) : Heater(laser, HeaterChannel::RING_SMALL) {}
};

}  // namespace vorlanelasers
