/*
 * The second pass with eight columns per step: the same zones, running
 * sums and rounding as the plain routine, each row step taking the columns
 * in groups of eight (thirty-two where one pack can serve four groups),
 * then the columns left over one by one.
 *
 * The running sums live in the scratch block's first 8 x line count bytes,
 * as in the plain routine, but grouped: for each group of eight columns,
 * their eight slopes and then their eight tent sums (64 bytes); the columns
 * after the last group keep the plain pairs. What the block holds is never
 * read after the pass.
 *
 * Include after a lanes header; everything has internal linkage.
 */
#ifndef INNERGLOW_BLUR_VECTOR_COLUMNS_H
#define INNERGLOW_BLUR_VECTOR_COLUMNS_H

#include "blur/blur_columns_sweep.h"
#include "blur/blur_engine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

/* One step of eight columns starting at column, returning their outputs. */
template <bool kLead, bool kCenter, bool kTail>
inline Lanes StepColumnGroup(const ColumnSweep &sweep, const ColumnRows &rows, int32_t column,
                             Lanes multiplier)
{
    unsigned char *sums = sweep.sums + static_cast<ptrdiff_t>(column) * 8;
    Lanes slope = LanesLoad(sums);
    if (kLead) {
        slope = LanesAdd(slope, LanesFromWords(rows.lead + column));
    }
    if (kCenter) {
        const Lanes center = LanesFromWords(rows.center + column);
        slope = LanesSub(LanesSub(slope, center), center);
    }
    if (kTail) {
        slope = LanesAdd(slope, LanesFromWords(rows.tail + column));
    }
    const Lanes tent = LanesAdd(LanesLoad(sums + 32), slope);
    LanesStore(sums, slope);
    LanesStore(sums + 32, tent);
    return LanesColumnOutput(tent, multiplier);
}

/* One step of a single column after the last group, on its plain pair. */
template <bool kLead, bool kCenter, bool kTail>
inline int32_t StepLoneColumn(const ColumnSweep &sweep, const ColumnRows &rows, int32_t column)
{
    unsigned char *pair = sweep.sums + static_cast<ptrdiff_t>(column) * 8;
    int32_t slope, tent;
    std::memcpy(&slope, pair, 4);
    std::memcpy(&tent, pair + 4, 4);
    if (kLead) {
        slope += rows.lead[column];
    }
    if (kCenter) {
        slope -= 2 * rows.center[column];
    }
    if (kTail) {
        slope += rows.tail[column];
    }
    tent += slope;
    std::memcpy(pair, &slope, 4);
    std::memcpy(pair + 4, &tent, 4);
    return tent;
}

inline int32_t GroupedColumns(int32_t columns) { return columns & ~7; }

template <bool kLead, bool kCenter, bool kTail, bool kWrite>
void StepRowInGroups(ColumnSweep &sweep)
{
    const ColumnRows rows = ResolveColumnRows(sweep, kLead, kCenter, kTail, kWrite);
    const Lanes multiplier = LanesBroadcast(sweep.multiplier);
    const int32_t grouped = GroupedColumns(sweep.columns);
    int32_t column = 0;
    for (; column + 32 <= grouped; column += 32) {
        const Lanes a = StepColumnGroup<kLead, kCenter, kTail>(sweep, rows, column, multiplier);
        const Lanes b = StepColumnGroup<kLead, kCenter, kTail>(sweep, rows, column + 8, multiplier);
        const Lanes c = StepColumnGroup<kLead, kCenter, kTail>(sweep, rows, column + 16, multiplier);
        const Lanes d = StepColumnGroup<kLead, kCenter, kTail>(sweep, rows, column + 24, multiplier);
        if (kWrite) {
            LanesStoreBytes32(rows.out + column, a, b, c, d);
        }
    }
    for (; column < grouped; column += 8) {
        const Lanes a = StepColumnGroup<kLead, kCenter, kTail>(sweep, rows, column, multiplier);
        if (kWrite) {
            LanesStoreBytes8(rows.out + column, a);
        }
    }
    for (; column < sweep.columns; ++column) {
        const int32_t tent = StepLoneColumn<kLead, kCenter, kTail>(sweep, rows, column);
        if (kWrite) {
            rows.out[column] = ColumnOutputByte(tent, sweep.multiplier);
        }
    }
    AdvanceColumnCursors(sweep, kLead, kCenter, kTail, kWrite);
}

/* A zone that neither reads nor writes: every tent sum grows by its slope
 * times the count. */
void SkipRowsInGroups(ColumnSweep &sweep, int32_t count)
{
    const Lanes times = LanesBroadcast(count);
    const int32_t grouped = GroupedColumns(sweep.columns);
    int32_t column = 0;
    for (; column < grouped; column += 8) {
        unsigned char *sums = sweep.sums + static_cast<ptrdiff_t>(column) * 8;
        LanesStore(sums + 32, LanesAdd(LanesLoad(sums + 32), LanesMulLow(LanesLoad(sums), times)));
    }
    for (; column < sweep.columns; ++column) {
        unsigned char *pair = sweep.sums + static_cast<ptrdiff_t>(column) * 8;
        uint32_t slope, tent;
        std::memcpy(&slope, pair, 4);
        std::memcpy(&tent, pair + 4, 4);
        tent += slope * static_cast<uint32_t>(count);
        std::memcpy(pair + 4, &tent, 4);
    }
}

void BlurColumnsInGroups(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                         int32_t wideRowBytes, int32_t destinationRowBytes, const SpanPlan &plan,
                         void *scratch)
{
    if (lineCount <= 0) {
        return;
    }
    ColumnSweep sweep = StartColumnSweep(wide, destination, lineCount, wideRowBytes,
                                         destinationRowBytes, plan.scaleMultiplier, scratch);
    /* Priming rows -(r - 1) to -1: the lead row alone. */
    for (int32_t i = 0; i < plan.preLead; ++i) {
        StepRowInGroups<true, false, false, false>(sweep);
    }
    /* Priming with lead and center (never in a plan of equal spans). */
    for (int32_t i = 0; i < plan.preLeadCenter; ++i) {
        StepRowInGroups<true, true, false, false>(sweep);
    }
    /* Row 0: the lead row alone. */
    for (int32_t i = 0; i < plan.outLead; ++i) {
        StepRowInGroups<true, false, false, true>(sweep);
    }
    /* Rows 1 to r: lead and center. */
    for (int32_t i = 0; i < plan.outLeadCenter; ++i) {
        StepRowInGroups<true, true, false, true>(sweep);
    }
    /* Rows r + 1 to H - r: all three rows. */
    for (int32_t i = 0; i < plan.outMiddle; ++i) {
        StepRowInGroups<true, true, true, true>(sweep);
    }
    /* The last r - 1 rows: center and tail. */
    for (int32_t i = 0; i < plan.outCenterTail; ++i) {
        StepRowInGroups<false, true, true, true>(sweep);
    }
    /* The tail row alone (never in a plan of equal spans). */
    for (int32_t i = 0; i < plan.outTail; ++i) {
        StepRowInGroups<false, false, true, true>(sweep);
    }
}

void BlurColumnsShortInGroups(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                              int32_t wideRowBytes, int32_t destinationRowBytes,
                              const SpanPlan &plan, void *scratch)
{
    if (lineCount <= 0) {
        return;
    }
    ColumnSweep sweep = StartColumnSweep(wide, destination, lineCount, wideRowBytes,
                                         destinationRowBytes, plan.scaleMultiplier, scratch);
    /* Priming while the lead row is inside the plane. */
    for (int32_t i = 0; i < plan.preLead; ++i) {
        StepRowInGroups<true, false, false, false>(sweep);
    }
    /* Priming after the lead row has passed the bottom: nothing to read. */
    SkipRowsInGroups(sweep, plan.preGap);
    /* Priming with lead and center (never in a plan of equal spans). */
    for (int32_t i = 0; i < plan.preLeadCenter; ++i) {
        StepRowInGroups<true, true, false, false>(sweep);
    }
    /* Priming with the center alone (never in a plan of equal spans). */
    for (int32_t i = 0; i < plan.preCenter; ++i) {
        StepRowInGroups<false, true, false, false>(sweep);
    }
    /* Priming after the center has passed the bottom (never with equal spans). */
    SkipRowsInGroups(sweep, plan.preGapLate);
    /* Row 0 when the plane is at least r high: the lead row alone. */
    for (int32_t i = 0; i < plan.outLead; ++i) {
        StepRowInGroups<true, false, false, true>(sweep);
    }
    /* Rows 1 to H - r: lead and center. */
    for (int32_t i = 0; i < plan.outLeadCenter; ++i) {
        StepRowInGroups<true, true, false, true>(sweep);
    }
    /* Row 0 of a plane lower than r: no row inside. */
    for (int32_t i = 0; i < plan.outGap; ++i) {
        StepRowInGroups<false, false, false, true>(sweep);
    }
    /* The lead has left and the tail not yet entered: the center alone. */
    for (int32_t i = 0; i < plan.outMiddle; ++i) {
        StepRowInGroups<false, true, false, true>(sweep);
    }
    /* Both gone, tail not yet in (never in a plan of equal spans). */
    for (int32_t i = 0; i < plan.outGapLate; ++i) {
        StepRowInGroups<false, false, false, true>(sweep);
    }
    /* Rows r + 1 to H - 1: center and tail. */
    for (int32_t i = 0; i < plan.outCenterTail; ++i) {
        StepRowInGroups<false, true, true, true>(sweep);
    }
    /* The tail row alone (never in a plan of equal spans). */
    for (int32_t i = 0; i < plan.outTail; ++i) {
        StepRowInGroups<false, false, true, true>(sweep);
    }
}

} // namespace

#endif
