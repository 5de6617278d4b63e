// The plain passes: one sample per step, in every build and on every
// processor. They are the engine's own definition of the two passes; the
// instruction-set variants compute the same planes bit for bit, and use the
// plain routines themselves for the lines that they leave over.
#ifndef INNERGLOW_BLUR_PLAIN_PASSES_H
#define INNERGLOW_BLUR_PLAIN_PASSES_H

#include "blur/pass_table.h"
#include "blur/span_plan.h"

#include <cstdint>

// First pass, rows of an 8-bit plane into a 16-bit plane as
// floor(256 x T / divisor), through the zones of a normal plan.
void BlurPass8To16(const uint8_t *source, uint16_t *destination, int32_t lineCount,
                   int32_t sourceRowBytes, int32_t destinationRowBytes, const SpanPlan &plan,
                   int32_t divisor);

// First pass through the zones of a short plan (line no longer than 2r).
void BlurPass8To16Short(const uint8_t *source, uint16_t *destination, int32_t lineCount,
                        int32_t sourceRowBytes, int32_t destinationRowBytes, const SpanPlan &plan,
                        int32_t divisor);

// Second pass, columns of the 16-bit plane back into 8 bits with the gain
// that plan's scaleMultiplier carries, through the zones of a normal plan.
// scratch holds 8 bytes per column.
void BlurPass16To8(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                   int32_t wideRowBytes, int32_t destinationRowBytes, const SpanPlan &plan,
                   void *scratch);

// Second pass through the zones of a short plan (plane no higher than 2r).
void BlurPass16To8Short(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                        int32_t wideRowBytes, int32_t destinationRowBytes, const SpanPlan &plan,
                        void *scratch);

// The four routines above, as a variant of the passes.
extern const BlurPassTable kPlainPasses;

#endif
