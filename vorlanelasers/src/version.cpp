/*
 * Supplies the version text, fixed at compile time.
 */
#include "vorlanelasers/version.h"

namespace vorlanelasers {

std::string version() {
#ifdef VORLANELASERS_VERSION
    // The macro must expand to a string, quotes included.
    return VORLANELASERS_VERSION;
#else
    return "0.0.0";
#endif
}

}  // namespace vorlanelasers
