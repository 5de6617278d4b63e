// The filter's own passes over a frame (copying it to the output, turning
// it into layer pixels, laying the glow over it) cut into bands of rows and
// run on the instance's host threads, the same threads the host's callbacks
// use for the module.
#ifndef INNERGLOW_FREI0R_FRAME_BANDS_H
#define INNERGLOW_FREI0R_FRAME_BANDS_H

#include <cstdint>

#include "minihost/minihost.h"

// Work on rows first to end (exclusive) of a frame.
using RowBandFunction = void (*)(void *state, int32_t firstRow, int32_t endRow);

// Calls band for disjoint bands of rows that together cover 0 to rows, each
// band once, on the host's threads; returns when all are done. Which thread
// runs which band never changes a result: bands touch only their own rows.
void RunRowBands(minihost::Host &host, int32_t rows, int32_t width, RowBandFunction band,
                 void *state);

#endif
