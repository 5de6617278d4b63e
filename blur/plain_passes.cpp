// The plain passes, one sample per step.
//
// Both passes carry the tent with two running sums: the slope takes the
// lead tap, minus twice the center tap, plus the tail tap, and the tent sum
// takes the slope. Each pass walks the zone table of its plan (span_plan.h):
// every zone is one plain loop that reads exactly the zone's taps, so no
// sample position is compared with the ends of its line and the cost of a
// sample does not depend on r.
//
// The first pass sweeps one line of the 8-bit plane at a time into the
// 16-bit plane, as floor(256 x T / r^2). The second sweeps all columns of
// the 16-bit plane at once, top to bottom: one step of a zone updates every
// column of one row, keeping each column's slope and tent sum in the
// caller's scratch block, so every memory access runs along a row.
#include "blur/plain_passes.h"
#include "blur/row_divider.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The first pass's results on the wide plane's 8.8 scale. T never exceeds
// 255 x r^2 for 8-bit input, so the limit only guards nonsensical plans.
constexpr int32_t kWideMaximum = 65280;

// One line's sweep: the running sums and the four cursors.
struct LineSweep {
    int32_t slope;
    int32_t tent;
    const uint8_t *lead;
    const uint8_t *center;
    const uint8_t *tail;
    uint16_t *out;
};

// The slope is constant across a zone that reads no tap, so its steps
// collapse into one multiply-add (formed modulo 2^32, which only a
// nonsensical count could reach).
inline int32_t GrowTent(int32_t tent, int32_t slope, int32_t count) {
    const uint32_t grown = static_cast<uint32_t>(slope) * static_cast<uint32_t>(count);
    return static_cast<int32_t>(static_cast<uint32_t>(tent) + grown);
}

inline void StoreQuotient(LineSweep &sweep, RowDivider divider) {
    const int32_t scaled = static_cast<int32_t>(static_cast<uint32_t>(sweep.tent) << 8);
    const int32_t quotient = DivideByRowDivider(scaled, divider);
    *sweep.out++ = static_cast<uint16_t>(quotient < kWideMaximum ? quotient : kWideMaximum);
}

// One zone of one line: count steps that read the zone's taps.
template <typename Z>
inline void RunLineZone(LineSweep &sweep, int32_t count, RowDivider divider) {
    if constexpr (Z::kStepless) {
        sweep.tent = GrowTent(sweep.tent, sweep.slope, count);
    } else {
        for (int32_t i = 0; i < count; ++i) {
            if constexpr (Z::kLead) { sweep.slope += *sweep.lead++; }
            if constexpr (Z::kCenter) { sweep.slope -= 2 * *sweep.center++; }
            if constexpr (Z::kTail) { sweep.slope += *sweep.tail++; }
            sweep.tent += sweep.slope;
            if constexpr (Z::kWrites) { StoreQuotient(sweep, divider); }
        }
    }
}

// All lines of the first pass through the zones of one table.
template <typename Zones>
void RunRowPass(const uint8_t *source, uint16_t *destination, int32_t lineCount,
                int32_t sourceRowBytes, int32_t destinationRowBytes, const SpanPlan &plan,
                int32_t divisor) {
    const RowDivider divider = MakeRowDivider(divisor);
    for (int32_t line = 0; line < lineCount; ++line) {
        const uint8_t *sourceLine = source + static_cast<ptrdiff_t>(line) * sourceRowBytes;
        uint16_t *wideLine =
            destination + static_cast<ptrdiff_t>(line) * (destinationRowBytes >> 1);
        LineSweep sweep = {0, 0, sourceLine, sourceLine, sourceLine, wideLine};
        ForEachZone(Zones{}, [&](auto zone) {
            using Z = decltype(zone);
            RunLineZone<Z>(sweep, plan.*Z::kCount, divider);
        });
    }
}

// The state of one second-pass sweep: the row cursors of the three taps and
// of the output, and each column's pair of running sums.
struct ColumnSweep {
    const uint16_t *wide;
    uint8_t *destination;
    ptrdiff_t wideStride;         // samples between wide rows
    ptrdiff_t destinationStride;  // bytes between destination rows
    int32_t leadRow, centerRow, tailRow, outRow;
    int32_t columns;
    int32_t multiplier;
    unsigned char *sums;  // per column: slope, then tent sum
};

// The rows that one step reads and writes. A step forms only the rows of
// the taps it reads, so no pointer is ever formed past the planes.
struct ColumnRows {
    const uint16_t *lead;
    const uint16_t *center;
    const uint16_t *tail;
    uint8_t *out;
};

template <typename Z>
inline ColumnRows RowsOfStep(const ColumnSweep &sweep) {
    ColumnRows rows = {nullptr, nullptr, nullptr, nullptr};
    if constexpr (Z::kLead) { rows.lead = sweep.wide + sweep.leadRow * sweep.wideStride; }
    if constexpr (Z::kCenter) { rows.center = sweep.wide + sweep.centerRow * sweep.wideStride; }
    if constexpr (Z::kTail) { rows.tail = sweep.wide + sweep.tailRow * sweep.wideStride; }
    if constexpr (Z::kWrites) {
        rows.out = sweep.destination + sweep.outRow * sweep.destinationStride;
    }
    return rows;
}

// After a step the cursors of the taps the zone read move down one row,
// and the output cursor too when the zone wrote.
template <typename Z>
inline void AdvanceRows(ColumnSweep &sweep) {
    sweep.leadRow += Z::kLead ? 1 : 0;
    sweep.centerRow += Z::kCenter ? 1 : 0;
    sweep.tailRow += Z::kTail ? 1 : 0;
    sweep.outRow += Z::kWrites ? 1 : 0;
}

// Scratch entries are read and written bytewise-safe: the block comes from
// the host with no promise of alignment.
constexpr int32_t kSlope = 0;
constexpr int32_t kTent = 1;

inline int32_t LoadSum(const unsigned char *sums, int32_t column, int32_t which) {
    int32_t value;
    std::memcpy(&value, sums + static_cast<ptrdiff_t>(column) * 8 + which * 4, sizeof value);
    return value;
}

inline void StoreSum(unsigned char *sums, int32_t column, int32_t which, int32_t value) {
    std::memcpy(sums + static_cast<ptrdiff_t>(column) * 8 + which * 4, &value, sizeof value);
}

// ((T >> 8) x M + 2^19) >> 20, limited to 255. The product is formed modulo
// 2^32: it stays below 2^31 for every gain up to 7.0, and an out of range
// multiplier cannot make it undefined.
inline uint8_t ColumnOutputByte(int32_t tent, int32_t multiplier) {
    const uint32_t product = static_cast<uint32_t>(tent >> 8) * static_cast<uint32_t>(multiplier);
    const int32_t value = static_cast<int32_t>(product + 524288u) >> 20;
    return static_cast<uint8_t>(value < 255 ? value : 255);
}

// One step of one column: the zone's taps into the slope, the slope into
// the tent sum. Returns the new tent sum.
template <typename Z>
inline int32_t StepColumn(const ColumnSweep &sweep, const ColumnRows &rows, int32_t column) {
    int32_t slope = LoadSum(sweep.sums, column, kSlope);
    if constexpr (Z::kLead) { slope += rows.lead[column]; }
    if constexpr (Z::kCenter) { slope -= 2 * rows.center[column]; }
    if constexpr (Z::kTail) { slope += rows.tail[column]; }
    const int32_t tent = LoadSum(sweep.sums, column, kTent) + slope;
    StoreSum(sweep.sums, column, kSlope, slope);
    StoreSum(sweep.sums, column, kTent, tent);
    return tent;
}

template <typename Z>
void StepRow(ColumnSweep &sweep) {
    const ColumnRows rows = RowsOfStep<Z>(sweep);
    for (int32_t column = 0; column < sweep.columns; ++column) {
        const int32_t tent = StepColumn<Z>(sweep, rows, column);
        if constexpr (Z::kWrites) { rows.out[column] = ColumnOutputByte(tent, sweep.multiplier); }
    }
    AdvanceRows<Z>(sweep);
}

// The zone that reads all three taps (the middle of a normal plan) covers
// most rows; it takes the columns four at a time, then the one to three
// left over.
template <typename Z>
void StepRowInFours(ColumnSweep &sweep) {
    const ColumnRows rows = RowsOfStep<Z>(sweep);
    const int32_t grouped = sweep.columns & ~3;
    int32_t column = 0;
    for (; column < grouped; column += 4) {
        const int32_t tent0 = StepColumn<Z>(sweep, rows, column);
        const int32_t tent1 = StepColumn<Z>(sweep, rows, column + 1);
        const int32_t tent2 = StepColumn<Z>(sweep, rows, column + 2);
        const int32_t tent3 = StepColumn<Z>(sweep, rows, column + 3);
        rows.out[column] = ColumnOutputByte(tent0, sweep.multiplier);
        rows.out[column + 1] = ColumnOutputByte(tent1, sweep.multiplier);
        rows.out[column + 2] = ColumnOutputByte(tent2, sweep.multiplier);
        rows.out[column + 3] = ColumnOutputByte(tent3, sweep.multiplier);
    }
    for (; column < sweep.columns; ++column) {
        const int32_t tent = StepColumn<Z>(sweep, rows, column);
        rows.out[column] = ColumnOutputByte(tent, sweep.multiplier);
    }
    AdvanceRows<Z>(sweep);
}

// A zone that neither reads nor writes: each tent sum grows by its slope
// times the count at once.
void SkipRows(ColumnSweep &sweep, int32_t count) {
    for (int32_t column = 0; column < sweep.columns; ++column) {
        const int32_t tent = LoadSum(sweep.sums, column, kTent);
        StoreSum(sweep.sums, column, kTent,
                 GrowTent(tent, LoadSum(sweep.sums, column, kSlope), count));
    }
}

template <typename Z>
void RunColumnZone(ColumnSweep &sweep, int32_t count) {
    if constexpr (Z::kStepless) {
        SkipRows(sweep, count);
    } else if constexpr (Z::kLead && Z::kCenter && Z::kTail) {
        for (int32_t i = 0; i < count; ++i) { StepRowInFours<Z>(sweep); }
    } else {
        for (int32_t i = 0; i < count; ++i) { StepRow<Z>(sweep); }
    }
}

// The second pass through the zones of one table. Every running sum starts
// at 0; exactly lineCount x 8 bytes of scratch are cleared, nothing beyond.
template <typename Zones>
void RunColumnPass(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                   int32_t wideRowBytes, int32_t destinationRowBytes, const SpanPlan &plan,
                   void *scratch) {
    if (lineCount <= 0) { return; }
    std::memset(scratch, 0, static_cast<size_t>(lineCount) * 8);
    ColumnSweep sweep = {wide,
                         destination,
                         wideRowBytes >> 1,
                         destinationRowBytes,
                         0,
                         0,
                         0,
                         0,
                         lineCount,
                         plan.scaleMultiplier,
                         static_cast<unsigned char *>(scratch)};
    ForEachZone(Zones{}, [&](auto zone) {
        using Z = decltype(zone);
        RunColumnZone<Z>(sweep, plan.*Z::kCount);
    });
}

}  // namespace

void BlurPass8To16(const uint8_t *source, uint16_t *destination, int32_t lineCount,
                   int32_t sourceRowBytes, int32_t destinationRowBytes, const SpanPlan &plan,
                   int32_t divisor) {
    RunRowPass<NormalPlanZones>(source, destination, lineCount, sourceRowBytes, destinationRowBytes,
                                plan, divisor);
}

void BlurPass8To16Short(const uint8_t *source, uint16_t *destination, int32_t lineCount,
                        int32_t sourceRowBytes, int32_t destinationRowBytes, const SpanPlan &plan,
                        int32_t divisor) {
    RunRowPass<ShortPlanZones>(source, destination, lineCount, sourceRowBytes, destinationRowBytes,
                               plan, divisor);
}

void BlurPass16To8(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                   int32_t wideRowBytes, int32_t destinationRowBytes, const SpanPlan &plan,
                   void *scratch) {
    RunColumnPass<NormalPlanZones>(wide, destination, lineCount, wideRowBytes, destinationRowBytes,
                                   plan, scratch);
}

void BlurPass16To8Short(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                        int32_t wideRowBytes, int32_t destinationRowBytes, const SpanPlan &plan,
                        void *scratch) {
    RunColumnPass<ShortPlanZones>(wide, destination, lineCount, wideRowBytes, destinationRowBytes,
                                  plan, scratch);
}

const BlurPassTable kPlainPasses = {BlurPass8To16, BlurPass8To16Short, BlurPass16To8,
                                    BlurPass16To8Short, nullptr};
