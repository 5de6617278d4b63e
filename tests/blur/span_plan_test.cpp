// PlanSpan: the zone counts of the worked examples, the tap sets that each
// zone claims checked position by position, and the untouched plan of an
// empty span.
#include "blur/span_plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Counts {
    int32_t preLead, preGap, preLeadCenter, preCenter, preGapLate;
    int32_t outLead, outLeadCenter, outGap, outMiddle, outGapLate, outCenterTail, outTail;
};

Counts CountsOf(const SpanPlan &plan) {
    return Counts{plan.preLead,    plan.preGap,     plan.preLeadCenter, plan.preCenter,
                  plan.preGapLate, plan.outLead,    plan.outLeadCenter, plan.outGap,
                  plan.outMiddle,  plan.outGapLate, plan.outCenterTail, plan.outTail};
}

std::string Describe(const Counts &c) {
    return "preLead " + std::to_string(c.preLead) + " preGap " + std::to_string(c.preGap) +
           " preLeadCenter " + std::to_string(c.preLeadCenter) + " preCenter " +
           std::to_string(c.preCenter) + " preGapLate " + std::to_string(c.preGapLate) +
           " outLead " + std::to_string(c.outLead) + " outLeadCenter " +
           std::to_string(c.outLeadCenter) + " outGap " + std::to_string(c.outGap) + " outMiddle " +
           std::to_string(c.outMiddle) + " outGapLate " + std::to_string(c.outGapLate) +
           " outCenterTail " + std::to_string(c.outCenterTail) + " outTail " +
           std::to_string(c.outTail);
}

SpanPlan PlanOf(int32_t length, int32_t r, int32_t scale = 65536) {
    SpanPlan plan;
    std::memset(&plan, 0x5A, sizeof plan);
    PlanSpan(0, length, 0, length, r, scale, &plan);
    return plan;
}

struct PlanExample {
    int32_t r;
    int32_t length;
    bool isShort;
    Counts counts;
};

// Counts in sweep order: preLead, preGap, preLeadCenter, preCenter,
// preGapLate, outLead, outLeadCenter, outGap, outMiddle, outGapLate,
// outCenterTail, outTail.
const PlanExample kPlanExamples[] = {
    {3, 7, false, {2, 0, 0, 0, 0, 1, 3, 0, 1, 0, 2, 0}},       // L = 2r + 1
    {3, 6, true, {2, 0, 0, 0, 0, 1, 3, 0, 0, 0, 2, 0}},        // L = 2r, no middle
    {3, 5, true, {2, 0, 0, 0, 0, 1, 2, 0, 1, 0, 1, 0}},        // L = 2r - 1
    {5, 5, true, {4, 0, 0, 0, 0, 1, 0, 0, 4, 0, 0, 0}},        // L = r
    {5, 4, true, {4, 0, 0, 0, 0, 0, 0, 1, 3, 0, 0, 0}},        // L = r - 1
    {2, 1, true, {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},        // L = 1
    {50, 1, true, {1, 48, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},      // L = 1, widest tent
    {50, 2, true, {2, 47, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0}},      // L = 2
    {2, 100, false, {1, 0, 0, 0, 0, 1, 2, 0, 96, 0, 1, 0}},    // long line
    {50, 100, true, {49, 0, 0, 0, 0, 1, 50, 0, 0, 0, 49, 0}},  // L = 2r at r = 50
    {50, 101, false, {49, 0, 0, 0, 0, 1, 50, 0, 1, 0, 49, 0}}  // L = 2r + 1 at r = 50
};

TEST(PlanSpanTest, WorkedExamplesGiveTheirZoneCounts) {
    for (const PlanExample &example : kPlanExamples) {
        const SpanPlan plan = PlanOf(example.length, example.r);
        SCOPED_TRACE("r " + std::to_string(example.r) + " L " + std::to_string(example.length));
        EXPECT_EQ(Describe(CountsOf(plan)), Describe(example.counts));
        EXPECT_EQ(plan.isShort, example.isShort);
        EXPECT_EQ(plan.sourceLength, example.length);
    }
}

TEST(PlanSpanTest, ScaleMultiplierIsScaleOverRSquaredOnTwoToTheTwenty) {
    struct Case {
        int32_t r;
        int32_t scale;
        int32_t expected;
    };
    const Case cases[] = {
        {2, 65536, 1 << 18}, {3, 65536, (1 << 20) / 9}, {50, 65536, 419},
        {2, 98304, 3 << 17}, {50, 98304, 629},          {2, 7 * 65536, 7 << 18},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(PlanOf(10, c.r, c.scale).scaleMultiplier, c.expected)
            << "r " << c.r << " scale " << c.scale;
    }
}

// Independent of the zone formulas: walk the zone tables that the passes
// walk, in their order, and check at every sweep position that the zone
// reads exactly the taps whose samples lie inside the line and writes
// exactly when the position is an output. A table whose order or taps
// disagree with the plan fails here as surely as a wrong count.
bool Inside(int32_t sample, int32_t length) { return sample >= 0 && sample < length; }

// Returns an empty string when every position agrees, else the first fault.
template <typename Zones>
std::string CheckSweep(const SpanPlan &plan, Zones zones, int32_t r, int32_t length) {
    int32_t x = -(r - 1);
    std::string fault;
    ForEachZone(zones, [&](auto zone) {
        using Z = decltype(zone);
        for (int32_t step = 0; step < plan.*Z::kCount && fault.empty(); ++step, ++x) {
            if (Inside(x + r - 1, length) != Z::kLead || Inside(x - 1, length) != Z::kCenter ||
                Inside(x - r - 1, length) != Z::kTail || (x >= 0) != Z::kWrites) {
                fault = "position " + std::to_string(x) + " is in the wrong zone";
            }
        }
    });
    if (!fault.empty()) { return fault; }
    return x == length ? "" : "sweep ends at " + std::to_string(x);
}

// The fields that a table's zones count, in its order.
template <typename Zones>
std::vector<int32_t SpanPlan::*> FieldsOf(Zones zones) {
    std::vector<int32_t SpanPlan::*> fields;
    ForEachZone(zones, [&](auto zone) { fields.push_back(decltype(zone)::kCount); });
    return fields;
}

TEST(PlanSpanTest, TheTablesRunEachZoneOnceAndTheNormalOneSkipsOnlyTheGaps) {
    const std::vector<int32_t SpanPlan::*> all = FieldsOf(ShortPlanZones{});
    const std::vector<int32_t SpanPlan::*> normal = FieldsOf(NormalPlanZones{});
    ASSERT_EQ(all.size(), 12u);
    for (size_t i = 0; i < all.size(); ++i) {
        for (size_t j = i + 1; j < all.size(); ++j) { EXPECT_NE(all[i], all[j]) << i << " " << j; }
    }
    // The normal table is the short one without the zones that a normal
    // plan leaves empty, in the same order.
    std::vector<int32_t SpanPlan::*> withoutGaps;
    for (int32_t SpanPlan::*field : all) {
        if (field != &SpanPlan::preGap && field != &SpanPlan::preCenter &&
            field != &SpanPlan::preGapLate && field != &SpanPlan::outGap &&
            field != &SpanPlan::outGapLate) {
            withoutGaps.push_back(field);
        }
    }
    EXPECT_EQ(normal, withoutGaps);
}

TEST(PlanSpanTest, EveryZoneReadsExactlyTheTapsInsideTheLine) {
    for (int32_t r = 2; r <= 50; ++r) {
        for (int32_t length = 1; length <= 2 * r + 3; ++length) {
            const SpanPlan plan = PlanOf(length, r);
            const Counts counts = CountsOf(plan);
            SCOPED_TRACE("r " + std::to_string(r) + " L " + std::to_string(length));
            ASSERT_EQ(plan.isShort, 2 * r >= length);
            const int32_t priming = counts.preLead + counts.preGap + counts.preLeadCenter +
                                    counts.preCenter + counts.preGapLate;
            const int32_t writing = counts.outLead + counts.outLeadCenter + counts.outGap +
                                    counts.outMiddle + counts.outGapLate + counts.outCenterTail +
                                    counts.outTail;
            ASSERT_EQ(priming, r - 1);
            ASSERT_EQ(writing, length);
            if (plan.isShort) {
                ASSERT_EQ(CheckSweep(plan, ShortPlanZones{}, r, length), "");
            } else {
                // The normal passes do not run the gap zones: they must be empty.
                ASSERT_EQ(counts.preGap + counts.preCenter + counts.preGapLate + counts.outGap +
                              counts.outGapLate,
                          0);
                ASSERT_EQ(CheckSweep(plan, NormalPlanZones{}, r, length), "");
            }
        }
    }
}

TEST(PlanSpanTest, EmptyOrReversedDestinationLeavesThePlanUntouched) {
    for (const int32_t destEnd : {5, 4, -100}) {
        SpanPlan plan = PlanOf(9, 3);
        plan.isShort = true;
        const SpanPlan before = plan;
        PlanSpan(0, 9, 5, destEnd, 3, 65536, &plan);
        EXPECT_EQ(Describe(CountsOf(plan)), Describe(CountsOf(before)));
        EXPECT_TRUE(plan.isShort);
        EXPECT_EQ(plan.sourceLength, before.sourceLength);
        EXPECT_EQ(plan.scaleMultiplier, before.scaleMultiplier);
    }
}

TEST(PlanSpanTest, NothingOfAShortPlanSurvivesIntoANormalOne) {
    SpanPlan plan = PlanOf(1, 50);  // preGap and outGap set
    PlanSpan(0, 200, 0, 200, 3, 65536, &plan);
    EXPECT_EQ(Describe(CountsOf(plan)), Describe(Counts{2, 0, 0, 0, 0, 1, 3, 0, 194, 0, 2, 0}));
    EXPECT_FALSE(plan.isShort);
}

TEST(PlanSpanTest, ExtremeInputsStayDefined) {
    // Radii outside the driver's range plan as its nearest limit, and a scale
    // whose multiplier cannot be an int32 saturates instead of overflowing.
    EXPECT_EQ(Describe(CountsOf(PlanOf(7, -5))), Describe(CountsOf(PlanOf(7, 2))));
    EXPECT_EQ(Describe(CountsOf(PlanOf(7, 1 << 30))), Describe(CountsOf(PlanOf(7, 50))));
    EXPECT_EQ(PlanOf(7, 2, INT32_MAX).scaleMultiplier, INT32_MAX);
    EXPECT_EQ(PlanOf(7, 2, INT32_MIN).scaleMultiplier, INT32_MIN);
    SpanPlan plan = PlanOf(1, 2);
    PlanSpan(INT32_MIN, INT32_MAX, INT32_MIN, INT32_MAX, 50, 65536, &plan);
    EXPECT_FALSE(plan.isShort);
}

}  // namespace
