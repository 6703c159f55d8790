#pragma once

namespace vorlanelasers {

// Heater channel numbers of the driver board. The preload commands of the tune mode count
// in table-column order instead, where the large ring is 1 and the small ring 2.
enum class HeaterChannel : int {
    PHASE_SECTION = 0,
    RING_SMALL = 1,
    RING_LARGE = 2,
    TUNABLE_COUPLER = 3,
};

constexpr int channel_number(HeaterChannel channel) { return static_cast<int>(channel); }

}  // namespace vorlanelasers
