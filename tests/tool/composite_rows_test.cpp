// The composite's row loops against the blend's plain formula (BlendChannel)
// for every layer value, glow value and matte alpha, at several opacities,
// in both modes, both from the host's ARGB layer and in place on RGBA
// frames; and the edges of the matte: pixels outside it keep their colour.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "session/composite.h"

namespace {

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

TEST(CompositeRowsTest, EveryValueEqualsThePlainFormula) {
    std::vector<Pixel8> matteStorage = EveryAlphaAndGlow();
    PixelBuffer matte = BufferOf(matteStorage, 256, 256);
    std::vector<Pixel8> layer(256);
    std::vector<uint8_t> out(256 * 4), frame(256 * 4);
    for (BlendMode mode : {BlendScreen, BlendNormal})
        for (int32_t opacity : {0, 1, 29, 75, 100}) {
            CompositeSettings settings{opacity, mode};
            long wrong = 0;
            for (int base = 0; base < 256; ++base) {
                // Red is the base, green and blue other values, alpha varies.
                for (int x = 0; x < 256; ++x)
                    layer[x] = Pixel8{uint8_t(255 - x), uint8_t(base), uint8_t(x), uint8_t(7 * x)};
                for (int glow = 0; glow < 256; ++glow) {
                    CompositeLayerRow(matte, 0, glow, settings, layer.data(), 256, out.data());
                    for (int x = 0; x < 256; ++x) {
                        uint32_t weight = uint32_t(x) * uint32_t(opacity);
                        const uint8_t *pixel = &out[4 * x];
                        wrong +=
                            pixel[0] != BlendChannel(uint8_t(base), uint8_t(glow), weight, mode);
                        wrong += pixel[1] != BlendChannel(uint8_t(x), uint8_t(glow), weight, mode);
                        wrong +=
                            pixel[2] != BlendChannel(uint8_t(7 * x), uint8_t(glow), weight, mode);
                        wrong += pixel[3] != uint8_t(255 - x);
                    }
                }
                // The in-place composite of an RGBA frame, one row per glow value.
                if (base % 17 == 0)
                    for (int glow = 0; glow < 256; glow += 5) {
                        for (int x = 0; x < 256; ++x) {
                            uint8_t *p = &frame[4 * x];
                            p[0] = uint8_t(base), p[1] = uint8_t(x), p[2] = uint8_t(7 * x);
                            p[3] = uint8_t(255 - x);
                        }
                        CompositeGlow(matte, 0, glow, settings, RgbaView{frame.data(), 256, 1});
                        CompositeLayerRow(matte, 0, glow, settings, layer.data(), 256, out.data());
                        wrong += frame != out;
                    }
            }
            EXPECT_EQ(wrong, 0) << "opacity " << opacity
                                << (mode == BlendScreen ? " screen" : " normal");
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
