// Small helpers shared by the blur tests: deterministic random planes and
// one-call wrappers around the passes and the driver.
#ifndef INNERGLOW_TESTS_BLUR_BLUR_TEST_SUPPORT_H
#define INNERGLOW_TESTS_BLUR_BLUR_TEST_SUPPORT_H

#include "blur/blur_dispatch.h"
#include "blur/blur_driver.h"
#include "blur/blur_engine.h"
#include "blur/plain_passes.h"
#include "blur/span_plan.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// xorshift32: the same planes on every platform and standard library.
struct TestRandom {
    uint32_t state;
    uint32_t Next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return state;
    }
    int32_t Below(int32_t bound) {
        return static_cast<int32_t>(Next() % static_cast<uint32_t>(bound));
    }
};

// Alpha the way mattes look: runs of 0 and 255 with noise between, so both
// the saturated and the mid-range arithmetic are exercised.
inline std::vector<uint8_t> RandomAlpha(TestRandom &random, int32_t width, int32_t height) {
    std::vector<uint8_t> plane(static_cast<size_t>(width) * height);
    const int32_t flatShare = random.Below(3);  // 0, 1/3 or 2/3 of the samples flat
    for (uint8_t &sample : plane) {
        const int32_t pick = random.Below(3);
        if (pick < flatShare) {
            sample = (random.Next() & 1) ? 255 : 0;
        } else {
            sample = static_cast<uint8_t>(random.Next() >> 24);
        }
    }
    return plane;
}

// Blurs a packed plane with the driver through the given variant; the wide
// plane, the scratch block and the plane are sized exactly, so that a stray
// access outside them shows up under AddressSanitizer.
inline std::vector<uint8_t> BlurWithVariant(BlurVariant variant, std::vector<uint8_t> plane,
                                            int32_t width, int32_t height, int32_t radius,
                                            int32_t intensity) {
    std::vector<uint16_t> wide(static_cast<size_t>(width) * height, 0xBEEF);
    std::vector<unsigned char> scratch(static_cast<size_t>(8) * (width > height ? width : height),
                                       0xCD);
    const PlaneRect area = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    const PlaneRef source = {plane.data(), width};
    const PlaneRef widePlane = {wide.data(), 2 * width};
    RunBlurPassesWith(variant, radius, intensity, source, widePlane, source, area, area,
                      scratch.data());
    return plane;
}

inline std::vector<BlurVariant> AvailableVariants() {
    std::vector<BlurVariant> variants;
    for (int32_t v = 0; v < BlurVariantCount; ++v) {
        if (BlurVariantAvailable(static_cast<BlurVariant>(v))) {
            variants.push_back(static_cast<BlurVariant>(v));
        }
    }
    return variants;
}

// The first pass over one line, through the plan the driver would build.
inline std::vector<uint16_t> RowPassOnLine(const std::vector<uint8_t> &line, int32_t r) {
    const int32_t length = static_cast<int32_t>(line.size());
    SpanPlan plan{};
    PlanSpan(0, length, 0, length, r, 65536, &plan);
    std::vector<uint16_t> out(line.size());
    if (plan.isShort) {
        BlurPass8To16Short(line.data(), out.data(), 1, length, 2 * length, plan, r * r);
    } else {
        BlurPass8To16(line.data(), out.data(), 1, length, 2 * length, plan, r * r);
    }
    return out;
}

// The second pass over a plane of columns samples per row (row bytes
// packed), through the plan the driver would build for the given gain.
inline std::vector<uint8_t> ColumnPassOnPlane(const std::vector<uint16_t> &wide, int32_t columns,
                                              int32_t r, int32_t gain) {
    const int32_t height = static_cast<int32_t>(wide.size()) / columns;
    SpanPlan plan{};
    PlanSpan(0, height, 0, height, r, gain, &plan);
    std::vector<uint8_t> out(wide.size());
    std::vector<unsigned char> scratch(static_cast<size_t>(8) * columns);
    if (plan.isShort) {
        BlurPass16To8Short(wide.data(), out.data(), columns, 2 * columns, columns, plan,
                           scratch.data());
    } else {
        BlurPass16To8(wide.data(), out.data(), columns, 2 * columns, columns, plan, scratch.data());
    }
    return out;
}

#endif
