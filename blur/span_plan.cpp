// PlanSpan: cuts the sweep of one blur axis into zones.
//
// The tent of radius r at position x reads three taps: lead s[x + r - 1],
// center s[x - 1] and tail s[x - r - 1]. Each tap lies inside the line over
// one fixed interval of positions, so every zone is an interval of sweep
// positions, and its count is that interval's length clipped to the
// positions that prime (-(r - 1) .. -1) or write (0 .. N - 1). Planning once
// per axis lets both passes run without a single per-sample bounds test.
#include "blur/span_plan.h"
#include "blur/blur_limits.h"

#include <cstdint>

namespace {

// The driver never plans with another radius; clamping keeps r * r and the
// multiplier's arithmetic defined for any input.
int32_t ClampRadius(int32_t r) {
    if (r < kSmallestRadius) { return kSmallestRadius; }
    return r > kLargestRadius ? kLargestRadius : r;
}

// Number of whole positions in [first, last], or 0 when empty. The bounds
// are formed in 64 bits so that no span length can overflow.
int32_t CountPositions(int64_t first, int64_t last) {
    return last < first ? 0 : static_cast<int32_t>(last - first + 1);
}

int64_t Smaller(int64_t a, int64_t b) { return a < b ? a : b; }
int64_t Larger(int64_t a, int64_t b) { return a > b ? a : b; }

// scale / (r * r) on a scale of 2^20, rounded half up, evaluated in double
// in the order that pins its last bit; limited to int32 before the
// conversion so no scale makes the conversion undefined.
int32_t ScaleMultiplier(int32_t scale, int32_t r) {
    const int32_t squared = r * r;
    double value =
        static_cast<double>(scale) * (1.0 / 65536.0) / static_cast<double>(squared) * 1048576.0 +
        0.5;
    if (value >= 2147483647.0) {
        value = 2147483647.0;
    } else if (value <= -2147483648.0) {
        value = -2147483648.0;
    }
    return static_cast<int32_t>(value);
}

// The short table lists every zone of a plan.
void ClearZones(SpanPlan *plan) {
    ForEachZone(ShortPlanZones{}, [plan](auto zone) { plan->*decltype(zone)::kCount = 0; });
}

// Line longer than 2r: the lead tap is inside for every priming position
// and the tail enters only after the lead has covered the middle.
void PlanNormalZones(int64_t length, int64_t lastOutput, int64_t r, SpanPlan *plan) {
    plan->preLead = static_cast<int32_t>(r - 1);
    plan->outLead = CountPositions(0, Smaller(0, lastOutput));
    plan->outLeadCenter = CountPositions(1, Smaller(r, lastOutput));
    plan->outMiddle = CountPositions(r + 1, Smaller(length - r, lastOutput));
    plan->outCenterTail = CountPositions(length - r + 1, Smaller(length - 1, lastOutput));
}

// Line of at most 2r: the lead tap leaves (after position L - r) no later
// than the tail enters (at r + 1), so the middle reads the center alone, and
// positions past the lead's last sample but before the center's first read
// nothing.
void PlanShortZones(int64_t length, int64_t lastOutput, int64_t r, SpanPlan *plan) {
    const int64_t leadLast = length - r;
    plan->preLead = CountPositions(-(r - 1), Smaller(-1, leadLast));
    plan->preGap = CountPositions(Larger(-(r - 1), leadLast + 1), -1);
    plan->outLead = CountPositions(0, Smaller(Smaller(0, leadLast), lastOutput));
    plan->outGap = CountPositions(Larger(0, leadLast + 1), Smaller(0, lastOutput));
    plan->outLeadCenter = CountPositions(1, Smaller(leadLast, lastOutput));
    plan->outMiddle =
        CountPositions(Larger(1, leadLast + 1), Smaller(Smaller(r, length - 1), lastOutput));
    plan->outCenterTail = CountPositions(r + 1, Smaller(length - 1, lastOutput));
}

}  // namespace

void PlanSpan(int32_t sourceStart, int32_t sourceEnd, int32_t destStart, int32_t destEnd, int32_t r,
              int32_t scale, SpanPlan *plan) {
    const int64_t outputs = static_cast<int64_t>(destEnd) - destStart;
    if (outputs <= 0) { return; }
    int64_t length = static_cast<int64_t>(sourceEnd) - sourceStart;
    if (length > INT32_MAX) {
        // Only the widest forward spans get here, such as INT32_MIN to
        // INT32_MAX; a reversed span has a negative length.
        length = INT32_MAX;
    }
    const int32_t radius = ClampRadius(r);

    plan->sourceLength = static_cast<int32_t>(length);
    plan->scaleMultiplier = ScaleMultiplier(scale, radius);
    plan->isShort = 2 * static_cast<int64_t>(radius) >= length;
    ClearZones(plan);

    // A destination longer than the source is planned over the source's
    // length only: past it no tap could supply a sample.
    const int64_t lastOutput = Smaller(outputs, Larger(length, 0)) - 1;
    if (plan->isShort) {
        PlanShortZones(length, lastOutput, radius, plan);
    } else {
        PlanNormalZones(length, lastOutput, radius, plan);
    }
}
