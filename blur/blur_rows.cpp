// The first blur pass: each row of the 8-bit plane through the tent of
// radius r into the 16-bit plane, as floor(256 x T / r^2).
//
// Two running sums carry the tent along the line: the slope takes the lead
// tap, minus twice the center tap, plus the tail tap, and the tent sum takes
// the slope. The SpanPlan says which taps lie inside the line in each zone,
// so every zone is one plain loop with no bounds test, and the cost of a
// sample does not depend on r.
#include "blur/blur_engine.h"
#include "blur/blur_rows_line.h"
#include "blur/row_divider.h"

#include <cstddef>
#include <cstdint>

namespace {

// 256 x T / r^2 on the wide plane's 8.8 scale. T never exceeds 255 x r^2
// for 8-bit input, so the limit only guards nonsensical plans.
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

LineSweep StartSweep(const uint8_t *source, uint16_t *destination) {
    return LineSweep{0, 0, source, source, source, destination};
}

inline void TakeLead(LineSweep &sweep) { sweep.slope += *sweep.lead++; }
inline void TakeCenter(LineSweep &sweep) { sweep.slope -= 2 * *sweep.center++; }
inline void TakeTail(LineSweep &sweep) { sweep.slope += *sweep.tail++; }
inline void Advance(LineSweep &sweep) { sweep.tent += sweep.slope; }

// The slope is constant across a zone that reads no tap, so its steps
// collapse into one multiply-add (formed modulo 2^32, which only a
// nonsensical count could reach).
inline void AdvanceBy(LineSweep &sweep, int32_t count) {
    const uint32_t grown = static_cast<uint32_t>(sweep.slope) * static_cast<uint32_t>(count);
    sweep.tent = static_cast<int32_t>(static_cast<uint32_t>(sweep.tent) + grown);
}

inline void Store(LineSweep &sweep, RowDivider divider) {
    const int32_t scaled = static_cast<int32_t>(static_cast<uint32_t>(sweep.tent) << 8);
    const int32_t quotient = DivideByRowDivider(scaled, divider);
    *sweep.out++ = static_cast<uint16_t>(quotient < kWideMaximum ? quotient : kWideMaximum);
}

const uint8_t *SourceLine(const uint8_t *source, int32_t line, int32_t rowBytes) {
    return source + static_cast<ptrdiff_t>(line) * rowBytes;
}

uint16_t *WideLine(uint16_t *destination, int32_t line, int32_t rowBytes) {
    return destination + static_cast<ptrdiff_t>(line) * (rowBytes >> 1);
}

}  // namespace

void BlurRowNormal(const uint8_t *source, uint16_t *destination, const SpanPlan &zones,
                   RowDivider divider) {
    LineSweep sweep = StartSweep(source, destination);
    // Priming up to position -1: the lead tap alone.
    for (int32_t i = 0; i < zones.preLead; ++i) {
        TakeLead(sweep);
        Advance(sweep);
    }
    // Priming with lead and center (never in a plan of equal spans).
    for (int32_t i = 0; i < zones.preLeadCenter; ++i) {
        TakeLead(sweep);
        TakeCenter(sweep);
        Advance(sweep);
    }
    // Position 0: the center tap would be s[-1], so the lead alone.
    for (int32_t i = 0; i < zones.outLead; ++i) {
        TakeLead(sweep);
        Advance(sweep);
        Store(sweep, divider);
    }
    // Positions 1 to r: the tail tap is still before the line.
    for (int32_t i = 0; i < zones.outLeadCenter; ++i) {
        TakeLead(sweep);
        TakeCenter(sweep);
        Advance(sweep);
        Store(sweep, divider);
    }
    // Positions r + 1 to L - r: all three taps inside.
    for (int32_t i = 0; i < zones.outMiddle; ++i) {
        TakeLead(sweep);
        TakeCenter(sweep);
        TakeTail(sweep);
        Advance(sweep);
        Store(sweep, divider);
    }
    // The last r - 1 positions: the lead tap has passed the end.
    for (int32_t i = 0; i < zones.outCenterTail; ++i) {
        TakeCenter(sweep);
        TakeTail(sweep);
        Advance(sweep);
        Store(sweep, divider);
    }
    // Positions past the center's last sample (never in a plan of equal spans).
    for (int32_t i = 0; i < zones.outTail; ++i) {
        TakeTail(sweep);
        Advance(sweep);
        Store(sweep, divider);
    }
}

void BlurRowShort(const uint8_t *source, uint16_t *destination, const SpanPlan &zones,
                  RowDivider divider) {
    LineSweep sweep = StartSweep(source, destination);
    // Priming while the lead tap is inside the line.
    for (int32_t i = 0; i < zones.preLead; ++i) {
        TakeLead(sweep);
        Advance(sweep);
    }
    // Priming after the lead tap has passed the end: nothing to read.
    AdvanceBy(sweep, zones.preGap);
    // Priming with lead and center (never in a plan of equal spans).
    for (int32_t i = 0; i < zones.preLeadCenter; ++i) {
        TakeLead(sweep);
        TakeCenter(sweep);
        Advance(sweep);
    }
    // Priming with the center alone (never in a plan of equal spans).
    for (int32_t i = 0; i < zones.preCenter; ++i) {
        TakeCenter(sweep);
        Advance(sweep);
    }
    // Priming after the center has passed the end (never with equal spans).
    AdvanceBy(sweep, zones.preGapLate);
    // Position 0 when the line is at least r long: the lead alone.
    for (int32_t i = 0; i < zones.outLead; ++i) {
        TakeLead(sweep);
        Advance(sweep);
        Store(sweep, divider);
    }
    // Positions 1 to L - r: lead and center.
    for (int32_t i = 0; i < zones.outLeadCenter; ++i) {
        TakeLead(sweep);
        TakeCenter(sweep);
        Advance(sweep);
        Store(sweep, divider);
    }
    // Position 0 of a line shorter than r: no tap inside.
    for (int32_t i = 0; i < zones.outGap; ++i) {
        Advance(sweep);
        Store(sweep, divider);
    }
    // The lead has left and the tail not yet entered: the center alone.
    for (int32_t i = 0; i < zones.outMiddle; ++i) {
        TakeCenter(sweep);
        Advance(sweep);
        Store(sweep, divider);
    }
    // Both gone, tail not yet in (never in a plan of equal spans).
    for (int32_t i = 0; i < zones.outGapLate; ++i) {
        Advance(sweep);
        Store(sweep, divider);
    }
    // Positions r + 1 to L - 1: center and tail.
    for (int32_t i = 0; i < zones.outCenterTail; ++i) {
        TakeCenter(sweep);
        TakeTail(sweep);
        Advance(sweep);
        Store(sweep, divider);
    }
    // The tail alone (never in a plan of equal spans).
    for (int32_t i = 0; i < zones.outTail; ++i) {
        TakeTail(sweep);
        Advance(sweep);
        Store(sweep, divider);
    }
}

void BlurRowsPlain(const uint8_t *source, uint16_t *destination, int32_t firstLine,
                   int32_t lineCount, int32_t sourceRowBytes, int32_t destinationRowBytes,
                   const SpanPlan &zones, int32_t divisor) {
    const RowDivider divider = MakeRowDivider(divisor);
    for (int32_t line = firstLine; line < lineCount; ++line) {
        BlurRowNormal(SourceLine(source, line, sourceRowBytes),
                      WideLine(destination, line, destinationRowBytes), zones, divider);
    }
}

void BlurPass8To16(const uint8_t *source, uint16_t *destination, int32_t lineCount,
                   int32_t sourceRowBytes, int32_t destinationRowBytes, int32_t preLead,
                   int32_t preLeadCenter, int32_t outLead, int32_t outLeadCenter, int32_t outMiddle,
                   int32_t outCenterTail, int32_t outTail, int32_t divisor) {
    SpanPlan zones{};
    zones.preLead = preLead;
    zones.preLeadCenter = preLeadCenter;
    zones.outLead = outLead;
    zones.outLeadCenter = outLeadCenter;
    zones.outMiddle = outMiddle;
    zones.outCenterTail = outCenterTail;
    zones.outTail = outTail;
    BlurRowsPlain(source, destination, 0, lineCount, sourceRowBytes, destinationRowBytes, zones,
                  divisor);
}

void BlurPass8To16Short(const uint8_t *source, uint16_t *destination, int32_t lineCount,
                        int32_t sourceRowBytes, int32_t destinationRowBytes, int32_t preLead,
                        int32_t preGap, int32_t preLeadCenter, int32_t preCenter,
                        int32_t preGapLate, int32_t outLead, int32_t outLeadCenter, int32_t outGap,
                        int32_t outMiddle, int32_t outGapLate, int32_t outCenterTail,
                        int32_t outTail, int32_t divisor) {
    SpanPlan zones{};
    zones.preLead = preLead;
    zones.preGap = preGap;
    zones.preLeadCenter = preLeadCenter;
    zones.preCenter = preCenter;
    zones.preGapLate = preGapLate;
    zones.outLead = outLead;
    zones.outLeadCenter = outLeadCenter;
    zones.outGap = outGap;
    zones.outMiddle = outMiddle;
    zones.outGapLate = outGapLate;
    zones.outCenterTail = outCenterTail;
    zones.outTail = outTail;
    const RowDivider divider = MakeRowDivider(divisor);
    for (int32_t line = 0; line < lineCount; ++line) {
        BlurRowShort(SourceLine(source, line, sourceRowBytes),
                     WideLine(destination, line, destinationRowBytes), zones, divider);
    }
}
