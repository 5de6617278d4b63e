// The second pass with eight columns per step: the same zones, running
// sums and rounding as the plain routine, each row step taking the columns
// in groups of eight (thirty-two where one pack can serve four groups),
// then the columns left over one by one. Each sweep across the columns
// takes up to kRowsPerSweep consecutive steps of a zone at once, so the
// running sums make one trip through memory per that many rows.
//
// The running sums live in the scratch block's first 8 x line count bytes,
// as in the plain routine, but grouped: for each group of eight columns,
// their eight slopes and then their eight tent sums (64 bytes); the columns
// after the last group keep the plain pairs. What the block holds is never
// read after the pass.
//
// Include after a lanes header; everything has internal linkage.
#ifndef INNERGLOW_BLUR_VECTOR_COLUMNS_H
#define INNERGLOW_BLUR_VECTOR_COLUMNS_H

#include "blur/blur_columns_sweep.h"
#include "blur/blur_engine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Rows per sweep across the columns: each group's running sums are loaded
// once, carried down this many rows in registers and stored once, which
// cuts the traffic to the scratch block by as much.
constexpr int32_t kRowsPerSweep = 2;

// Groups of eight columns that share one pack of their outputs.
constexpr int32_t kGroupsPerChunk = 4;

// The rows of the step `ahead` steps after the sweep's current one.
inline ColumnRows RowsAhead(const ColumnSweep &sweep, int32_t ahead, bool lead, bool center,
                            bool tail, bool write) {
    ColumnSweep later = sweep;
    later.leadRow += lead ? ahead : 0;
    later.centerRow += center ? ahead : 0;
    later.tailRow += tail ? ahead : 0;
    later.outRow += write ? ahead : 0;
    return ResolveColumnRows(later, lead, center, tail, write);
}

// lead + tail - 2 x center of eight columns of one step.
template <bool kLead, bool kCenter, bool kTail>
inline Lanes ColumnTaps(const ColumnRows &rows, int32_t column) {
    Lanes delta = LanesZero();
    if (kLead && kTail) {
        delta = LanesAdd(LanesFromWords(rows.lead + column), LanesFromWords(rows.tail + column));
    } else if (kLead) {
        delta = LanesFromWords(rows.lead + column);
    } else if (kTail) {
        delta = LanesFromWords(rows.tail + column);
    }
    if (kCenter) {
        const Lanes center = LanesFromWords(rows.center + column);
        delta = LanesSub(delta, LanesAdd(center, center));
    }
    return delta;
}

// kGroups groups of eight columns from column on, kSteps steps down.
template <bool kLead, bool kCenter, bool kTail, bool kWrite, int32_t kSteps, int32_t kGroups>
inline void StepColumnGroups(const ColumnSweep &sweep, const ColumnRows (&rows)[kRowsPerSweep],
                             int32_t column, Lanes multiplier) {
    unsigned char *sums = sweep.sums + static_cast<ptrdiff_t>(column) * 8;
    Lanes slope[kGroups], tent[kGroups];
    for (int32_t g = 0; g < kGroups; ++g) {
        slope[g] = LanesLoad(sums + 64 * g);
        tent[g] = LanesLoad(sums + 64 * g + 32);
    }
    for (int32_t step = 0; step < kSteps; ++step) {
        Lanes out[kGroups];
        for (int32_t g = 0; g < kGroups; ++g) {
            slope[g] =
                LanesAdd(slope[g], ColumnTaps<kLead, kCenter, kTail>(rows[step], column + 8 * g));
            tent[g] = LanesAdd(tent[g], slope[g]);
            out[g] = LanesColumnOutput(tent[g], multiplier);
        }
        if (kWrite) {
            if (kGroups == 4) {
                LanesStoreBytes32(rows[step].out + column, out[0], out[1], out[2], out[3]);
            } else if (kGroups == 2) {
                LanesStoreBytes16(rows[step].out + column, out[0], out[1]);
            } else {
                LanesStoreBytes8(rows[step].out + column, out[0]);
            }
        }
    }
    for (int32_t g = 0; g < kGroups; ++g) {
        LanesStore(sums + 64 * g, slope[g]);
        LanesStore(sums + 64 * g + 32, tent[g]);
    }
}

// A single column after the last group, kSteps steps down, on its plain
// pair of sums.
template <bool kLead, bool kCenter, bool kTail, bool kWrite, int32_t kSteps>
inline void StepLoneColumn(const ColumnSweep &sweep, const ColumnRows (&rows)[kRowsPerSweep],
                           int32_t column) {
    unsigned char *pair = sweep.sums + static_cast<ptrdiff_t>(column) * 8;
    int32_t slope, tent;
    std::memcpy(&slope, pair, 4);
    std::memcpy(&tent, pair + 4, 4);
    for (int32_t step = 0; step < kSteps; ++step) {
        if (kLead) { slope += rows[step].lead[column]; }
        if (kCenter) { slope -= 2 * rows[step].center[column]; }
        if (kTail) { slope += rows[step].tail[column]; }
        tent += slope;
        if (kWrite) { rows[step].out[column] = ColumnOutputByte(tent, sweep.multiplier); }
    }
    std::memcpy(pair, &slope, 4);
    std::memcpy(pair + 4, &tent, 4);
}

inline int32_t GroupedColumns(int32_t columns) { return columns & ~7; }

// kSteps steps of one zone across every column.
template <bool kLead, bool kCenter, bool kTail, bool kWrite, int32_t kSteps>
void StepRowsInGroups(ColumnSweep &sweep) {
    ColumnRows rows[kRowsPerSweep];
    for (int32_t step = 0; step < kSteps; ++step) {
        rows[step] = RowsAhead(sweep, step, kLead, kCenter, kTail, kWrite);
    }
    const Lanes multiplier = LanesBroadcast(sweep.multiplier);
    const int32_t grouped = GroupedColumns(sweep.columns);
    int32_t column = 0;
    for (; column + 8 * kGroupsPerChunk <= grouped; column += 8 * kGroupsPerChunk) {
        StepColumnGroups<kLead, kCenter, kTail, kWrite, kSteps, kGroupsPerChunk>(
            sweep, rows, column, multiplier);
    }
    for (; column < grouped; column += 8) {
        StepColumnGroups<kLead, kCenter, kTail, kWrite, kSteps, 1>(sweep, rows, column, multiplier);
    }
    for (; column < sweep.columns; ++column) {
        StepLoneColumn<kLead, kCenter, kTail, kWrite, kSteps>(sweep, rows, column);
    }
    for (int32_t step = 0; step < kSteps; ++step) {
        AdvanceColumnCursors(sweep, kLead, kCenter, kTail, kWrite);
    }
}

// One zone: as many sweeps of kRowsPerSweep steps as fit, then single
// steps.
template <bool kLead, bool kCenter, bool kTail, bool kWrite>
void RunColumnZone(ColumnSweep &sweep, int32_t count) {
    for (; count >= kRowsPerSweep; count -= kRowsPerSweep) {
        StepRowsInGroups<kLead, kCenter, kTail, kWrite, kRowsPerSweep>(sweep);
    }
    for (; count > 0; --count) { StepRowsInGroups<kLead, kCenter, kTail, kWrite, 1>(sweep); }
}

// A zone that neither reads nor writes: every tent sum grows by its slope
// times the count.
void SkipRowsInGroups(ColumnSweep &sweep, int32_t count) {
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

// A normal-plan column pass that can stop where the wide rows written so
// far end and resume later: the zone it is in and the steps left in it.
struct ColumnProgress {
    int32_t zone;  // 0 preLead ... 6 outTail, 7 done
    int32_t left;
};

inline int32_t NormalZoneCount(const SpanPlan &plan, int32_t zone) {
    switch (zone) {
        case 0: return plan.preLead;
        case 1: return plan.preLeadCenter;
        case 2: return plan.outLead;
        case 3: return plan.outLeadCenter;
        case 4: return plan.outMiddle;
        case 5: return plan.outCenterTail;
        case 6: return plan.outTail;
        default: return 0;
    }
}

inline ColumnProgress StartColumnProgress(const SpanPlan &plan) {
    return ColumnProgress{0, NormalZoneCount(plan, 0)};
}

// Runs as many of the zone's remaining steps as the rows below readyRows
// allow (the lowest tap that the zone reads is the furthest down); true when
// the zone is finished.
template <bool kLead, bool kCenter, bool kTail, bool kWrite>
bool RunColumnZoneUpTo(ColumnSweep &sweep, int32_t &left, int32_t readyRows) {
    const int32_t furthest = kLead ? sweep.leadRow : (kCenter ? sweep.centerRow : sweep.tailRow);
    int32_t steps = left;
    if (readyRows - furthest < steps) {
        steps = readyRows - furthest > 0 ? readyRows - furthest : 0;
    }
    RunColumnZone<kLead, kCenter, kTail, kWrite>(sweep, steps);
    left -= steps;
    return left <= 0;
}

// The zones of a normal plan, in the plain routine's order, as far as the
// wide rows below readyRows go.
inline void AdvanceNormalColumns(ColumnSweep &sweep, const SpanPlan &plan, ColumnProgress &progress,
                                 int32_t readyRows) {
    for (;;) {
        bool finished = true;
        switch (progress.zone) {
            case 0:  // Priming rows -(r - 1) to -1: the lead row alone.
                finished =
                    RunColumnZoneUpTo<true, false, false, false>(sweep, progress.left, readyRows);
                break;
            case 1:  // Priming with lead and center (never in a plan of equal spans).
                finished =
                    RunColumnZoneUpTo<true, true, false, false>(sweep, progress.left, readyRows);
                break;
            case 2:  // Row 0: the lead row alone.
                finished =
                    RunColumnZoneUpTo<true, false, false, true>(sweep, progress.left, readyRows);
                break;
            case 3:  // Rows 1 to r: lead and center.
                finished =
                    RunColumnZoneUpTo<true, true, false, true>(sweep, progress.left, readyRows);
                break;
            case 4:  // Rows r + 1 to H - r: all three rows.
                finished =
                    RunColumnZoneUpTo<true, true, true, true>(sweep, progress.left, readyRows);
                break;
            case 5:  // The last r - 1 rows: center and tail.
                finished =
                    RunColumnZoneUpTo<false, true, true, true>(sweep, progress.left, readyRows);
                break;
            case 6:  // The tail row alone (never in a plan of equal spans).
                finished =
                    RunColumnZoneUpTo<false, false, true, true>(sweep, progress.left, readyRows);
                break;
            default: return;
        }
        if (!finished) { return; }
        ++progress.zone;
        progress.left = NormalZoneCount(plan, progress.zone);
    }
}

void BlurColumnsInGroups(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                         int32_t wideRowBytes, int32_t destinationRowBytes, const SpanPlan &plan,
                         void *scratch) {
    if (lineCount <= 0) { return; }
    ColumnSweep sweep = StartColumnSweep(wide, destination, lineCount, wideRowBytes,
                                         destinationRowBytes, plan.scaleMultiplier, scratch);
    ColumnProgress progress = StartColumnProgress(plan);
    AdvanceNormalColumns(sweep, plan, progress, plan.sourceLength);
}

void BlurColumnsShortInGroups(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                              int32_t wideRowBytes, int32_t destinationRowBytes,
                              const SpanPlan &plan, void *scratch) {
    if (lineCount <= 0) { return; }
    ColumnSweep sweep = StartColumnSweep(wide, destination, lineCount, wideRowBytes,
                                         destinationRowBytes, plan.scaleMultiplier, scratch);
    // Priming while the lead row is inside the plane.
    RunColumnZone<true, false, false, false>(sweep, plan.preLead);
    // Priming after the lead row has passed the bottom: nothing to read.
    SkipRowsInGroups(sweep, plan.preGap);
    // Priming with lead and center (never in a plan of equal spans).
    RunColumnZone<true, true, false, false>(sweep, plan.preLeadCenter);
    // Priming with the center alone (never in a plan of equal spans).
    RunColumnZone<false, true, false, false>(sweep, plan.preCenter);
    // Priming after the center has passed the bottom (never with equal spans).
    SkipRowsInGroups(sweep, plan.preGapLate);
    // Row 0 when the plane is at least r high: the lead row alone.
    RunColumnZone<true, false, false, true>(sweep, plan.outLead);
    // Rows 1 to H - r: lead and center.
    RunColumnZone<true, true, false, true>(sweep, plan.outLeadCenter);
    // Row 0 of a plane lower than r: no row inside.
    RunColumnZone<false, false, false, true>(sweep, plan.outGap);
    // The lead has left and the tail not yet entered: the center alone.
    RunColumnZone<false, true, false, true>(sweep, plan.outMiddle);
    // Both gone, tail not yet in (never in a plan of equal spans).
    RunColumnZone<false, false, false, true>(sweep, plan.outGapLate);
    // Rows r + 1 to H - 1: center and tail.
    RunColumnZone<false, true, true, true>(sweep, plan.outCenterTail);
    // The tail row alone (never in a plan of equal spans).
    RunColumnZone<false, false, true, true>(sweep, plan.outTail);
}

}  // namespace

#endif
