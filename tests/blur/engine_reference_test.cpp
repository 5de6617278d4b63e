// The engine against the plain reference: every radius, every combination
// of plane sizes around the short/normal boundary on both axes, several
// gains, in every variant this processor runs; the driver's mapping of its
// 16.16 inputs; and what the passes must leave alone around the planes.
#include "tests/blur/blur_test_support.h"
#include "tests/reference/blur_reference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kOne = 65536;

// Intensity (16.16) for a gain in 16.16.
int32_t IntensityFor(int32_t gain) { return (gain - kOne) * 100; }

// Widths and heights for radius r: 1, r - 1, r, 2r - 1 and 2r take the
// short routine, 2r + 1 and larger the normal one.
std::vector<int32_t> SizesAround(int32_t r) {
    std::vector<int32_t> sizes = {1, r - 1, r, 2 * r - 1, 2 * r, 2 * r + 1, 2 * r + 6};
    std::sort(sizes.begin(), sizes.end());
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

std::string Where(const std::vector<uint8_t> &expected, const std::vector<uint8_t> &actual,
                  int32_t width) {
    for (size_t i = 0; i < expected.size(); ++i) {
        if (expected[i] != actual[i]) {
            return "first difference at x " + std::to_string(i % width) + " y " +
                   std::to_string(i / width) + ": " + std::to_string(actual[i]) + " not " +
                   std::to_string(expected[i]);
        }
    }
    return "";
}

TEST(EngineReferenceTest, EveryVariantEqualsTheReferenceForEveryRadiusAndSize) {
    TestRandom random{0x2545F491u};
    const std::vector<BlurVariant> variants = AvailableVariants();
    for (int32_t r = 2; r <= 50; ++r) {
        // Gains 1.0, 1.5, 7.0 and a random one, taken in turn by the planes.
        const int32_t gains[] = {kOne, kOne + kOne / 2, 7 * kOne, kOne + random.Below(6 * kOne)};
        int32_t turn = 0;
        for (const int32_t width : SizesAround(r)) {
            for (const int32_t height : SizesAround(r)) {
                const int32_t gain = gains[turn++ % 4];
                const int32_t intensity = IntensityFor(gain);
                const std::vector<uint8_t> alpha = RandomAlpha(random, width, height);
                std::vector<uint8_t> expected(alpha.size());
                ReferenceBlurAlpha(alpha.data(), width, height, r, gain, expected.data());
                for (const BlurVariant variant : variants) {
                    const std::vector<uint8_t> actual =
                        BlurWithVariant(variant, alpha, width, height, r << 16, intensity);
                    ASSERT_EQ(Where(expected, actual, width), "")
                        << BlurVariantName(variant) << " r " << r << " " << width << "x" << height
                        << " gain " << gain;
                }
            }
        }
    }
}

TEST(EngineReferenceTest, LargerPlanesInEveryVariant) {
    // Widths around multiples of the vector widths and the row groups, at
    // the smallest, a middle and the largest radius.
    TestRandom random{0x9E3779B9u};
    const std::vector<BlurVariant> variants = AvailableVariants();
    // Taller planes take the banded path, whose ring of wide rows wraps;
    // widths of 2r or less take the short row routine inside it, heights
    // that are not multiples of eight leave a partial last band. Rows
    // longer than the row pass's window of 512 positions make it refill
    // while keeping the samples behind the lead tap.
    const int32_t sizes[][2] = {{257, 131}, {64, 200},  {333, 103}, {129, 67},  {7, 301},
                                {40, 300},  {100, 257}, {101, 125}, {1100, 37}, {1031, 141}};
    for (const int32_t r : {2, 17, 50}) {
        for (const auto &size : sizes) {
            const int32_t width = size[0], height = size[1];
            const std::vector<uint8_t> alpha = RandomAlpha(random, width, height);
            const int32_t intensity = random.Below(600 * kOne + 1);
            const std::vector<uint8_t> expected =
                ReferenceBlurAlphaFor(alpha, width, height, r << 16, intensity);
            for (const BlurVariant variant : variants) {
                ASSERT_EQ(Where(expected,
                                BlurWithVariant(variant, alpha, width, height, r << 16, intensity),
                                width),
                          "")
                    << BlurVariantName(variant) << " r " << r << " " << width << "x" << height;
            }
        }
    }
}

// The driver's radius and gain, seen through its output: each input must
// blur exactly as the reference does with the radius and gain that the
// driver's rules give it.
struct DriverInput {
    int32_t radius;
    int32_t intensity;
    int32_t r;
    int32_t gain;
};

const DriverInput kDriverInputs[] = {
    {0, 0, 2, kOne},
    {32768, 0, 2, kOne},          // 0.5 pixel
    {65536, 0, 2, kOne},          // 1.0
    {2 * 65536 + 1, 0, 2, kOne},  // 2.0 + 1/65536 keeps its whole part
    {2 * 65536 + 2, 0, 3, kOne},  // 2.0 + 2/65536 rounds up
    {3 * 65536, 0, 3, kOne},
    {50 * 65536, 0, 50, kOne},
    {50 * 65536 + 1, 0, 50, kOne},
    {1 << 30, 0, 50, kOne},
    {INT32_MAX, 0, 50, kOne},  // radius + 65534 would overflow 32 bits
    {INT32_MIN, 0, 2, kOne},
    {-65536, 0, 2, kOne},
    {4 * 65536, 99, 4, kOne},       // below 100 raw units: exactly 1.0
    {4 * 65536, 100, 4, kOne + 1},  // 100 to 199: one unit more
    {4 * 65536, 199, 4, kOne + 1},
    {4 * 65536, 50 * 65536, 4, kOne + kOne / 2},
    {4 * 65536, 100 * 65536, 4, 2 * kOne},
    {4 * 65536, 600 * 65536, 4, 7 * kOne},
    {4 * 65536, 600 * 65536 + 1, 4, 7 * kOne},  // above the range: limited to 7.0
    {4 * 65536, INT32_MAX, 4, 7 * kOne},
    {4 * 65536, -1, 4, kOne},  // below the range: limited to 1.0
    {4 * 65536, INT32_MIN, 4, kOne},
};

TEST(EngineReferenceTest, DriverMapsRadiusAndIntensityAsTheRulesSay) {
    TestRandom random{0xC0FFEEu};
    const int32_t width = 23, height = 17;
    // Mid-range alpha, so that neighbouring radii and gains blur differently.
    std::vector<uint8_t> alpha(width * height);
    for (uint8_t &sample : alpha) { sample = static_cast<uint8_t>(random.Below(120)); }
    for (const DriverInput &input : kDriverInputs) {
        SCOPED_TRACE("radius " + std::to_string(input.radius) + " intensity " +
                     std::to_string(input.intensity));
        std::vector<uint8_t> expected(alpha.size());
        ReferenceBlurAlpha(alpha.data(), width, height, input.r, input.gain, expected.data());
        for (const BlurVariant variant : AvailableVariants()) {
            EXPECT_EQ(
                Where(expected,
                      BlurWithVariant(variant, alpha, width, height, input.radius, input.intensity),
                      width),
                "")
                << BlurVariantName(variant);
        }
    }
}

TEST(EngineReferenceTest, ReferenceSettingsFollowTheSameRules) {
    for (const DriverInput &input : kDriverInputs) {
        const ReferenceBlurSettings settings = ReferenceSettingsFor(input.radius, input.intensity);
        EXPECT_EQ(settings.r, input.r) << "radius " << input.radius;
        EXPECT_EQ(settings.gain, input.gain) << "intensity " << input.intensity;
    }
    EXPECT_EQ(ReferenceScaleMultiplier(2, kOne), 1 << 18);
    EXPECT_EQ(ReferenceScaleMultiplier(50, kOne), 419);
    EXPECT_EQ(ReferenceScaleMultiplier(50, kOne + kOne / 2), 629);
}

// A plane whose rows are longer than its lines, a wide plane with padding
// (odd row bytes too) and a scratch block larger than 8 bytes per column:
// the padding is filled with a pattern that would change the result if it
// were read, and must come back unchanged.
struct PaddedPlanes {
    int32_t width, height;
    int32_t rowBytes, wideRowBytes;
    bool bottomUp;  // row 0 last in memory, negative row bytes
    std::vector<uint8_t> plane;
    std::vector<uint8_t> wideBytes;  // the wide plane as bytes, so odd row bytes can be laid out
    std::vector<unsigned char> scratch;
};

constexpr uint8_t kCanary = 0xA5;

// Where row y of each plane starts in its vector.
size_t PlaneRowOffset(const PaddedPlanes &planes, int32_t y) {
    const int32_t row = planes.bottomUp ? planes.height - 1 - y : y;
    return static_cast<size_t>(row) * planes.rowBytes;
}

size_t WideRowOffset(const PaddedPlanes &planes, int32_t y) {
    const int32_t row = planes.bottomUp ? planes.height - 1 - y : y;
    return static_cast<size_t>(row) * static_cast<size_t>(planes.wideRowBytes >> 1) * 2;
}

PaddedPlanes MakePadded(const std::vector<uint8_t> &alpha, int32_t width, int32_t height,
                        int32_t rowPad, int32_t widePad, int32_t scratchBytes, bool bottomUp) {
    PaddedPlanes planes;
    planes.width = width;
    planes.height = height;
    planes.bottomUp = bottomUp;
    planes.rowBytes = width + rowPad;
    planes.wideRowBytes = 2 * width + widePad;
    planes.plane.assign(static_cast<size_t>(planes.rowBytes) * height, kCanary);
    for (int32_t y = 0; y < height; ++y) {
        std::memcpy(&planes.plane[PlaneRowOffset(planes, y)], &alpha[y * width], width);
    }
    // Rows of the wide plane start (row bytes >> 1) samples apart.
    const size_t wideSamplesPerRow = static_cast<size_t>(planes.wideRowBytes >> 1);
    planes.wideBytes.assign((wideSamplesPerRow * height + 8) * 2, kCanary);
    planes.scratch.assign(static_cast<size_t>(scratchBytes), kCanary);
    return planes;
}

void BlurPadded(BlurVariant variant, PaddedPlanes &planes, int32_t radius, int32_t intensity) {
    // uint16_t storage starting at an even address inside the byte vector.
    uint16_t *wide =
        reinterpret_cast<uint16_t *>(planes.wideBytes.data() + WideRowOffset(planes, 0));
    const PlaneRect area = {0, 0, static_cast<int16_t>(planes.height),
                            static_cast<int16_t>(planes.width)};
    const int32_t sign = planes.bottomUp ? -1 : 1;
    const PlaneRef source = {planes.plane.data() + PlaneRowOffset(planes, 0),
                             sign * planes.rowBytes};
    // Bottom-up, the wide rows step back by the even part of the row bytes.
    const PlaneRef widePlane = {
        wide, planes.bottomUp ? -(planes.wideRowBytes & ~1) : planes.wideRowBytes};
    RunBlurPassesWith(variant, radius, intensity, source, widePlane, source, area, area,
                      planes.scratch.data());
}

// Bytes of the wide plane that lie outside every row's samples.
std::string WidePaddingFaults(const PaddedPlanes &planes) {
    std::vector<bool> used(planes.wideBytes.size(), false);
    for (int32_t y = 0; y < planes.height; ++y) {
        for (int32_t x = 0; x < 2 * planes.width; ++x) {
            used[WideRowOffset(planes, y) + x] = true;
        }
    }
    for (size_t i = 0; i < used.size(); ++i) {
        if (!used[i] && planes.wideBytes[i] != kCanary) {
            return "wide byte " + std::to_string(i) + " written";
        }
    }
    return "";
}

std::string PlanePaddingFaults(const PaddedPlanes &planes) {
    for (int32_t y = 0; y < planes.height; ++y) {
        for (int32_t x = planes.width; x < planes.rowBytes; ++x) {
            if (planes.plane[PlaneRowOffset(planes, y) + x] != kCanary) {
                return "plane byte at x " + std::to_string(x) + " y " + std::to_string(y);
            }
        }
    }
    return "";
}

std::string ScratchFaults(const PaddedPlanes &planes) {
    for (size_t i = static_cast<size_t>(planes.width) * 8; i < planes.scratch.size(); ++i) {
        if (planes.scratch[i] != kCanary) {
            return "scratch byte " + std::to_string(i) + " touched";
        }
    }
    return "";
}

std::vector<uint8_t> Unpadded(const PaddedPlanes &planes) {
    std::vector<uint8_t> out(static_cast<size_t>(planes.width) * planes.height);
    for (int32_t y = 0; y < planes.height; ++y) {
        std::memcpy(&out[y * planes.width], &planes.plane[PlaneRowOffset(planes, y)], planes.width);
    }
    return out;
}

TEST(EngineReferenceTest, PaddingAroundThePlanesAndTheScratchTailAreLeftAlone) {
    struct Layout {
        int32_t width, height, rowPad, widePad;
        bool bottomUp;
    };
    // Normal and short plans on each axis, the banded path (height above its
    // ring) and the plain order; odd wide row bytes act as the next lower
    // even number; bottom-up planes have negative row bytes.
    const Layout layouts[] = {
        {37, 53, 5, 6, false}, {37, 53, 3, 7, false}, {9, 80, 16, 1, false}, {80, 9, 1, 3, false},
        {1, 60, 7, 5, false},  {45, 70, 3, 5, true},  {8, 90, 0, 2, true},
    };
    TestRandom random{0x51ED27u};
    for (const Layout &layout : layouts) {
        for (const int32_t r : {3, 12}) {
            const std::vector<uint8_t> alpha = RandomAlpha(random, layout.width, layout.height);
            const int32_t intensity = 30 * kOne;
            const std::vector<uint8_t> expected =
                ReferenceBlurAlphaFor(alpha, layout.width, layout.height, r << 16, intensity);
            // The glow stage's scratch block: 8 x max(width, height), plus a tail.
            const int32_t scratchBytes = 8 * std::max(layout.width, layout.height) + 64;
            for (const BlurVariant variant : AvailableVariants()) {
                SCOPED_TRACE(std::string(BlurVariantName(variant)) + " " +
                             std::to_string(layout.width) + "x" + std::to_string(layout.height) +
                             " pads " + std::to_string(layout.rowPad) + "/" +
                             std::to_string(layout.widePad) +
                             (layout.bottomUp ? " bottom-up" : "") + " r " + std::to_string(r));
                PaddedPlanes planes = MakePadded(alpha, layout.width, layout.height, layout.rowPad,
                                                 layout.widePad, scratchBytes, layout.bottomUp);
                BlurPadded(variant, planes, r << 16, intensity);
                EXPECT_EQ(Where(expected, Unpadded(planes), layout.width), "");
                EXPECT_EQ(PlanePaddingFaults(planes), "");
                EXPECT_EQ(WidePaddingFaults(planes), "");
                EXPECT_EQ(ScratchFaults(planes), "");
            }
        }
    }
}

TEST(EngineReferenceTest, AnEmptyAreaTouchesNothing) {
    const PlaneRect empties[] = {{0, 0, 0, 8}, {0, 0, 8, 0}, {5, 5, 2, 8}, {0, 7, 8, 3}};
    for (const PlaneRect &area : empties) {
        std::vector<uint8_t> plane(64, kCanary);
        std::vector<uint16_t> wide(64, 0xA5A5);
        std::vector<unsigned char> scratch(64, kCanary);
        EXPECT_EQ(BlurAlphaPlane(10 << 16, 0, &area, &area, plane.data(), 8, wide.data(), 16,
                                 scratch.data()),
                  0);
        EXPECT_EQ(std::count(plane.begin(), plane.end(), kCanary), 64);
        EXPECT_EQ(std::count(wide.begin(), wide.end(), 0xA5A5), 64);
        EXPECT_EQ(std::count(scratch.begin(), scratch.end(), kCanary), 64);
    }
}

TEST(EngineReferenceTest, BlurAlphaPlaneBlursInPlaceAndReturnsZero) {
    TestRandom random{77u};
    const int32_t width = 41, height = 29;
    std::vector<uint8_t> plane = RandomAlpha(random, width, height);
    const std::vector<uint8_t> expected =
        ReferenceBlurAlphaFor(plane, width, height, 6 << 16, 20 * kOne);
    std::vector<uint16_t> wide(width * height);
    std::vector<unsigned char> scratch(8 * width);
    const PlaneRect area = {0, 0, height, width};
    EXPECT_EQ(BlurAlphaPlane(6 << 16, 20 * kOne, &area, &area, plane.data(), width, wide.data(),
                             2 * width, scratch.data()),
              0);
    EXPECT_EQ(Where(expected, plane, width), "");
}

}  // namespace
