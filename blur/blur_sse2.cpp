// The SSE2 variant of the passes, the x86-64 baseline: eight rows in flight in
// the row pass, eight columns per step in the column pass, in pairs of
// 128-bit registers. Every x86-64 processor runs it, so it needs no
// special build flags; it is the choice when AVX2 is missing.
#include "blur/lanes_sse2.h"

#include "blur/blur_kernels.h"
#include "blur/blur_rows_line.h"
#include "blur/vector_columns.h"
#include "blur/vector_rows.h"
#include "blur/vector_bands.h"

const BlurKernels kSse2BlurKernels = {BlurRowsInGroups, PlainRowsShort, BlurColumnsInGroups,
                                      BlurColumnsShortInGroups, BlurInBands};
