// The composite at an image's own precision against a plain model of every
// blend mode written here from the modes' formulas: float samples inside
// and outside 0 to 1, straight and premultiplied, and 16-bit samples, at a
// few matte alphas; NaN colour and alpha 0 keep their stored values.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "composite/composite.h"
#include "composite/composite_wide.h"

namespace {

// The mode's blend of the layer's colour b over the glow's s, both as values
// where 1 is full: the separable formulas, with screen taking the larger
// where a value is beyond 1, dodge and burn limited to 0 to 1 as their
// formulas are, and add not limited at all.
long double ModelBlend(BlendMode mode, long double b, long double s) {
    auto hardLight = [](long double b, long double s) {
        return s <= 0.5L ? 2 * b * s : 1 - 2 * (1 - b) * (1 - s);
    };
    switch (mode) {
        case BlendScreen: return b <= 1 && s <= 1 ? b + s - b * s : std::max(b, s);
        case BlendNormal: return s;
        case BlendMultiply: return b * s;
        case BlendOverlay: return hardLight(s, b);
        case BlendDarken: return std::min(b, s);
        case BlendLighten: return std::max(b, s);
        case BlendColorDodge:
            return b == 0 ? 0 : s >= 1 ? 1 : std::min<long double>(1, b / (1 - s));
        case BlendColorBurn:
            return b >= 1 ? 1 : s <= 0 ? 0 : 1 - std::min<long double>(1, (1 - b) / s);
        case BlendHardLight: return hardLight(b, s);
        case BlendSoftLight: {
            if (s <= 0.5L) return b - (1 - 2 * s) * b * (1 - b);
            long double d = b <= 0.25L ? ((16 * b - 12) * b + 4) * b : std::sqrt(b);
            return b + (2 * s - 1) * (d - b);
        }
        case BlendDifference: return std::fabs(b - s);
        case BlendExclusion: return b + s - 2 * b * s;
        case BlendAdd: return b + s;
        default: return 0;
    }
}

// One matte row of alpha m and glow colour (r, g, b) under a row of `count`
// pixels.
std::vector<Pixel8> MatteRow(int count, uint8_t m, uint8_t r, uint8_t g, uint8_t b) {
    return std::vector<Pixel8>(size_t(count), Pixel8{m, r, g, b});
}

PixelBuffer BufferOf(std::vector<Pixel8> &pixels) {
    int32_t width = int32_t(pixels.size());
    return PixelBuffer{pixels.data(), width * 4, width, 1, HostRect{0, 0, width, 1}};
}

const float kFloatValues[] = {0.0f, 0.1f, 0.25f, 0.5f, 0.8f, 1.0f, 1.6f, 4.0f, -0.3f};

TEST(CompositeWideTest, FloatSamplesFollowEachModesFormulaInsideAndOutsideZeroToOne) {
    const uint8_t glow[3] = {255, 128, 0};
    for (int mode = 0; mode < BlendModeCount; ++mode)
        for (bool premultiplied : {false, true})
            for (uint8_t m : {uint8_t(255), uint8_t(90)}) {
                SCOPED_TRACE(std::string(kBlendModeNames[mode].word) +
                             (premultiplied ? ", premultiplied" : ", straight") + ", m " +
                             std::to_string(m));
                std::vector<float> samples;
                const float alpha = premultiplied ? 0.5f : 1.0f;
                for (float value : kFloatValues)
                    samples.insert(samples.end(),
                                   {value * alpha, value * alpha, value * alpha, alpha});
                const int count = int(samples.size() / 4);
                std::vector<Pixel8> matte = MatteRow(count, m, glow[0], glow[1], glow[2]);
                WideRow row;
                row.samples = samples.data();
                row.type = WideFloat;
                row.channels = 4;
                row.alpha = 3;
                row.premultiplied = premultiplied;
                CompositeWideRow(BufferOf(matte), 0, 0, CompositeSettings{75, BlendMode(mode)}, row,
                                 count);
                const long double w = m * 75 / 25500.0L;
                for (int x = 0; x < count; ++x)
                    for (int c = 0; c < 3; ++c) {
                        long double base = kFloatValues[x];
                        long double target = ModelBlend(BlendMode(mode), base, glow[c] / 255.0L);
                        long double expected = (base * (1 - w) + target * w) * alpha;
                        EXPECT_NEAR(samples[size_t(4 * x + c)], double(expected),
                                    1e-5 * (1 + std::fabs(double(expected))))
                            << "Cb " << kFloatValues[x] << ", Cs " << int(glow[c]) << " / 255";
                    }
            }
}

TEST(CompositeWideTest, NanColourAndTransparentPixelsKeepTheirStoredValues) {
    for (int mode = 0; mode < BlendModeCount; ++mode) {
        std::vector<float> samples = {NAN,  0.5f, INFINITY, 1.0f,  // NaN and infinite colour
                                      0.3f, 0.2f, 0.1f,     0.0f,  // alpha 0
                                      0.3f, 0.2f, 0.1f,     NAN};  // NaN alpha
        const std::vector<float> stored = samples;
        std::vector<Pixel8> matte = MatteRow(3, 255, 200, 100, 50);
        WideRow row;
        row.samples = samples.data();
        row.type = WideFloat;
        row.channels = 4;
        row.alpha = 3;
        CompositeWideRow(BufferOf(matte), 0, 0, CompositeSettings{100, BlendMode(mode)}, row, 3);
        EXPECT_TRUE(std::isnan(samples[0])) << kBlendModeNames[mode].word;
        EXPECT_EQ(samples[2], INFINITY) << kBlendModeNames[mode].word;
        for (size_t i = 4; i < samples.size(); ++i) {
            if (!std::isnan(stored[i])) {
                EXPECT_EQ(samples[i], stored[i]) << kBlendModeNames[mode].word;
            }
        }
        if (mode == BlendNormal) {
            EXPECT_NE(samples[1], 0.5f) << "the finite channel of the first pixel is mixed";
        }
    }
}

// 16 bits: the target is the formula times 65535 rounded to the nearest
// level, halves up, worked here in exact arithmetic where the formula is
// rational; soft light's root is taken in long double, so one level is
// allowed there.
TEST(CompositeWideTest, SixteenBitSamplesFollowEachModesFormula) {
    constexpr uint32_t kMax = 65535;
    const uint16_t values[] = {0, 1, 16384, 32767, 32768, 49151, 65534, 65535, 12345};
    const uint8_t glows[] = {0, 1, 127, 128, 200, 255};
    for (int mode = 0; mode < BlendModeCount; ++mode)
        for (uint8_t glow : glows) {
            std::vector<uint16_t> samples;
            for (uint16_t value : values) samples.insert(samples.end(), {value, value, value});
            const int count = int(samples.size() / 3);
            std::vector<Pixel8> matte = MatteRow(count, 170, glow, glow, glow);
            WideRow row;
            row.samples = samples.data();
            row.type = WideU16;
            row.channels = 3;
            CompositeWideRow(BufferOf(matte), 0, 0, CompositeSettings{60, BlendMode(mode)}, row,
                             count);
            const uint64_t weight = 170 * 60;
            for (int x = 0; x < count; ++x) {
                const uint64_t b = values[x], s = uint64_t(glow) * 257;
                long double exact =
                    ModelBlend(BlendMode(mode), b / (long double)kMax, s / (long double)kMax) *
                    kMax;
                uint64_t target =
                    uint64_t(std::floor(std::clamp<long double>(exact, 0, kMax) + 0.5L + 1e-9L));
                uint64_t expected = (b * (25500 - weight) + target * weight + 12750) / 25500;
                long got = samples[size_t(3 * x)];
                long slack = mode == BlendSoftLight ? 1 : 0;
                EXPECT_LE(std::labs(got - long(expected)), slack)
                    << kBlendModeNames[mode].word << ": Cb " << b << ", Cs " << s;
            }
        }
}

}  // namespace
