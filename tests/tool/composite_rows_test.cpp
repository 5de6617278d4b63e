// The composite's row loops against the plain model of the blend
// (tests/reference/blend_reference.h): screen and normal for every layer
// value, glow value and matte alpha, at several opacities, for a matte at
// the row's place and for one at an offset in a padded matte; every mode
// for every layer and glow value at a few matte alphas and opacities, in
// every instruction set's loop; each mode's targets worked by hand; and the
// edges of the matte: pixels outside it keep their colour.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu/processor_features.h"
#include "composite/blend_targets.h"
#include "composite/composite.h"
#include "composite/simd/composite_mix.h"
#include "tests/reference/blend_reference.h"

namespace {

// The model's targets, worked out once per mode for the loops over every
// value below.
uint8_t ModelTarget(BlendMode mode, int base, int glow) {
    static std::vector<uint8_t> targets[BlendModeCount];
    std::vector<uint8_t> &table = targets[mode];
    if (table.empty())
        for (int s = 0; s < 256; ++s)
            for (int b = 0; b < 256; ++b)
                table.push_back(ReferenceTarget(mode, uint8_t(b), uint8_t(s)));
    return table[size_t(glow) * 256 + base];
}

// The model's mix (ReferenceMix) on the stored targets.
uint8_t ExpectedChannel(int base, int glow, int alpha, int opacity, BlendMode mode,
                        int layerAlpha) {
    if (layerAlpha == 0) return uint8_t(base);
    int weight = alpha * opacity;  // of 255 x 100
    int target = ModelTarget(mode, base, glow);
    return uint8_t((base * (25500 - weight) + target * weight + 12750) / 25500);
}

const char *ModeWord(BlendMode mode) { return kBlendModeNames[mode].word; }

std::vector<const CompositeMixTable *> Variants() {
    std::vector<const CompositeMixTable *> variants = {&kBaselineCompositeMix};
#if defined(__x86_64__)
    if (ProcessorRunsAvx2()) variants.push_back(&kAvx2CompositeMix);
#endif
    return variants;
}

const char *VariantName(const CompositeMixTable *variant) {
    return variant == &kBaselineCompositeMix ? "baseline" : "avx2";
}

// A matte of 256 x 256 pixels whose pixel (x, y) has alpha x and the glow
// value y in every channel.
std::vector<Pixel8> EveryAlphaAndGlow() {
    std::vector<Pixel8> matte(256 * 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x)
            matte[size_t(y) * 256 + x] = Pixel8{uint8_t(x), uint8_t(y), uint8_t(y), uint8_t(y)};
    return matte;
}

PixelBuffer BufferOf(std::vector<Pixel8> &pixels, int32_t width, int32_t height) {
    return PixelBuffer{pixels.data(), width * 4, width, height, HostRect{0, 0, width, height}};
}

// The same matte pixels at column 3 and row 2 of a matte with padded rows.
std::vector<Pixel8> Offset(const std::vector<Pixel8> &pixels, int32_t width, int32_t height,
                           int32_t rowPixels) {
    std::vector<Pixel8> padded(size_t(rowPixels) * (height + 2), Pixel8{1, 2, 3, 4});
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&padded[size_t(y + 2) * rowPixels + 3], &pixels[size_t(y) * width],
                    size_t(width) * sizeof(Pixel8));
    return padded;
}

TEST(CompositeRowsTest, EveryValueEqualsTheFormula) {
    std::vector<Pixel8> matteStorage = EveryAlphaAndGlow();
    PixelBuffer matte = BufferOf(matteStorage, 256, 256);
    constexpr int32_t kRowPixels = 263;
    std::vector<Pixel8> paddedStorage = Offset(matteStorage, 256, 256, kRowPixels);
    PixelBuffer padded{paddedStorage.data(), kRowPixels * 4, 259, 258, HostRect{0, 0, 259, 258}};
    std::vector<Pixel8> layer(256);
    std::vector<uint8_t> out(256 * 4), shifted(256 * 4);
    for (BlendMode mode : {BlendScreen, BlendNormal})
        for (int32_t opacity : {0, 1, 29, 75, 100}) {
            CompositeSettings settings{opacity, mode};
            auto expect = [&](int base, int glow, int alpha) {
                return ExpectedChannel(uint8_t(base), glow, alpha, opacity, mode, 255 - alpha);
            };
            long wrong = 0;
            for (int base = 0; base < 256; ++base) {
                // Red is the base, green and blue other values, alpha varies.
                for (int x = 0; x < 256; ++x)
                    layer[x] = Pixel8{uint8_t(255 - x), uint8_t(base), uint8_t(x), uint8_t(7 * x)};
                for (int glow = 0; glow < 256; ++glow) {
                    CompositeLayerRow(matte, 0, glow, settings, layer.data(), 256, out.data());
                    for (int x = 0; x < 256; ++x) {
                        const uint8_t *pixel = &out[4 * x];
                        wrong += pixel[0] != expect(base, glow, x);
                        wrong += pixel[1] != expect(x, glow, x);
                        wrong += pixel[2] != expect(7 * x, glow, x);
                        wrong += pixel[3] != uint8_t(255 - x);
                    }
                }
                // The same rows from a matte whose pixels sit elsewhere in
                // longer rows, one row per glow value.
                if (base % 17 == 0)
                    for (int glow = 0; glow < 256; glow += 5) {
                        CompositeLayerRow(matte, 0, glow, settings, layer.data(), 256, out.data());
                        CompositeLayerRow(padded, 3, glow + 2, settings, layer.data(), 256,
                                          shifted.data());
                        wrong += shifted != out;
                    }
            }
            EXPECT_EQ(wrong, 0) << "opacity " << opacity << " " << ModeWord(mode);
        }
}

// Every instruction set's mixing loop, whichever the processor picks for
// the rows above, over every layer channel and alpha of one glow row per
// glow value.
TEST(CompositeRowsTest, EveryVariantEqualsTheFormula) {
    std::vector<Pixel8> matte = EveryAlphaAndGlow();
    std::vector<Pixel8> layer(256);
    std::vector<uint8_t> out(256 * 4);
    for (const CompositeMixTable *variant : Variants())
        for (BlendMode mode : {BlendScreen, BlendNormal})
            for (int32_t opacity : {0, 29, 100}) {
                CompositeMixRoutine mix = variant->modes[mode];
                long wrong = 0;
                for (int base = 0; base < 256; base += 3) {
                    for (int x = 0; x < 256; ++x)
                        layer[x] =
                            Pixel8{uint8_t(255 - x), uint8_t(base), uint8_t(255 - x), uint8_t(x)};
                    for (int glow = 0; glow < 256; ++glow) {
                        mix(reinterpret_cast<const uint8_t *>(layer.data()),
                            reinterpret_cast<const uint8_t *>(&matte[size_t(glow) * 256]), 256,
                            uint32_t(opacity), nullptr, out.data());
                        for (int x = 0; x < 256; ++x) {
                            int kept = 255 - x;  // the layer's alpha
                            wrong +=
                                out[4 * x] != ExpectedChannel(base, glow, x, opacity, mode, kept);
                            wrong += out[4 * x + 1] !=
                                     ExpectedChannel(255 - x, glow, x, opacity, mode, kept);
                            wrong +=
                                out[4 * x + 2] != ExpectedChannel(x, glow, x, opacity, mode, kept);
                            wrong += out[4 * x + 3] != kept;
                        }
                    }
                }
                EXPECT_EQ(wrong, 0)
                    << VariantName(variant) << ", opacity " << opacity << " " << ModeWord(mode);
            }
}

// Every mode, in every instruction set's loop and through the row call:
// every layer value under every glow value, at a few matte alphas and
// opacities, against the plain model; a layer pixel of alpha 0 keeps its
// colour.
TEST(CompositeRowsTest, EveryModeEqualsTheModelForEveryValue) {
    std::vector<Pixel8> layer(256);
    for (int x = 0; x < 256; ++x)
        layer[x] =
            Pixel8{uint8_t(x % 61 == 5 ? 0 : 200), uint8_t(x), uint8_t(255 - x), uint8_t(x * 7)};
    std::vector<Pixel8> matteStorage(256);
    PixelBuffer matte = BufferOf(matteStorage, 256, 1);
    std::vector<uint8_t> out(256 * 4);
    for (int mode = 0; mode < BlendModeCount; ++mode) {
        const BlendMode blend = BlendMode(mode);
        long wrong = 0;
        for (int32_t opacity : {29, 100})
            for (int alpha : {1, 128, 255})
                for (int glow = 0; glow < 256; ++glow) {
                    for (Pixel8 &pixel : matteStorage)
                        pixel = Pixel8{uint8_t(alpha), uint8_t(glow), uint8_t(glow), uint8_t(glow)};
                    auto check = [&](const char *how) {
                        for (int x = 0; x < 256; ++x) {
                            const Pixel8 &in = layer[x];
                            const uint8_t channels[3] = {in.red, in.green, in.blue};
                            for (int c = 0; c < 3; ++c) {
                                uint8_t expected = ExpectedChannel(channels[c], glow, alpha,
                                                                   opacity, blend, in.alpha);
                                if (out[4 * x + c] == expected) continue;
                                if (++wrong <= 3)
                                    ADD_FAILURE()
                                        << how << " " << ModeWord(blend) << ": Cb "
                                        << int(channels[c]) << ", Cs " << glow << ", m " << alpha
                                        << ", opacity " << opacity << ": " << int(out[4 * x + c])
                                        << ", not " << int(expected);
                            }
                            wrong += out[4 * x + 3] != in.alpha;
                        }
                    };
                    for (const CompositeMixTable *variant : Variants()) {
                        variant->modes[mode](reinterpret_cast<const uint8_t *>(layer.data()),
                                             reinterpret_cast<const uint8_t *>(matte.data), 256,
                                             uint32_t(opacity), BlendTargetTable(blend),
                                             out.data());
                        check(VariantName(variant));
                    }
                    CompositeLayerRow(matte, 0, 0, CompositeSettings{opacity, blend}, layer.data(),
                                      256, out.data());
                    check("row");
                }
        EXPECT_EQ(wrong, 0) << ModeWord(blend);
    }
}

// Rows where the matte's alpha is 0 in whole blocks, in parts of blocks and
// at single pixels among others, at every offset a row can start at: the
// loops pass over blocks the matte leaves alone, and every pixel still
// equals the model, in every mode and every variant.
TEST(CompositeRowsTest, RowsWithEmptyStretchesOfMatteEqualTheModel) {
    constexpr int width = 97;
    std::vector<Pixel8> layer(width);
    for (int x = 0; x < width; ++x)
        layer[x] = Pixel8{uint8_t(x % 13 == 4 ? 0 : 255 - x), uint8_t(x * 5), uint8_t(200 - x),
                          uint8_t(x * 11)};
    // Alpha 0 from 16 to 47 and from 64 on but at 70; alpha 0 at 3 and 9.
    std::vector<Pixel8> matteRow(width);
    for (int x = 0; x < width; ++x) {
        bool empty = (x >= 16 && x < 48) || (x >= 64 && x != 70) || x == 3 || x == 9;
        matteRow[x] = Pixel8{uint8_t(empty ? 0 : 40 + x), uint8_t(x * 3), 99, uint8_t(255 - x)};
    }
    std::vector<uint8_t> out(width * 4);
    long wrong = 0;
    for (int mode = 0; mode < BlendModeCount; ++mode)
        for (const CompositeMixTable *variant : Variants())
            for (int start = 0; start < 20; ++start) {
                const int count = width - start;
                variant->modes[mode](reinterpret_cast<const uint8_t *>(layer.data() + start),
                                     reinterpret_cast<const uint8_t *>(matteRow.data() + start),
                                     count, 75, BlendTargetTable(BlendMode(mode)), out.data());
                for (int x = 0; x < count; ++x) {
                    const Pixel8 &in = layer[start + x], &m = matteRow[start + x];
                    const uint8_t base[3] = {in.red, in.green, in.blue};
                    const uint8_t glow[3] = {m.red, m.green, m.blue};
                    for (int c = 0; c < 3; ++c) {
                        uint8_t expected = ExpectedChannel(base[c], glow[c], m.alpha, 75,
                                                           BlendMode(mode), in.alpha);
                        if (out[4 * x + c] != expected && ++wrong <= 3)
                            ADD_FAILURE()
                                << VariantName(variant) << " " << ModeWord(BlendMode(mode))
                                << ", start " << start << ", pixel " << x << ": "
                                << int(out[4 * x + c]) << ", not " << int(expected);
                    }
                    wrong += out[4 * x + 3] != in.alpha;
                }
            }
    EXPECT_EQ(wrong, 0);
}

// Each mode's target by hand from its formula, at opacity 100 and full
// matte alpha, where the composite's value is the target itself; in the
// model and in every variant.
struct TargetCase {
    BlendMode mode;
    uint8_t base, glow, target;
};

const TargetCase kTargetCases[] = {
    {BlendNormal, 10, 200, 200},
    {BlendScreen, 0, 0, 0},
    {BlendScreen, 255, 9, 255},
    {BlendScreen, 64, 128, 160},  // 255 - 191 x 127 / 255 = 159.9
    {BlendMultiply, 0, 200, 0},
    {BlendMultiply, 255, 77, 77},
    {BlendMultiply, 128, 128, 64},  // 64.25
    {BlendMultiply, 200, 100, 78},  // 78.4
    {BlendOverlay, 100, 200, 157},  // Cb <= 1/2: 2 x 100 x 200 / 255 = 156.9
    {BlendOverlay, 200, 100, 188},  // 255 - 2 x 55 x 155 / 255 = 188.1
    {BlendOverlay, 127, 0, 0},
    {BlendOverlay, 128, 0, 1},  // Cb just above 1/2: 255 - 2 x 127 = 1
    {BlendOverlay, 0, 255, 0},
    {BlendOverlay, 255, 0, 255},
    {BlendDarken, 100, 200, 100},
    {BlendDarken, 255, 0, 0},
    {BlendLighten, 100, 200, 200},
    {BlendLighten, 0, 255, 255},
    {BlendColorDodge, 0, 255, 0},  // Cb = 0 comes first
    {BlendColorDodge, 1, 255, 255},
    {BlendColorDodge, 100, 0, 100},
    {BlendColorDodge, 100, 128, 201},  // 255 x 100 / 127 = 200.8
    {BlendColorDodge, 200, 128, 255},  // 401.6, at most 255
    {BlendColorDodge, 1, 253, 128},    // 127.5, a half: up
    {BlendColorBurn, 255, 0, 255},     // Cb = 1 comes first
    {BlendColorBurn, 254, 0, 0},
    {BlendColorBurn, 100, 255, 100},
    {BlendColorBurn, 200, 128, 145},  // 255 - 255 x 55 / 128 = 145.4
    {BlendColorBurn, 0, 128, 0},
    {BlendColorBurn, 254, 2, 128},  // 255 - 127.5, a half: up
    {BlendHardLight, 200, 100, 157},
    {BlendHardLight, 100, 200, 188},
    {BlendHardLight, 0, 128, 1},  // Cs just above 1/2
    {BlendHardLight, 255, 0, 0},
    {BlendSoftLight, 0, 200, 0},
    {BlendSoftLight, 255, 30, 255},
    {BlendSoftLight, 128, 0, 64},    // Cb^2: 64.25
    {BlendSoftLight, 200, 0, 157},   // 156.9
    {BlendSoftLight, 63, 255, 127},  // Cb = 0.247 <= 0.25: D = 0.49706, 126.75
    {BlendSoftLight, 64, 255, 128},  // Cb = 0.251: sqrt = 0.50098, 127.75
    {BlendSoftLight, 64, 128, 64},   // 64 + (sqrt(64 x 255) - 64) / 255 = 64.25
    {BlendDifference, 100, 200, 100},
    {BlendDifference, 200, 100, 100},
    {BlendDifference, 255, 255, 0},
    {BlendExclusion, 100, 200, 143},  // 300 - 2 x 20000 / 255 = 143.1
    {BlendExclusion, 255, 255, 0},
    {BlendExclusion, 255, 0, 255},
    {BlendAdd, 100, 200, 255},
    {BlendAdd, 100, 100, 200},
    {BlendAdd, 0, 0, 0},
};

TEST(CompositeRowsTest, EachModesHandWorkedTargets) {
    for (const TargetCase &c : kTargetCases) {
        SCOPED_TRACE(std::string(ModeWord(c.mode)) + ": Cb " + std::to_string(c.base) + ", Cs " +
                     std::to_string(c.glow));
        EXPECT_EQ(int(ReferenceTarget(c.mode, c.base, c.glow)), int(c.target)) << "model";
        const Pixel8 layer{255, c.base, c.base, c.base}, matte{255, c.glow, c.glow, c.glow};
        for (const CompositeMixTable *variant : Variants()) {
            uint8_t out[4] = {};
            variant->modes[c.mode](reinterpret_cast<const uint8_t *>(&layer),
                                   reinterpret_cast<const uint8_t *>(&matte), 1, 100,
                                   BlendTargetTable(c.mode), out);
            EXPECT_EQ(int(out[0]), int(c.target)) << VariantName(variant);
        }
    }
}

TEST(CompositeRowsTest, PixelsOutsideTheMatteKeepTheirColour) {
    // A 5 x 3 matte of full white glow at full alpha, under a 9-pixel row at
    // origins that put the row's ends, or the whole row, outside it.
    std::vector<Pixel8> matteStorage(15, Pixel8{255, 255, 255, 255});
    PixelBuffer matte = BufferOf(matteStorage, 5, 3);
    CompositeSettings settings{100, BlendNormal};
    std::vector<Pixel8> layer(9);
    for (int x = 0; x < 9; ++x) layer[x] = Pixel8{200, uint8_t(10 * x), uint8_t(x), 3};
    struct Case {
        int32_t originX, matteY;
        int first, end;  // the pixels that turn white
    };
    for (Case c : {Case{-2, 1, 2, 7}, Case{0, 0, 0, 5}, Case{3, 2, 0, 2}, Case{-9, 1, 0, 0},
                   Case{5, 1, 0, 0}, Case{0, -1, 0, 0}, Case{0, 3, 0, 0}}) {
        std::vector<uint8_t> out(9 * 4);
        CompositeLayerRow(matte, c.originX, c.matteY, settings, layer.data(), 9, out.data());
        for (int x = 0; x < 9; ++x) {
            bool white = x >= c.first && x < c.end;
            const uint8_t *p = &out[4 * x];
            EXPECT_EQ(p[0], white ? 255 : 10 * x) << "origin " << c.originX << ", x " << x;
            EXPECT_EQ(p[1], white ? 255 : x);
            EXPECT_EQ(p[2], white ? 255 : 3);
            EXPECT_EQ(p[3], 200);
        }
    }
}

}  // namespace
