/*
 * One line of the first blur pass, shared by the plain pass and the
 * vector passes, which hand it the rows left over after their groups.
 */
#ifndef INNERGLOW_BLUR_BLUR_ROWS_LINE_H
#define INNERGLOW_BLUR_BLUR_ROWS_LINE_H

#include "blur/blur_engine.h"
#include "blur/row_divider.h"

#include <cstdint>

/* Blurs one line through the zones of a normal plan (only the counts that
 * the normal pass reads are used). */
void BlurRowNormal(const uint8_t *source, uint16_t *destination, const SpanPlan &zones,
                   RowDivider divider);

/* Blurs one line through all twelve zones of a short plan. */
void BlurRowShort(const uint8_t *source, uint16_t *destination, const SpanPlan &zones,
                  RowDivider divider);

#endif
