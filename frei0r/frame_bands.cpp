// Bands of rows for the filter's passes over a frame.
#include "frei0r/frame_bands.h"

void RunRowBands(minihost::Host &host, int32_t rows, int32_t width, RowBandFunction band,
                 void *state) {
    (void)host;
    (void)width;
    if (rows > 0) band(state, 0, rows);
}
