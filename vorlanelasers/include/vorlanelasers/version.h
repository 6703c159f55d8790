#pragma once

#include <string>

namespace vorlanelasers {

// Version text of the driver library ("0.0.0" when none is recorded).
std::string version();

}  // namespace vorlanelasers
