#pragma once

#include <string_view>

namespace vorlanelasers {

// Operating modes. name(): "MANUAL"/"TUNE"/"SWEEP" (what error texts show);
// value(): the display words "Manual"/"Tune"/"Sweep".
enum class LaserMode { MANUAL, SWEEP, TUNE };

std::string_view name(LaserMode mode);
std::string_view value(LaserMode mode);

}  // namespace vorlanelasers
