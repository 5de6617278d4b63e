// The first pass with eight rows in flight: the same zones, running sums
// and exact quotients as the plain routine, but every step advances eight
// lines at once, one per 32-bit lane, which breaks the running sums'
// dependency along a single line.
//
// The group's eight rows are transposed, a few hundred positions at a time,
// into a window on the stack (8 bytes per position), so that each tap is one
// 8-byte load; the window keeps everything from the tail tap's sample on.
// Quotients leave eight positions at a time, transposed back into the eight
// wide rows. The pass touches nothing but the two planes.
//
// Include after a lanes header (lanes_sse2.h or lanes_avx2.h); everything
// has internal linkage.
#ifndef INNERGLOW_BLUR_VECTOR_ROWS_H
#define INNERGLOW_BLUR_VECTOR_ROWS_H

#include "blur/blur_engine.h"
#include "blur/blur_rows_line.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

constexpr int32_t kRowsInFlight = 8;

// Positions the window holds: the tail tap trails the lead by 2r (at most
// 100) samples, which leaves over 400 positions per refill.
constexpr int32_t kWindowPositions = 512;

// The sweep of one group of eight lines.
struct RowGroupSweep {
    Lanes slope;
    Lanes tent;
    const uint8_t *sourceRows[kRowsInFlight];
    uint16_t *wideRows[kRowsInFlight];
    int32_t length;                                // samples per line
    int32_t windowBase;                            // sample held at window[0]
    int32_t windowEnd;                             // first sample not yet in the window
    int32_t leadSample, centerSample, tailSample;  // next sample each tap reads
    int32_t written;                               // positions already stored to the rows
    int32_t staged;                                // quotients waiting in stage
    Lanes stage[8];
    alignas(32) uint8_t window[kWindowPositions * 8];
};

inline const uint8_t *WindowAt(const RowGroupSweep &sweep, int32_t sample) {
    return sweep.window + static_cast<ptrdiff_t>(sample - sweep.windowBase) * 8;
}

// Moves the samples still to be read (from the tail tap's on) to the start
// of the window and transposes as many new ones after them as fit, whole
// tiles while the line lasts, single bytes at its end.
inline void RefillWindow(RowGroupSweep &sweep) {
    const int32_t keep = sweep.windowEnd - sweep.tailSample;
    std::memmove(sweep.window, WindowAt(sweep, sweep.tailSample), static_cast<size_t>(keep) * 8);
    sweep.windowBase = sweep.tailSample;
    const int32_t limit = sweep.windowBase + kWindowPositions;
    int32_t x = sweep.windowEnd;
    for (; x + kTransposeTile <= limit && x + kTransposeTile <= sweep.length; x += kTransposeTile) {
        TransposeRowsIn(sweep.sourceRows, x,
                        sweep.window + static_cast<ptrdiff_t>(x - sweep.windowBase) * 8);
    }
    if (x + kTransposeTile > sweep.length) {
        for (; x < limit && x < sweep.length; ++x) {
            for (int32_t k = 0; k < kRowsInFlight; ++k) {
                sweep.window[static_cast<ptrdiff_t>(x - sweep.windowBase) * 8 + k] =
                    sweep.sourceRows[k][x];
            }
        }
    }
    sweep.windowEnd = x;
}

inline void FlushStage(RowGroupSweep &sweep) {
    if (sweep.staged == 8) {
        TransposeOutputsOut(sweep.stage, sweep.wideRows, sweep.written);
    } else {
        for (int32_t p = 0; p < sweep.staged; ++p) {
            for (int32_t k = 0; k < kRowsInFlight; ++k) {
                sweep.wideRows[k][sweep.written + p] =
                    static_cast<uint16_t>(LanesElement(sweep.stage[p], k));
            }
        }
    }
    sweep.written += sweep.staged;
    sweep.staged = 0;
}

// The zone's taps for one step of eight lines: lead + tail - 2 x center,
// formed apart from the running sums so that the sums' own chain is one
// add per step.
template <bool kLead, bool kCenter, bool kTail>
inline Lanes TakeTaps(const uint8_t *&lead, const uint8_t *&center, const uint8_t *&tail) {
    Lanes delta = LanesZero();
    if (kLead && kTail) {
        delta = LanesAdd(LanesFromBytes(lead), LanesFromBytes(tail));
    } else if (kLead) {
        delta = LanesFromBytes(lead);
    } else if (kTail) {
        delta = LanesFromBytes(tail);
    }
    if (kCenter) {
        const Lanes c = LanesFromBytes(center);
        delta = LanesSub(delta, LanesAdd(c, c));
    }
    lead += kLead ? 8 : 0;
    center += kCenter ? 8 : 0;
    tail += kTail ? 8 : 0;
    return delta;
}

// count steps of one zone, all within the window. Writing steps go
// through the stage until it is empty, then in whole tiles of eight
// positions straight from registers to the rows, then through the stage
// again.
template <bool kLead, bool kCenter, bool kTail, bool kWrite, bool kShifted>
inline void RunRowSteps(RowGroupSweep &sweep, const LanesDivider &divider, int32_t count) {
    const uint8_t *lead = WindowAt(sweep, sweep.leadSample);
    const uint8_t *center = WindowAt(sweep, sweep.centerSample);
    const uint8_t *tail = WindowAt(sweep, sweep.tailSample);
    Lanes slope = sweep.slope, tent = sweep.tent;
    int32_t left = count;
    if (kWrite) {
        for (; left > 0 && sweep.staged != 0; --left) {
            slope = LanesAdd(slope, TakeTaps<kLead, kCenter, kTail>(lead, center, tail));
            tent = LanesAdd(tent, slope);
            sweep.stage[sweep.staged] = LanesDivide<kShifted>(tent, divider);
            if (++sweep.staged == 8) { FlushStage(sweep); }
        }
        for (; left >= 8; left -= 8) {
            Lanes quotients[8];
            for (int32_t p = 0; p < 8; ++p) {
                slope = LanesAdd(slope, TakeTaps<kLead, kCenter, kTail>(lead, center, tail));
                tent = LanesAdd(tent, slope);
                quotients[p] = LanesDivide<kShifted>(tent, divider);
            }
            TransposeOutputsOut(quotients, sweep.wideRows, sweep.written);
            sweep.written += 8;
        }
    }
    for (; left > 0; --left) {
        slope = LanesAdd(slope, TakeTaps<kLead, kCenter, kTail>(lead, center, tail));
        tent = LanesAdd(tent, slope);
        if (kWrite) { sweep.stage[sweep.staged++] = LanesDivide<kShifted>(tent, divider); }
    }
    sweep.slope = slope;
    sweep.tent = tent;
    sweep.leadSample += kLead ? count : 0;
    sweep.centerSample += kCenter ? count : 0;
    sweep.tailSample += kTail ? count : 0;
}

// One zone: a zone that reads the lead tap runs in stretches that end
// where the window does, refilling it in between.
template <bool kLead, bool kCenter, bool kTail, bool kWrite, bool kShifted>
inline void RunRowZone(RowGroupSweep &sweep, const LanesDivider &divider, int32_t count) {
    while (count > 0) {
        if (kLead && sweep.leadSample == sweep.windowEnd) { RefillWindow(sweep); }
        int32_t steps = count;
        if (kLead && steps > sweep.windowEnd - sweep.leadSample) {
            steps = sweep.windowEnd - sweep.leadSample;
            if (steps == 0) {
                return;  // the line has no more samples: only a broken plan gets here
            }
        }
        RunRowSteps<kLead, kCenter, kTail, kWrite, kShifted>(sweep, divider, steps);
        count -= steps;
    }
}

// One group through the zones of a normal plan, in the plain routine's
// order. kShifted: the divider shifts the tent sums first (r up to 16).
template <bool kShifted>
inline void BlurRowGroup(RowGroupSweep &sweep, const SpanPlan &zones, const LanesDivider &divider) {
    sweep.slope = LanesZero();
    sweep.tent = LanesZero();
    sweep.length = zones.sourceLength;
    sweep.windowBase = sweep.windowEnd = 0;
    sweep.leadSample = sweep.centerSample = sweep.tailSample = 0;
    sweep.written = 0;
    sweep.staged = 0;

    // Priming up to position -1: the lead tap alone.
    RunRowZone<true, false, false, false, kShifted>(sweep, divider, zones.preLead);
    // Priming with lead and center (never in a plan of equal spans).
    RunRowZone<true, true, false, false, kShifted>(sweep, divider, zones.preLeadCenter);
    // Position 0: the lead alone.
    RunRowZone<true, false, false, true, kShifted>(sweep, divider, zones.outLead);
    // Positions 1 to r: lead and center.
    RunRowZone<true, true, false, true, kShifted>(sweep, divider, zones.outLeadCenter);
    // Positions r + 1 to L - r: all three taps.
    RunRowZone<true, true, true, true, kShifted>(sweep, divider, zones.outMiddle);
    // The last r - 1 positions: center and tail.
    RunRowZone<false, true, true, true, kShifted>(sweep, divider, zones.outCenterTail);
    // The tail alone (never in a plan of equal spans).
    RunRowZone<false, false, true, true, kShifted>(sweep, divider, zones.outTail);
    FlushStage(sweep);
}

// The normal-plan row pass: groups of eight lines, then the plain routine
// for the one to seven lines left. zones.sourceLength must be the line
// length. The scratch block is not used.
inline void BlurRowsInGroups(const uint8_t *source, uint16_t *wide, int32_t lineCount,
                             int32_t sourceRowBytes, int32_t wideRowBytes, const SpanPlan &zones,
                             int32_t divisor, void *) {
    const LanesDivider divider = MakeLanesDivider(divisor);
    const ptrdiff_t wideStride = wideRowBytes >> 1;
    RowGroupSweep sweep;
    int32_t line = 0;
    for (; line + kRowsInFlight <= lineCount; line += kRowsInFlight) {
        for (int32_t k = 0; k < kRowsInFlight; ++k) {
            sweep.sourceRows[k] = source + static_cast<ptrdiff_t>(line + k) * sourceRowBytes;
            sweep.wideRows[k] = wide + static_cast<ptrdiff_t>(line + k) * wideStride;
        }
        if (divider.shifted) {
            BlurRowGroup<true>(sweep, zones, divider);
        } else {
            BlurRowGroup<false>(sweep, zones, divider);
        }
    }
    BlurRowsPlain(source, wide, line, lineCount, sourceRowBytes, wideRowBytes, zones, divisor);
}

}  // namespace

#endif
