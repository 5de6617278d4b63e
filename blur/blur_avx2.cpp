// The AVX2 variant of the passes: eight rows in flight in the row pass,
// eight columns per step in the column pass, 256-bit vectors. Built with
// AVX2 enabled for this file alone and called only when the processor
// reports AVX2 (blur_variants.cpp).
#include "blur/lanes_avx2.h"

#include "blur/blur_kernels.h"
#include "blur/blur_rows_line.h"
#include "blur/vector_columns.h"
#include "blur/vector_rows.h"
#include "blur/vector_bands.h"

const BlurKernels kAvx2BlurKernels = {BlurRowsInGroups, PlainRowsShort, BlurColumnsInGroups,
                                      BlurColumnsShortInGroups, BlurInBands};
