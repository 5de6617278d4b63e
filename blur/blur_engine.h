// The blur engine: an in-place separable tent blur of an 8-bit alpha plane,
// with a gain, done in two passes through a 16-bit "wide" plane.
//
// The rows are blurred first, from the 8-bit plane into the wide plane
// (256 x the tent average, 0xFF00 standing for 255); then the columns are
// blurred from the wide plane back into the 8-bit plane, gain applied and
// limited to 255. Each pass runs one plain loop per zone of a span plan
// (span_plan.h), so no sample position is ever compared with the ends of
// its line.
//
// This is the engine's interface, which the driver (blur_driver.cpp)
// implements. Behind it lie the span plan and its zone tables
// (span_plan.h), the plain passes (plain_passes.h), the instruction-set
// variants (simd/) and the choice among them (blur_dispatch.h). Plain
// records and free functions; nothing is kept between calls.
#ifndef INNERGLOW_BLUR_BLUR_ENGINE_H
#define INNERGLOW_BLUR_BLUR_ENGINE_H

#include <cstdint>

// An area of a plane; bottom and right are exclusive.
struct PlaneRect {
    int16_t top, left, bottom, right;
};

// One working plane: the address of row 0's first sample and the signed
// distance in bytes between the starts of consecutive rows.
struct PlaneRef {
    void *base;
    int32_t rowBytes;
};

// For a caller that produces the 8-bit plane and consumes the result row by
// row: the blur then asks for rows just before it reads them and hands back
// rows as soon as they are final, band by band, so that the caller's own
// work on a row happens while the row is still in cache. Rows are numbered
// from 0, the first row of the blurred area, and each hook sees every row
// of the area once, in order, in calls of consecutive ranges.
struct BlurRowStream {
    // Rows [first, end) of the source must be filled now: nothing of them
    // has been read yet.
    void (*fillRows)(void *context, int32_t first, int32_t end);
    // Rows [first, end) of the destination are final: the blur no longer
    // reads or writes them.
    void (*takeRows)(void *context, int32_t first, int32_t end);
    void *context;
};

// Plans both axes and runs both passes with the widest variant that the
// processor runs (blur_dispatch.h). radius and intensity are 16.16. stream
// may be null.
void RunBlurPasses(int32_t radius, int32_t intensity, PlaneRef source, PlaneRef wide,
                   PlaneRef destination, PlaneRect sourceRect, PlaneRect destRect, void *scratch,
                   const BlurRowStream *stream = nullptr);

// Blurs the 8-bit plane in place; always returns 0. The wide plane holds
// 2 bytes per pixel of the area, the scratch block at least 8 bytes per
// column (the glow stage gives 8 x max(width, height)); neither needs any
// particular contents, and what they hold afterwards is of no use.
int32_t BlurAlphaPlane(int32_t radius, int32_t intensity, const PlaneRect *sourceRect,
                       const PlaneRect *destRect, uint8_t *plane8Base, int32_t plane8RowBytes,
                       uint16_t *plane16Base, int32_t plane16RowBytes, void *scratch);

// BlurAlphaPlane, the 8-bit plane's rows filled and taken through stream
// instead of being there before the call and read after it; a null stream
// is BlurAlphaPlane itself.
int32_t BlurAlphaPlaneStreamed(int32_t radius, int32_t intensity, const PlaneRect *sourceRect,
                               const PlaneRect *destRect, uint8_t *plane8Base,
                               int32_t plane8RowBytes, uint16_t *plane16Base,
                               int32_t plane16RowBytes, void *scratch, const BlurRowStream *stream);

#endif
