// How a fraction from a host becomes one of our whole-number values: the
// frei0r filter's doubles of 0..1 scaled to the module's 16.16 ranges, colour
// components and the opacity percent, and the tool's --opacity, which goes
// through the same fraction so that equal settings give equal frames.
#ifndef INNERGLOW_SESSION_FRACTION_TO_WHOLE_H
#define INNERGLOW_SESSION_FRACTION_TO_WHOLE_H

#include <cstdint>

// unit x scale rounded to the nearest whole number, halves up, computed in
// double precision from unit as given (0.285 x 100 gives 28: the double
// nearest 0.285 lies below it). unit is in 0..1.
int32_t ScaleUnitValue(double unit, int32_t scale);

#endif
