// The blur's side of a caller's row stream (BlurRowStream, blur_engine.h):
// the hooks called where the caller gave them and the range is not empty.
// The driver and the banded vector passes serve the stream through these.
#ifndef INNERGLOW_BLUR_ROW_STREAM_H
#define INNERGLOW_BLUR_ROW_STREAM_H

#include "blur/blur_engine.h"

#include <cstdint>

// Rows [first, end) of the source are about to be read.
void FillStreamRows(const BlurRowStream &stream, int32_t first, int32_t end);

// Rows [first, end) of the destination are final.
void TakeStreamRows(const BlurRowStream &stream, int32_t first, int32_t end);

#endif
