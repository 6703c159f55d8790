#pragma once

// The mode enumeration sits below the modes (the mode error and the laser context name it);
// this header keeps the older include path working.
#include "vorlanelasers/laser_mode.h"
