// A table of the pass routines of one instruction-set variant, as the
// driver calls them: with the plan whose counts they read.
#ifndef INNERGLOW_BLUR_BLUR_KERNELS_H
#define INNERGLOW_BLUR_BLUR_KERNELS_H

#include "blur/blur_engine.h"
#include "blur/blur_variants.h"

#include <cstdint>

typedef void (*RowPassRoutine)(const uint8_t *source, uint16_t *wide, int32_t lineCount,
                               int32_t sourceRowBytes, int32_t wideRowBytes, const SpanPlan &plan,
                               int32_t divisor, void *scratch);

typedef void (*ColumnPassRoutine)(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                                  int32_t wideRowBytes, int32_t destinationRowBytes,
                                  const SpanPlan &plan, void *scratch);

// Both passes in bands, where the variant can; returns false, having done
// nothing, for a plane that it leaves to the passes one after the other.
typedef bool (*BandedBlurRoutine)(const uint8_t *source, int32_t sourceRowBytes, uint16_t *wide,
                                  int32_t wideRowBytes, uint8_t *destination,
                                  int32_t destinationRowBytes, int32_t width, int32_t height,
                                  const SpanPlan &rowPlan, const SpanPlan &columnPlan, int32_t r,
                                  void *scratch, const BlurRowStream &stream);

struct BlurKernels {
    RowPassRoutine rows;
    RowPassRoutine rowsShort;
    ColumnPassRoutine columns;
    ColumnPassRoutine columnsShort;
    BandedBlurRoutine banded;  // null: always the passes one after the other
};

// The plain routines, in every build.
extern const BlurKernels kPlainBlurKernels;

// The plain short row pass. The vector variants use it too: a line of at most
// 2r samples is too short to gain from several lines in flight.
void PlainRowsShort(const uint8_t *source, uint16_t *wide, int32_t lineCount,
                    int32_t sourceRowBytes, int32_t wideRowBytes, const SpanPlan &plan,
                    int32_t divisor, void *scratch);

#if defined(INNERGLOW_BLUR_X86_VARIANTS)
// x86-64 only: the baseline vector kernels and the AVX2 ones.
extern const BlurKernels kSse2BlurKernels;
extern const BlurKernels kAvx2BlurKernels;
#endif

// The stream's hooks, where the caller gave them.
inline void FillStreamRows(const BlurRowStream &stream, int32_t first, int32_t end) {
    if (stream.fillRows != nullptr && first < end) { stream.fillRows(stream.context, first, end); }
}

inline void TakeStreamRows(const BlurRowStream &stream, int32_t first, int32_t end) {
    if (stream.takeRows != nullptr && first < end) { stream.takeRows(stream.context, first, end); }
}

// The kernels of an available variant, or the plain ones.
const BlurKernels &BlurKernelsFor(BlurVariant variant);

#endif
