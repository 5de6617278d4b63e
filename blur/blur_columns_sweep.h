// The state of one second-pass sweep: the row cursors of the three taps
// and of the output, and what every step needs to turn a column's tent sum
// into a byte. Shared by the plain and the vector column passes; every
// function has internal linkage so that each instruction set gets its own
// copy.
#ifndef INNERGLOW_BLUR_BLUR_COLUMNS_SWEEP_H
#define INNERGLOW_BLUR_BLUR_COLUMNS_SWEEP_H

#include <cstddef>
#include <cstdint>
#include <cstring>

struct ColumnSweep {
    const uint16_t *wide;
    uint8_t *destination;
    ptrdiff_t wideStride;         // samples between wide rows
    ptrdiff_t destinationStride;  // bytes between destination rows
    int32_t leadRow, centerRow, tailRow, outRow;
    // When nonzero, wide row i is kept in slot i % ringRows: the banded
    // vector driver reuses a few rows of the wide plane as a ring.
    int32_t ringRows;
    int32_t columns;
    int32_t multiplier;
    unsigned char *sums;  // per column: slope, then tent sum
};

// The rows that one step reads and writes. A step resolves only the rows
// of the taps it reads, so no pointer is ever formed past the planes.
struct ColumnRows {
    const uint16_t *lead;
    const uint16_t *center;
    const uint16_t *tail;
    uint8_t *out;
};

static inline const uint16_t *WideRow(const ColumnSweep &sweep, int32_t row) {
    const int32_t slot = sweep.ringRows != 0 ? row % sweep.ringRows : row;
    return sweep.wide + slot * sweep.wideStride;
}

static inline ColumnRows ResolveColumnRows(const ColumnSweep &sweep, bool lead, bool center,
                                           bool tail, bool write) {
    ColumnRows rows = {nullptr, nullptr, nullptr, nullptr};
    if (lead) { rows.lead = WideRow(sweep, sweep.leadRow); }
    if (center) { rows.center = WideRow(sweep, sweep.centerRow); }
    if (tail) { rows.tail = WideRow(sweep, sweep.tailRow); }
    if (write) { rows.out = sweep.destination + sweep.outRow * sweep.destinationStride; }
    return rows;
}

// Every running sum starts at 0; exactly columns x 8 bytes of scratch are
// cleared, nothing beyond.
static inline ColumnSweep StartColumnSweep(const uint16_t *wide, uint8_t *destination,
                                           int32_t columns, int32_t wideRowBytes,
                                           int32_t destinationRowBytes, int32_t multiplier,
                                           void *scratch) {
    ColumnSweep sweep;
    sweep.wide = wide;
    sweep.destination = destination;
    sweep.wideStride = wideRowBytes >> 1;
    sweep.destinationStride = destinationRowBytes;
    sweep.leadRow = 0;
    sweep.centerRow = 0;
    sweep.tailRow = 0;
    sweep.outRow = 0;
    sweep.ringRows = 0;
    sweep.columns = columns;
    sweep.multiplier = multiplier;
    sweep.sums = static_cast<unsigned char *>(scratch);
    std::memset(scratch, 0, static_cast<size_t>(columns) * 8);
    return sweep;
}

// After a step, the cursors of the taps the zone read move down one row,
// and the output cursor too when the zone wrote.
static inline void AdvanceColumnCursors(ColumnSweep &sweep, bool lead, bool center, bool tail,
                                        bool write) {
    sweep.leadRow += lead ? 1 : 0;
    sweep.centerRow += center ? 1 : 0;
    sweep.tailRow += tail ? 1 : 0;
    sweep.outRow += write ? 1 : 0;
}

// ((T >> 8) x M + 2^19) >> 20, limited to 255. The product is formed
// modulo 2^32: it stays below 2^31 for every gain up to 7.0, and an out of
// range multiplier cannot make it undefined.
static inline uint8_t ColumnOutputByte(int32_t tent, int32_t multiplier) {
    const uint32_t product = static_cast<uint32_t>(tent >> 8) * static_cast<uint32_t>(multiplier);
    const int32_t value = static_cast<int32_t>(product + 524288u) >> 20;
    return static_cast<uint8_t>(value < 255 ? value : 255);
}

#endif
