// Every PNG colour type the tool accepts comes out as the RGBA it stands for.
// With Blur 0, Glow Type Center and opacity 0 the composite leaves every
// pixel as it was read, so the output is the tool's decoding of the input.
// A 16-bit input comes out 16-bit with its samples as they were (gray as
// red, green and blue, alpha added where it has none, as every PNG is
// read), and the module's layer is its 8-bit rounding: its
// matte is the matte of the rounded image written as an 8-bit PNG.
#include <png.h>

#include "tests/support/tool_harness.h"

namespace {

// expectedRgba holds four 8-bit values per pixel, row after row. For a 16-bit fixture it is the
// rounded image, so it feeds the matte comparison and is not compared with the tool's output
// samples.
struct ColorTypeCase {
    const char *name;
    PngFixture fixture;
    std::vector<uint8_t> expectedRgba;
};

// Samples are one per entry at the image's own depth, not packed into bytes, so 1-bit gray is
// given as {1, 0, 1}. Key colour, palette and interlacing keep their defaults until the caller
// sets them.
PngFixture Fixture(int width, int height, int depth, int type, std::vector<uint16_t> samples) {
    PngFixture f;
    f.width = width;
    f.height = height;
    f.bitDepth = depth;
    f.colorType = type;
    f.samples = std::move(samples);
    return f;
}

std::vector<ColorTypeCase> Cases() {
    std::vector<ColorTypeCase> cases;
    cases.push_back({"gray8",
                     Fixture(3, 1, 8, PNG_COLOR_TYPE_GRAY, {0, 77, 255}),
                     {0, 0, 0, 255, 77, 77, 77, 255, 255, 255, 255, 255}});
    // 1-bit gray expands 0 and 1 to 0 and 255.
    cases.push_back({"gray1",
                     Fixture(3, 1, 1, PNG_COLOR_TYPE_GRAY, {1, 0, 1}),
                     {255, 255, 255, 255, 0, 0, 0, 255, 255, 255, 255, 255}});
    // 4-bit gray steps by 17.
    cases.push_back({"gray4",
                     Fixture(2, 1, 4, PNG_COLOR_TYPE_GRAY, {3, 15}),
                     {51, 51, 51, 255, 255, 255, 255, 255}});
    {
        // The key is 9, so the first pixel turns transparent but keeps its gray, while 10, one
        // step away, stays opaque.
        PngFixture keyed = Fixture(2, 1, 8, PNG_COLOR_TYPE_GRAY, {9, 10});
        keyed.hasKeyColor = true;
        keyed.keyColor[0] = 9;
        cases.push_back({"gray8_with_tRNS", keyed, {9, 9, 9, 0, 10, 10, 10, 255}});
    }
    // The first pixel has alpha 0 and must still come out as 200: colour under full transparency
    // is not cleared.
    cases.push_back({"gray_alpha8",
                     Fixture(2, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {200, 0, 30, 128}),
                     {200, 200, 200, 0, 30, 30, 30, 128}});
    {
        // The indices are out of order so that a mix-up shows: index 2 takes bytes 6 to 8 of the
        // palette, 70, 80, 90.
        PngFixture palette = Fixture(3, 1, 8, PNG_COLOR_TYPE_PALETTE, {2, 0, 1});
        palette.palette = {10, 20, 30, 40, 50, 60, 70, 80, 90};
        cases.push_back({"palette", palette, {70, 80, 90, 255, 10, 20, 30, 255, 40, 50, 60, 255}});
        // Entries past the end of the tRNS list stay opaque.
        palette.paletteAlpha = {0, 128};
        // Each case holds its own copy of the fixture, so the alpha list set here does not reach
        // the "palette" case already stored.
        cases.push_back(
            {"palette_with_tRNS", palette, {70, 80, 90, 255, 10, 20, 30, 0, 40, 50, 60, 128}});
        // Indices of 2 bits reach all four entries; entries 2 and 3 have no alpha of their own and
        // come out as 255.
        PngFixture small = Fixture(4, 1, 2, PNG_COLOR_TYPE_PALETTE, {0, 1, 2, 3});
        small.palette = {1, 2, 3, 4, 5, 6, 7, 8, 9, 250, 251, 252};
        small.paletteAlpha = {255, 7};
        cases.push_back({"palette2_with_tRNS",
                         small,
                         {1, 2, 3, 255, 4, 5, 6, 7, 7, 8, 9, 255, 250, 251, 252, 255}});
    }
    cases.push_back({"rgb8",
                     Fixture(2, 1, 8, PNG_COLOR_TYPE_RGB, {1, 2, 3, 253, 254, 255}),
                     {1, 2, 3, 255, 253, 254, 255, 255}});
    {
        // The second pixel differs from the key in blue alone and must stay opaque: a pixel is
        // keyed only when all three channels match.
        PngFixture keyed = Fixture(2, 1, 8, PNG_COLOR_TYPE_RGB, {1, 2, 3, 1, 2, 4});
        keyed.hasKeyColor = true;
        keyed.keyColor[0] = 1, keyed.keyColor[1] = 2, keyed.keyColor[2] = 3;
        cases.push_back({"rgb8_with_tRNS", keyed, {1, 2, 3, 0, 1, 2, 4, 255}});
    }
    cases.push_back({"rgba8",
                     Fixture(2, 1, 8, PNG_COLOR_TYPE_RGB_ALPHA, {5, 6, 7, 0, 8, 9, 10, 99}),
                     {5, 6, 7, 0, 8, 9, 10, 99}});
    // 16 bits to 8: v8 = round(v16 / 257), halves (at 257k + 128.5) rounding up:
    // 128 -> 0, 129 -> 1, 32767 -> 127, 32896 = 128 * 257 -> 128,
    // 51528 -> 200, 51529 -> 201, 65535 -> 255.
    cases.push_back({"rgb16",
                     Fixture(2, 1, 16, PNG_COLOR_TYPE_RGB, {128, 129, 32767, 32896, 51528, 51529}),
                     {0, 1, 127, 255, 128, 200, 201, 255}});
    // Alpha is rounded by the same rule as colour: 128 becomes 0 and 65535 becomes 255.
    cases.push_back({"rgba16",
                     Fixture(2, 1, 16, PNG_COLOR_TYPE_RGB_ALPHA,
                             {65535, 0, 257, 128, 32896, 51529, 51528, 65535}),
                     {255, 0, 1, 0, 128, 201, 200, 255}});
    cases.push_back({"gray16",
                     Fixture(2, 1, 16, PNG_COLOR_TYPE_GRAY, {129, 65535}),
                     {1, 1, 1, 255, 255, 255, 255, 255}});
    cases.push_back({"gray_alpha16",
                     Fixture(2, 1, 16, PNG_COLOR_TYPE_GRAY_ALPHA, {32767, 32896, 0, 65535}),
                     {127, 127, 127, 128, 0, 0, 0, 255}});
    {
        // All nine values differ, so a pixel put in the wrong place by the interlace passes
        // changes the result.
        PngFixture interlaced =
            Fixture(3, 3, 8, PNG_COLOR_TYPE_GRAY, {0, 10, 20, 30, 40, 50, 60, 70, 80});
        interlaced.interlaced = true;
        std::vector<uint8_t> expected;
        for (uint8_t v : {0, 10, 20, 30, 40, 50, 60, 70, 80})
            expected.insert(expected.end(), {v, v, v, 255});
        cases.push_back({"gray8_interlaced", interlaced, expected});
    }
    return cases;
}

// GoogleTest finds this through the argument's namespace, so it has to stay beside ColorTypeCase;
// failures then show the case name instead of raw bytes.
void PrintTo(const ColorTypeCase &c, std::ostream *os) { *os << c.name; }

class ColorTypeTest : public ToolTest, public testing::WithParamInterface<ColorTypeCase> {
  protected:
    // Builds the expected 16-bit RGBA from the fixture's own samples and compares exactly, with no
    // rounding. It knows gray and RGB, each with or without alpha; palette indices would be
    // misread as RGB.
    void ExpectSamplesKept(const PngFixture &in, const Samples16 &out) {
        bool gray =
            in.colorType == PNG_COLOR_TYPE_GRAY || in.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
        bool alpha =
            in.colorType == PNG_COLOR_TYPE_RGB_ALPHA || in.colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
        std::vector<uint16_t> expected;
        // Samples per input pixel: 1 for gray, 2 for gray with alpha, 3 for RGB, 4 for RGBA.
        size_t step = (gray ? 1 : 3) + (alpha ? 1 : 0);
        for (size_t at = 0; at < in.samples.size(); at += step) {
            // Gray repeats its one sample: {32767, 32896} gives 32767 three times, then 32896 as
            // alpha.
            for (int c = 0; c < 3; ++c) expected.push_back(in.samples[at + (gray ? 0 : c)]);
            expected.push_back(alpha ? in.samples[at + step - 1] : 65535);
        }
        EXPECT_EQ(out.width, in.width);
        EXPECT_EQ(out.channels, 4);
        // With width and channel count fixed above, equal sample lists also mean equal heights.
        EXPECT_EQ(out.samples, expected);
    }
    // Reads in.png, which the test body must have written first.
    void ExpectLayerIsTheRounding(const ColorTypeCase &c) {
        WriteFixture(Path("rounded.png"),
                     RgbaFixture(c.fixture.width, c.fixture.height, c.expectedRgba));
        // Both runs share these options, so only the input image can make the mattes differ.
        std::vector<std::string> matte = {"--matte", "--blur",      "3",  "--type",
                                          "center",  "--intensity", "100"};
        auto args = [&](const char *in, const char *out) {
            std::vector<std::string> all = matte;
            all.insert(all.end(), {in, "-o", out});
            return all;
        };
        // A failed ASSERT leaves only this helper, not the calling test, which is why the caller
        // does nothing after it.
        ASSERT_EQ(Run(args("in.png", "matte16.png")).exitCode, 0);
        ASSERT_EQ(Run(args("rounded.png", "matte8.png")).exitCode, 0);
        EXPECT_EQ(ReadPicture(Path("matte16.png")).rgba, ReadPicture(Path("matte8.png")).rgba);
    }
};

TEST_P(ColorTypeTest, ReadsAsExpectedRgba) {
    const ColorTypeCase &c = GetParam();
    WriteFixture(Path("in.png"), c.fixture);
    ToolRun run =
        Run({"--blur", "0", "--type", "center", "--opacity", "0", "in.png", "-o", "out.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // A run that succeeds must also print nothing to the error stream.
    EXPECT_EQ(run.err, "");
    if (c.fixture.bitDepth == 16) {
        ExpectSamplesKept(c.fixture, ReadSamples16(Path("out.png")));
        ExpectLayerIsTheRounding(c);
        return;
    }
    Picture out = ReadPicture(Path("out.png"));
    EXPECT_EQ(out.width, c.fixture.width);
    EXPECT_EQ(out.height, c.fixture.height);
    EXPECT_EQ(out.rgba, c.expectedRgba);
}

INSTANTIATE_TEST_SUITE_P(EveryKind, ColorTypeTest, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<ColorTypeCase> &info) {
                             // GoogleTest requires these names to be unique and made of letters,
                             // digits and underscores, so new cases must be named that way.
                             return std::string(info.param.name);
                         });

}  // namespace
