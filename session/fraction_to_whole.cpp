/*
 * Rounds by adding 0.5 and flooring: 0.125 at scale 100 gives 13.
 */
#include "session/fraction_to_whole.h"

#include <cmath>

int32_t ScaleUnitValue(double unit, int32_t scale) {
    return static_cast<int32_t>(std::floor(unit * scale + 0.5));
}
