// The blur engine: an in-place separable tent blur of an 8-bit alpha plane,
// with a gain, done in two passes through a 16-bit "wide" plane.
//
// The rows are blurred first, from the 8-bit plane into the wide plane
// (256 x the tent average, 0xFF00 standing for 255); then the columns are
// blurred from the wide plane back into the 8-bit plane, gain applied and
// limited to 255. Each pass runs one plain loop per zone of a SpanPlan, so no
// sample position is ever compared with the ends of its line.
//
// Plain records and free functions; nothing is kept between calls.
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

// The zones of one blur axis, in record order. Each count is a number of
// sweep positions whose set of in-line taps (lead, center, tail) is the same
// and which either only prime the running sums ("pre") or write ("out").
struct SpanPlan {
    int32_t preLead;          // priming, lead tap alone
    int32_t preGap;           // priming, no tap (short plans)
    int32_t preLeadCenter;    // priming, lead and center taps
    int32_t preCenter;        // priming, center tap alone (short plans)
    int32_t preGapLate;       // priming, no tap after the center left (short plans)
    int32_t outLeadCenter;    // writing, lead and center taps
    int32_t outLead;          // writing, lead tap alone
    int32_t outGap;           // writing, no tap before the center enters (short plans)
    int32_t outMiddle;        // writing, all three taps (normal) or the center alone (short)
    int32_t outGapLate;       // writing, no tap after the center left (short plans)
    int32_t outCenterTail;    // writing, center and tail taps
    int32_t outTail;          // writing, tail tap alone
    int32_t sourceLength;     // L, the length of the source span
    int32_t scaleMultiplier;  // scale / r^2 in units of 2^-20, for the column pass
    bool isShort;             // 2r >= L: no position has both lead and tail inside
};

// Fills plan for the span [sourceStart, sourceEnd) written to
// [destStart, destEnd) with a tent of radius r (2 to 50) and a 16.16 scale.
// An empty or reversed destination span leaves plan untouched.
void PlanSpan(int32_t sourceStart, int32_t sourceEnd, int32_t destStart, int32_t destEnd, int32_t r,
              int32_t scale, SpanPlan *plan);

// First pass, rows of an 8-bit plane into a 16-bit plane, normal plan.
void BlurPass8To16(const uint8_t *source, uint16_t *destination, int32_t lineCount,
                   int32_t sourceRowBytes, int32_t destinationRowBytes, int32_t preLead,
                   int32_t preLeadCenter, int32_t outLead, int32_t outLeadCenter, int32_t outMiddle,
                   int32_t outCenterTail, int32_t outTail, int32_t divisor);

// First pass for a short plan (line no longer than 2r).
void BlurPass8To16Short(const uint8_t *source, uint16_t *destination, int32_t lineCount,
                        int32_t sourceRowBytes, int32_t destinationRowBytes, int32_t preLead,
                        int32_t preGap, int32_t preLeadCenter, int32_t preCenter,
                        int32_t preGapLate, int32_t outLead, int32_t outLeadCenter, int32_t outGap,
                        int32_t outMiddle, int32_t outGapLate, int32_t outCenterTail,
                        int32_t outTail, int32_t divisor);

// Second pass, columns of the 16-bit plane back into 8 bits with the gain
// carried by scaleMultiplier, normal plan. scratch holds 8 bytes per column.
void BlurPass16To8(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                   int32_t wideRowBytes, int32_t destinationRowBytes, int32_t preLead,
                   int32_t preLeadCenter, int32_t outLead, int32_t outLeadCenter, int32_t outMiddle,
                   int32_t outCenterTail, int32_t outTail, int32_t scaleMultiplier, void *scratch);

// Second pass for a short plan (plane no higher than 2r).
void BlurPass16To8Short(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                        int32_t wideRowBytes, int32_t destinationRowBytes, int32_t preLead,
                        int32_t preGap, int32_t preLeadCenter, int32_t preCenter,
                        int32_t preGapLate, int32_t outLead, int32_t outLeadCenter, int32_t outGap,
                        int32_t outMiddle, int32_t outGapLate, int32_t outCenterTail,
                        int32_t outTail, int32_t scaleMultiplier, void *scratch);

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
// processor runs (blur_variants.h). radius and intensity are 16.16. stream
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
