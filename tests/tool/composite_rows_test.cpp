// The composite's row loops against the blend's formula, worked out here in
// plain arithmetic, for every layer value, glow value and matte alpha, at
// several opacities, in both modes, for a matte at the row's place and for
// one at an offset in a padded matte; and the edges of the matte: pixels
// outside it keep their colour.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cpu/processor_features.h"
#include "session/composite.h"
#include "session/simd/composite_mix.h"

namespace {

// The blend as the documents give it, in plain integer division: the target
// is the glow colour (normal) or the screen of the two,
// 255 - (255 - C)(255 - G) / 255 rounded; the result mixes it into the
// layer's channel by alpha / 255 times opacity / 100, rounded, halves up.
// A layer pixel of alpha 0 keeps its colour.
uint8_t ExpectedChannel(int base, int glow, int alpha, int opacity, BlendMode mode,
                        int layerAlpha) {
    if (layerAlpha == 0) return uint8_t(base);
    int target = mode == BlendNormal ? glow : 255 - ((255 - base) * (255 - glow) + 127) / 255;
    int weight = alpha * opacity;  // of 255 x 100
    return static_cast<uint8_t>((base * (25500 - weight) + target * weight + 12750) / 25500);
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
            EXPECT_EQ(wrong, 0) << "opacity " << opacity
                                << (mode == BlendScreen ? " screen" : " normal");
        }
}

// Every instruction set's mixing loop, whichever the processor picks for
// the rows above, over every layer channel and alpha of one glow row per
// glow value.
TEST(CompositeRowsTest, EveryVariantEqualsTheFormula) {
    std::vector<const CompositeMixTable *> variants = {&kBaselineCompositeMix};
#if defined(__x86_64__)
    if (ProcessorRunsAvx2()) variants.push_back(&kAvx2CompositeMix);
#endif
    std::vector<Pixel8> matte = EveryAlphaAndGlow();
    std::vector<Pixel8> layer(256);
    std::vector<uint8_t> out(256 * 4);
    for (const CompositeMixTable *variant : variants)
        for (BlendMode mode : {BlendScreen, BlendNormal})
            for (int32_t opacity : {0, 29, 100}) {
                CompositeMixRoutine mix = mode == BlendScreen ? variant->screen : variant->normal;
                long wrong = 0;
                for (int base = 0; base < 256; base += 3) {
                    for (int x = 0; x < 256; ++x)
                        layer[x] =
                            Pixel8{uint8_t(255 - x), uint8_t(base), uint8_t(255 - x), uint8_t(x)};
                    for (int glow = 0; glow < 256; ++glow) {
                        mix(reinterpret_cast<const uint8_t *>(layer.data()),
                            reinterpret_cast<const uint8_t *>(&matte[size_t(glow) * 256]), 256,
                            uint32_t(opacity), out.data());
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
                    << (variant == &kBaselineCompositeMix ? "baseline" : "avx2") << ", opacity "
                    << opacity << (mode == BlendScreen ? " screen" : " normal");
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
