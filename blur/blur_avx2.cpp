/*
 * The AVX2 variant of the passes: eight rows in flight in the row pass,
 * eight columns per step in the column pass, 256-bit vectors. Built with
 * AVX2 enabled for this file alone and called only when the processor
 * reports AVX2 (blur_variants.cpp).
 */
#include "blur/lanes_avx2.h"

#include "blur/blur_kernels.h"
#include "blur/blur_rows_line.h"
#include "blur/vector_columns.h"
#include "blur/vector_rows.h"
#include "blur/vector_bands.h"

namespace {

/* Short rows (a line of at most 2r samples) are too short to gain from
 * eight lines in flight; they take the plain routine. */
void RowsShortPlain(const uint8_t *source, uint16_t *wide, int32_t lineCount,
                    int32_t sourceRowBytes, int32_t wideRowBytes, const SpanPlan &plan,
                    int32_t divisor, void *scratch)
{
    kPlainBlurKernels.rowsShort(source, wide, lineCount, sourceRowBytes, wideRowBytes, plan,
                                divisor, scratch);
}

} // namespace

const BlurKernels kAvx2BlurKernels = {BlurRowsInGroups, RowsShortPlain, BlurColumnsInGroups,
                                      BlurColumnsShortInGroups, BlurInBands};
