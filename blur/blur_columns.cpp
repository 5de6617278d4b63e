// The second blur pass: every column of the 16-bit plane through the tent
// of radius r, times the gain, back into the 8-bit plane.
//
// All columns are swept together, top to bottom: one step of a zone updates
// every column of one row, keeping each column's slope and tent sum in the
// caller's scratch block, so every memory access runs along a row. The
// SpanPlan says which of the lead, center and tail rows lie inside the
// plane in each zone; rows outside it are never read.
#include "blur/blur_columns_sweep.h"
#include "blur/blur_engine.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// Scratch entries are read and written bytewise-safe: the block comes from
// the host with no promise of alignment.
inline int32_t LoadSum(const unsigned char *sums, int32_t column, int32_t which) {
    int32_t value;
    std::memcpy(&value, sums + static_cast<ptrdiff_t>(column) * 8 + which * 4, sizeof value);
    return value;
}

inline void StoreSum(unsigned char *sums, int32_t column, int32_t which, int32_t value) {
    std::memcpy(sums + static_cast<ptrdiff_t>(column) * 8 + which * 4, &value, sizeof value);
}

constexpr int32_t kSlope = 0;
constexpr int32_t kTent = 1;

// One step of one column: the zone's taps into the slope, the slope into
// the tent sum. Returns the new tent sum.
template <bool kLead, bool kCenter, bool kTail>
inline int32_t StepColumn(const ColumnSweep &sweep, const ColumnRows &rows, int32_t column) {
    int32_t slope = LoadSum(sweep.sums, column, kSlope);
    if (kLead) { slope += rows.lead[column]; }
    if (kCenter) { slope -= 2 * rows.center[column]; }
    if (kTail) { slope += rows.tail[column]; }
    const int32_t tent = LoadSum(sweep.sums, column, kTent) + slope;
    StoreSum(sweep.sums, column, kSlope, slope);
    StoreSum(sweep.sums, column, kTent, tent);
    return tent;
}

template <bool kLead, bool kCenter, bool kTail, bool kWrite>
void StepRow(ColumnSweep &sweep) {
    const ColumnRows rows = ResolveColumnRows(sweep, kLead, kCenter, kTail, kWrite);
    for (int32_t column = 0; column < sweep.columns; ++column) {
        const int32_t tent = StepColumn<kLead, kCenter, kTail>(sweep, rows, column);
        if (kWrite) { rows.out[column] = ColumnOutputByte(tent, sweep.multiplier); }
    }
    AdvanceColumnCursors(sweep, kLead, kCenter, kTail, kWrite);
}

// The middle zone of a normal plan covers most rows; it takes the columns
// four at a time, then the one to three left over.
void StepRowMiddleInFours(ColumnSweep &sweep) {
    const ColumnRows rows = ResolveColumnRows(sweep, true, true, true, true);
    const int32_t grouped = sweep.columns & ~3;
    int32_t column = 0;
    for (; column < grouped; column += 4) {
        const int32_t tent0 = StepColumn<true, true, true>(sweep, rows, column);
        const int32_t tent1 = StepColumn<true, true, true>(sweep, rows, column + 1);
        const int32_t tent2 = StepColumn<true, true, true>(sweep, rows, column + 2);
        const int32_t tent3 = StepColumn<true, true, true>(sweep, rows, column + 3);
        rows.out[column] = ColumnOutputByte(tent0, sweep.multiplier);
        rows.out[column + 1] = ColumnOutputByte(tent1, sweep.multiplier);
        rows.out[column + 2] = ColumnOutputByte(tent2, sweep.multiplier);
        rows.out[column + 3] = ColumnOutputByte(tent3, sweep.multiplier);
    }
    for (; column < sweep.columns; ++column) {
        const int32_t tent = StepColumn<true, true, true>(sweep, rows, column);
        rows.out[column] = ColumnOutputByte(tent, sweep.multiplier);
    }
    AdvanceColumnCursors(sweep, true, true, true, true);
}

// A zone that neither reads nor writes: each tent sum grows by its slope
// times the count at once.
void SkipRows(ColumnSweep &sweep, int32_t count) {
    for (int32_t column = 0; column < sweep.columns; ++column) {
        const uint32_t grown = static_cast<uint32_t>(LoadSum(sweep.sums, column, kSlope)) *
                               static_cast<uint32_t>(count);
        const uint32_t tent = static_cast<uint32_t>(LoadSum(sweep.sums, column, kTent)) + grown;
        StoreSum(sweep.sums, column, kTent, static_cast<int32_t>(tent));
    }
}

}  // namespace

void BlurPass16To8(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                   int32_t wideRowBytes, int32_t destinationRowBytes, int32_t preLead,
                   int32_t preLeadCenter, int32_t outLead, int32_t outLeadCenter, int32_t outMiddle,
                   int32_t outCenterTail, int32_t outTail, int32_t scaleMultiplier, void *scratch) {
    if (lineCount <= 0) { return; }
    ColumnSweep sweep = StartColumnSweep(wide, destination, lineCount, wideRowBytes,
                                         destinationRowBytes, scaleMultiplier, scratch);
    // Priming rows -(r - 1) to -1: the lead row alone.
    for (int32_t i = 0; i < preLead; ++i) { StepRow<true, false, false, false>(sweep); }
    // Priming with lead and center (never in a plan of equal spans).
    for (int32_t i = 0; i < preLeadCenter; ++i) { StepRow<true, true, false, false>(sweep); }
    // Row 0: the lead row alone.
    for (int32_t i = 0; i < outLead; ++i) { StepRow<true, false, false, true>(sweep); }
    // Rows 1 to r: the tail row is still above the plane.
    for (int32_t i = 0; i < outLeadCenter; ++i) { StepRow<true, true, false, true>(sweep); }
    // Rows r + 1 to H - r: all three rows inside, four columns at a time.
    for (int32_t i = 0; i < outMiddle; ++i) { StepRowMiddleInFours(sweep); }
    // The last r - 1 rows: the lead row has passed the bottom.
    for (int32_t i = 0; i < outCenterTail; ++i) { StepRow<false, true, true, true>(sweep); }
    // The tail row alone (never in a plan of equal spans).
    for (int32_t i = 0; i < outTail; ++i) { StepRow<false, false, true, true>(sweep); }
}

void BlurPass16To8Short(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                        int32_t wideRowBytes, int32_t destinationRowBytes, int32_t preLead,
                        int32_t preGap, int32_t preLeadCenter, int32_t preCenter,
                        int32_t preGapLate, int32_t outLead, int32_t outLeadCenter, int32_t outGap,
                        int32_t outMiddle, int32_t outGapLate, int32_t outCenterTail,
                        int32_t outTail, int32_t scaleMultiplier, void *scratch) {
    if (lineCount <= 0) { return; }
    ColumnSweep sweep = StartColumnSweep(wide, destination, lineCount, wideRowBytes,
                                         destinationRowBytes, scaleMultiplier, scratch);
    // Priming while the lead row is inside the plane.
    for (int32_t i = 0; i < preLead; ++i) { StepRow<true, false, false, false>(sweep); }
    // Priming after the lead row has passed the bottom: nothing to read.
    SkipRows(sweep, preGap);
    // Priming with lead and center (never in a plan of equal spans).
    for (int32_t i = 0; i < preLeadCenter; ++i) { StepRow<true, true, false, false>(sweep); }
    // Priming with the center alone (never in a plan of equal spans).
    for (int32_t i = 0; i < preCenter; ++i) { StepRow<false, true, false, false>(sweep); }
    // Priming after the center has passed the bottom (never with equal spans).
    SkipRows(sweep, preGapLate);
    // Row 0 when the plane is at least r high: the lead row alone.
    for (int32_t i = 0; i < outLead; ++i) { StepRow<true, false, false, true>(sweep); }
    // Rows 1 to H - r: lead and center.
    for (int32_t i = 0; i < outLeadCenter; ++i) { StepRow<true, true, false, true>(sweep); }
    // Row 0 of a plane lower than r: no row inside.
    for (int32_t i = 0; i < outGap; ++i) { StepRow<false, false, false, true>(sweep); }
    // The lead has left and the tail not yet entered: the center alone.
    for (int32_t i = 0; i < outMiddle; ++i) { StepRow<false, true, false, true>(sweep); }
    // Both gone, tail not yet in (never in a plan of equal spans).
    for (int32_t i = 0; i < outGapLate; ++i) { StepRow<false, false, false, true>(sweep); }
    // Rows r + 1 to H - 1: center and tail.
    for (int32_t i = 0; i < outCenterTail; ++i) { StepRow<false, true, true, true>(sweep); }
    // The tail row alone (never in a plan of equal spans).
    for (int32_t i = 0; i < outTail; ++i) { StepRow<false, false, true, true>(sweep); }
}
