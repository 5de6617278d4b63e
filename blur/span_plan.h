// The span plan of one blur axis and the zone tables that every pass walks.
//
// The tent of radius r at sweep position x reads three taps: lead
// s[x + r - 1], center s[x - 1] and tail s[x - r - 1]. PlanSpan cuts the
// sweep into zones, runs of positions whose set of taps inside the line is
// the same and which either only prime the running sums or write. The zone
// tables below say, once for every pass, in which order the zones run,
// which field of the plan counts each of them, which taps it reads and
// whether it writes. A pass walks a table at compile time with ForEachZone:
// each zone becomes its own plain loop, its taps known to the compiler, so
// that no pass tests a position against the ends of its line.
#ifndef INNERGLOW_BLUR_SPAN_PLAN_H
#define INNERGLOW_BLUR_SPAN_PLAN_H

#include <cstdint>

// The zone counts of one blur axis, in record order (the passes run them in
// the order of the zone tables, where outLead comes before outLeadCenter).
struct SpanPlan {
    int32_t preLead;          // priming, lead tap alone
    int32_t preGap;           // priming, no tap (short plans)
    int32_t preLeadCenter;    // priming, lead and center taps
    int32_t preCenter;        // priming, center tap alone (short plans)
    int32_t preGapLate;       // priming, no tap after the center left (short plans)
    int32_t outLeadCenter;    // writing, lead and center taps
    int32_t outLead;          // writing, lead tap alone
    int32_t outGap;           // writing, no tap before the center enters (short plans)
    int32_t outMiddle;        // writing, all three taps (normal) or the center alone (short)
    int32_t outGapLate;       // writing, no tap after the center left (short plans)
    int32_t outCenterTail;    // writing, center and tail taps
    int32_t outTail;          // writing, tail tap alone
    int32_t sourceLength;     // L, the length of the source span
    int32_t scaleMultiplier;  // scale / r^2 in units of 2^-20, for the column pass
    bool isShort;             // 2r >= L: no position has both lead and tail inside
};

// Fills plan for the span [sourceStart, sourceEnd) written to
// [destStart, destEnd) with a tent of radius r (2 to 50) and a 16.16 scale.
// An empty destination span (destEnd <= destStart) leaves plan untouched.
void PlanSpan(int32_t sourceStart, int32_t sourceEnd, int32_t destStart, int32_t destEnd, int32_t r,
              int32_t scale, SpanPlan *plan);

// The taps that a zone reads, as a set of bits.
enum ZoneTap : uint32_t { kNoTap = 0, kLeadTap = 1, kCenterTap = 2, kTailTap = 4 };

// One zone of a table: the plan's field that counts its positions, the taps
// it reads, and whether its positions write an output.
template <int32_t SpanPlan::*kCountField, uint32_t kTaps, bool kWritesOutput>
struct Zone {
    static constexpr int32_t SpanPlan::*kCount = kCountField;
    static constexpr bool kLead = (kTaps & kLeadTap) != 0;
    static constexpr bool kCenter = (kTaps & kCenterTap) != 0;
    static constexpr bool kTail = (kTaps & kTailTap) != 0;
    static constexpr bool kWrites = kWritesOutput;
    // Reads nothing and writes nothing: the slope stays as it is, so all of
    // the zone's steps are one multiply-add of the tent sum.
    static constexpr bool kStepless = kTaps == kNoTap && !kWritesOutput;
};

template <typename... Zones>
struct ZoneList {};

// A normal plan (2r < L): no position lies with all its taps outside the
// line, so the gap zones are always empty and not run.
using NormalPlanZones = ZoneList<
    // Priming up to position -1: the lead tap alone.
    Zone<&SpanPlan::preLead, kLeadTap, false>,
    // Priming with lead and center (never in a plan of equal spans).
    Zone<&SpanPlan::preLeadCenter, kLeadTap | kCenterTap, false>,
    // Position 0: the center tap would be s[-1], so the lead alone.
    Zone<&SpanPlan::outLead, kLeadTap, true>,
    // Positions 1 to r: the tail tap is still before the line.
    Zone<&SpanPlan::outLeadCenter, kLeadTap | kCenterTap, true>,
    // Positions r + 1 to L - r: all three taps inside.
    Zone<&SpanPlan::outMiddle, kLeadTap | kCenterTap | kTailTap, true>,
    // The last r - 1 positions: the lead tap has passed the end.
    Zone<&SpanPlan::outCenterTail, kCenterTap | kTailTap, true>,
    // Positions past the center's last sample (never in a plan of equal spans).
    Zone<&SpanPlan::outTail, kTailTap, true>>;

// A short plan (2r >= L): the lead tap leaves no later than the tail
// enters, so the middle reads the center alone, and some zones read
// nothing. It lists every field of the plan's zones.
using ShortPlanZones = ZoneList<
    // Priming while the lead tap is inside the line.
    Zone<&SpanPlan::preLead, kLeadTap, false>,
    // Priming after the lead tap has passed the end: nothing to read.
    Zone<&SpanPlan::preGap, kNoTap, false>,
    // Priming with lead and center (never in a plan of equal spans).
    Zone<&SpanPlan::preLeadCenter, kLeadTap | kCenterTap, false>,
    // Priming with the center alone (never in a plan of equal spans).
    Zone<&SpanPlan::preCenter, kCenterTap, false>,
    // Priming after the center has passed the end (never with equal spans).
    Zone<&SpanPlan::preGapLate, kNoTap, false>,
    // Position 0 when the line is at least r long: the lead alone.
    Zone<&SpanPlan::outLead, kLeadTap, true>,
    // Positions 1 to L - r: lead and center.
    Zone<&SpanPlan::outLeadCenter, kLeadTap | kCenterTap, true>,
    // Position 0 of a line shorter than r: no tap inside.
    Zone<&SpanPlan::outGap, kNoTap, true>,
    // The lead has left and the tail not yet entered: the center alone.
    Zone<&SpanPlan::outMiddle, kCenterTap, true>,
    // Both gone, tail not yet in (never in a plan of equal spans).
    Zone<&SpanPlan::outGapLate, kNoTap, true>,
    // Positions r + 1 to L - 1: center and tail.
    Zone<&SpanPlan::outCenterTail, kCenterTap | kTailTap, true>,
    // The tail alone (never in a plan of equal spans).
    Zone<&SpanPlan::outTail, kTailTap, true>>;

// Calls visit(zone) for every zone of the table, in its order, with an
// object of the zone's type: visit reads the zone's facts from that type
// and is instantiated once per zone, so the walk costs nothing at run time.
template <typename... Zones, typename Visit>
inline void ForEachZone(ZoneList<Zones...>, Visit &&visit) {
    (visit(Zones{}), ...);
}

#endif
