/*
 * The first pass with eight rows in flight: the same zones, running sums
 * and exact quotients as the plain routine, but every step advances eight
 * lines at once, one per 32-bit lane, which breaks the running sums'
 * dependency along a single line.
 *
 * A group's eight rows are first transposed into the scratch block (8 bytes
 * per position, the first 8 x L bytes that the column pass clears later),
 * so that each tap is one 8-byte load. Quotients are staged eight positions
 * at a time and transposed back into the eight wide rows.
 *
 * Include after a lanes header (lanes_sse2.h or lanes_avx2.h); everything
 * has internal linkage.
 */
#ifndef INNERGLOW_BLUR_VECTOR_ROWS_H
#define INNERGLOW_BLUR_VECTOR_ROWS_H

#include "blur/blur_engine.h"
#include "blur/blur_rows_line.h"

#include <cstddef>
#include <cstdint>

namespace {

constexpr int32_t kRowsInFlight = 8;

/* The sweep of one group of eight lines. */
struct RowGroupSweep {
    Lanes slope;
    Lanes tent;
    const uint8_t *lead; /* into the transposed block, 8 bytes per position */
    const uint8_t *center;
    const uint8_t *tail;
    uint16_t *rows[kRowsInFlight]; /* the group's wide rows */
    int32_t written;               /* positions already stored to the rows */
    int32_t staged;                /* quotients waiting in stage */
    Lanes stage[8];
};

/* The eight source rows into the position-major block, tile by tile, the
 * positions after the last whole tile one byte at a time. */
inline void TransposeGroupIn(const uint8_t *const sourceRows[kRowsInFlight], int32_t length,
                             uint8_t *columns)
{
    int32_t x = 0;
    for (; x + kTransposeTile <= length; x += kTransposeTile) {
        TransposeRowsIn(sourceRows, x, columns);
    }
    for (; x < length; ++x) {
        for (int32_t k = 0; k < kRowsInFlight; ++k) {
            columns[static_cast<ptrdiff_t>(x) * 8 + k] = sourceRows[k][x];
        }
    }
}

inline void FlushStage(RowGroupSweep &sweep)
{
    if (sweep.staged == 8) {
        TransposeOutputsOut(sweep.stage, sweep.rows, sweep.written);
    } else {
        for (int32_t p = 0; p < sweep.staged; ++p) {
            for (int32_t k = 0; k < kRowsInFlight; ++k) {
                sweep.rows[k][sweep.written + p] =
                    static_cast<uint16_t>(LanesElement(sweep.stage[p], k));
            }
        }
    }
    sweep.written += sweep.staged;
    sweep.staged = 0;
}

/* One step of eight lines: the zone's taps into the slope, the slope into
 * the tent sum, and in a writing zone the quotient into the stage. */
template <bool kLead, bool kCenter, bool kTail, bool kWrite>
inline void StepRowGroup(RowGroupSweep &sweep, const LanesDivider &divider)
{
    Lanes slope = sweep.slope;
    if (kLead) {
        slope = LanesAdd(slope, LanesFromBytes(sweep.lead));
        sweep.lead += 8;
    }
    if (kCenter) {
        const Lanes center = LanesFromBytes(sweep.center);
        slope = LanesSub(LanesSub(slope, center), center);
        sweep.center += 8;
    }
    if (kTail) {
        slope = LanesAdd(slope, LanesFromBytes(sweep.tail));
        sweep.tail += 8;
    }
    sweep.slope = slope;
    sweep.tent = LanesAdd(sweep.tent, slope);
    if (kWrite) {
        sweep.stage[sweep.staged] = LanesDivide(sweep.tent, divider);
        if (++sweep.staged == 8) {
            FlushStage(sweep);
        }
    }
}

/* One group through the zones of a normal plan, in the plain routine's
 * order. */
inline void BlurRowGroup(const uint8_t *const sourceRows[kRowsInFlight],
                         uint16_t *const wideRows[kRowsInFlight], const SpanPlan &zones,
                         const LanesDivider &divider, uint8_t *columns)
{
    TransposeGroupIn(sourceRows, zones.sourceLength, columns);
    RowGroupSweep sweep;
    sweep.slope = LanesZero();
    sweep.tent = LanesZero();
    sweep.lead = sweep.center = sweep.tail = columns;
    for (int32_t k = 0; k < kRowsInFlight; ++k) {
        sweep.rows[k] = wideRows[k];
    }
    sweep.written = 0;
    sweep.staged = 0;

    /* Priming up to position -1: the lead tap alone. */
    for (int32_t i = 0; i < zones.preLead; ++i) {
        StepRowGroup<true, false, false, false>(sweep, divider);
    }
    /* Priming with lead and center (never in a plan of equal spans). */
    for (int32_t i = 0; i < zones.preLeadCenter; ++i) {
        StepRowGroup<true, true, false, false>(sweep, divider);
    }
    /* Position 0: the lead alone. */
    for (int32_t i = 0; i < zones.outLead; ++i) {
        StepRowGroup<true, false, false, true>(sweep, divider);
    }
    /* Positions 1 to r: lead and center. */
    for (int32_t i = 0; i < zones.outLeadCenter; ++i) {
        StepRowGroup<true, true, false, true>(sweep, divider);
    }
    /* Positions r + 1 to L - r: all three taps. */
    for (int32_t i = 0; i < zones.outMiddle; ++i) {
        StepRowGroup<true, true, true, true>(sweep, divider);
    }
    /* The last r - 1 positions: center and tail. */
    for (int32_t i = 0; i < zones.outCenterTail; ++i) {
        StepRowGroup<false, true, true, true>(sweep, divider);
    }
    /* The tail alone (never in a plan of equal spans). */
    for (int32_t i = 0; i < zones.outTail; ++i) {
        StepRowGroup<false, false, true, true>(sweep, divider);
    }
    FlushStage(sweep);
}

/* The normal-plan row pass: groups of eight lines, then the plain routine
 * for the one to seven lines left. zones.sourceLength must be the line
 * length, and scratch must hold 8 bytes per position. */
inline void BlurRowsInGroups(const uint8_t *source, uint16_t *wide, int32_t lineCount,
                             int32_t sourceRowBytes, int32_t wideRowBytes, const SpanPlan &zones,
                             int32_t divisor, void *scratch)
{
    const LanesDivider divider = MakeLanesDivider(divisor);
    uint8_t *columns = static_cast<uint8_t *>(scratch);
    const ptrdiff_t wideStride = wideRowBytes >> 1;
    int32_t line = 0;
    for (; line + kRowsInFlight <= lineCount; line += kRowsInFlight) {
        const uint8_t *sourceRows[kRowsInFlight];
        uint16_t *wideRows[kRowsInFlight];
        for (int32_t k = 0; k < kRowsInFlight; ++k) {
            sourceRows[k] = source + static_cast<ptrdiff_t>(line + k) * sourceRowBytes;
            wideRows[k] = wide + static_cast<ptrdiff_t>(line + k) * wideStride;
        }
        BlurRowGroup(sourceRows, wideRows, zones, divider, columns);
    }
    BlurRowsPlain(source, wide, line, lineCount, sourceRowBytes, wideRowBytes, zones, divisor);
}

} // namespace

#endif
