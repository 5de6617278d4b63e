// Lines of the first blur pass as the plain routines compute them, shared
// with the vector passes, which hand them the rows left over after their
// groups of eight.
#ifndef INNERGLOW_BLUR_BLUR_ROWS_LINE_H
#define INNERGLOW_BLUR_BLUR_ROWS_LINE_H

#include "blur/blur_engine.h"
#include "blur/row_divider.h"

#include <cstdint>

// Blurs one line through the zones of a normal plan (only the counts that
// the normal pass reads are used).
void BlurRowNormal(const uint8_t *source, uint16_t *destination, const SpanPlan &zones,
                   RowDivider divider);

// Blurs one line through all twelve zones of a short plan.
void BlurRowShort(const uint8_t *source, uint16_t *destination, const SpanPlan &zones,
                  RowDivider divider);

// The plain normal-plan pass over lines firstLine .. lineCount - 1: the
// vector passes hand it the lines left over after their groups.
void BlurRowsPlain(const uint8_t *source, uint16_t *destination, int32_t firstLine,
                   int32_t lineCount, int32_t sourceRowBytes, int32_t destinationRowBytes,
                   const SpanPlan &zones, int32_t divisor);

#endif
