/*
 * Linear search through the list of supported baud rates; only an exact match counts.
 */
#include "vorlanelasers/constants.h"

#include <algorithm>

namespace vorlanelasers::Constants {

bool is_supported_baudrate(int rate) {
    return std::find(SUPPORTED_BAUDRATES.begin(), SUPPORTED_BAUDRATES.end(), rate) != SUPPORTED_BAUDRATES.end();
}

}  // namespace vorlanelasers::Constants
