// Both passes in bands of eight rows: the row pass blurs a band into the
// wide plane, then the column pass runs its zones as far down as the rows
// written so far allow, and so on. The wide rows are then read back while
// they are still in cache, and only the last 2r + 16 or so of them are ever
// needed at once, so the wide plane's first rows serve as a ring of that
// many rows instead of a full plane that would go out to memory and back.
//
// Each pass runs the same zones, running sums and roundings as ever; only
// the order in which the two passes take turns changes. A destination row
// is written only after the row pass has read every source row below the
// lead tap's, so the in-place blur stays exact. The caller's row stream
// fills each band just before the row pass reads it and takes each
// destination row as soon as the column pass has written it.
//
// Include after a lanes header and vector_rows.h, vector_columns.h.
#ifndef INNERGLOW_BLUR_VECTOR_BANDS_H
#define INNERGLOW_BLUR_VECTOR_BANDS_H

#include "blur/blur_columns_sweep.h"
#include "blur/blur_engine.h"
#include "blur/blur_kernels.h"

#include <cstddef>
#include <cstdint>

namespace {

// The ring holds every wide row from the column pass's tail tap (at most 2r
// rows above its lead tap) to the end of the band being written; a
// multiple of eight, so that each band lies in consecutive slots.
inline int32_t RingRows(int32_t r) { return (2 * r + 16 + 7) & ~7; }

// The banded pass for a normal column plan on a plane higher than its
// ring; false (nothing done) for any other plane, which then takes the two
// passes one after the other.
inline bool BlurInBands(const uint8_t *source, int32_t sourceRowBytes, uint16_t *wide,
                        int32_t wideRowBytes, uint8_t *destination, int32_t destinationRowBytes,
                        int32_t width, int32_t height, const SpanPlan &rowPlan,
                        const SpanPlan &columnPlan, int32_t r, void *scratch,
                        const BlurRowStream &stream) {
    const int32_t ring = RingRows(r);
    if (columnPlan.isShort || height <= ring) { return false; }
    ColumnSweep sweep = StartColumnSweep(wide, destination, width, wideRowBytes,
                                         destinationRowBytes, columnPlan.scaleMultiplier, scratch);
    sweep.ringRows = ring;
    ColumnProgress progress = StartColumnProgress(columnPlan);
    const ptrdiff_t wideStride = wideRowBytes >> 1;
    for (int32_t band = 0; band < height; band += kRowsInFlight) {
        const int32_t lines = height - band < kRowsInFlight ? height - band : kRowsInFlight;
        const uint8_t *sourceBand = source + static_cast<ptrdiff_t>(band) * sourceRowBytes;
        uint16_t *wideBand = wide + static_cast<ptrdiff_t>(band % ring) * wideStride;
        FillStreamRows(stream, band, band + lines);
        if (rowPlan.isShort) {
            PlainRowsShort(sourceBand, wideBand, lines, sourceRowBytes, wideRowBytes, rowPlan,
                           r * r, nullptr);
        } else {
            BlurRowsInGroups(sourceBand, wideBand, lines, sourceRowBytes, wideRowBytes, rowPlan,
                             r * r, nullptr);
        }
        const int32_t taken = sweep.outRow;
        AdvanceNormalColumns(sweep, columnPlan, progress, band + lines);
        TakeStreamRows(stream, taken, sweep.outRow);
    }
    return true;
}

}  // namespace

#endif
