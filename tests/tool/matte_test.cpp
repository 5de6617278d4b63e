// --matte writes the module's output buffer as Render left it: the whole
// grown frame, the glow colour in every pixel, and an alpha equal to the
// plain blur formula of the layer's alpha (or its inverse for Edge) placed at
// the origin the tool prints. The expected geometry of each case follows by
// hand from the output-size rules: growth = mean downsample x 2 x Blur,
// size = layer + 1 + growth, origin = growth / 2, both truncated.
#include "tests/reference/matte_reference.h"
#include "tests/support/tool_harness.h"

namespace {

constexpr int kLayerWidth = 11;
constexpr int kLayerHeight = 9;

// A layer with a solid core, a soft rim and a transparent hole.
std::vector<uint8_t> LayerRgba() {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < kLayerHeight; ++y)
        for (int x = 0; x < kLayerWidth; ++x) {
            int ring =
                std::min(std::min(x, kLayerWidth - 1 - x), std::min(y, kLayerHeight - 1 - y));
            uint8_t alpha = ring == 0 ? 60 : ring == 1 ? 190 : 255;
            if (x == 6 && y == 4) alpha = 0;
            rgba.insert(rgba.end(), {uint8_t(20 * x), uint8_t(25 * y), 77, alpha});
        }
    return rgba;
}

struct MatteCase {
    const char *name;
    std::vector<std::string> options;
    int growth;         // output = layer + 1 + growth on both axes
    int origin;         // the layer's corner in the output, both axes
    int32_t radius;     // the blur radius Render hands on, 16.16 output pixels
    int32_t intensity;  // 16.16
    bool edge;
    uint8_t color[3];
};

// The layer as the module gets it: the PNG's RGBA bytes as Pixel8.
std::vector<Pixel8> LayerPixels() {
    const std::vector<uint8_t> rgba = LayerRgba();
    std::vector<Pixel8> pixels;
    for (size_t i = 0; i < rgba.size(); i += 4)
        pixels.push_back(Pixel8{rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]});
    return pixels;
}

// The alpha of the reference render of the case's layer, placed at its
// origin in an output of the given size.
std::vector<uint8_t> ExpectedAlpha(const MatteCase &c, int width, int height) {
    const std::vector<Pixel8> layer = LayerPixels();
    ReferenceGlow glow;
    glow.blurs = true;
    glow.radius = c.radius;
    glow.intensity = c.intensity;
    glow.edge = c.edge;
    const std::vector<Pixel8> out =
        ReferenceRender(ReferenceLayerAtZero(layer, kLayerWidth, kLayerHeight),
                        ReferenceOutput{width, height, c.origin, c.origin}, glow);
    std::vector<uint8_t> alpha;
    for (const Pixel8 &pixel : out) alpha.push_back(pixel.alpha);
    return alpha;
}

void PrintTo(const MatteCase &c, std::ostream *os) { *os << c.name; }

class MatteTest : public ToolTest, public testing::WithParamInterface<MatteCase> {};

TEST_P(MatteTest, EqualsTheReferenceBlurOfThePlacedAlpha) {
    const MatteCase &c = GetParam();
    WriteFixture(Path("in.png"), RgbaFixture(kLayerWidth, kLayerHeight, LayerRgba()));
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--matte", "in.png", "-o", "matte.png"});
    ToolRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string origin = std::to_string(c.origin);
    EXPECT_EQ(run.out, "origin " + origin + " " + origin + "\n");

    Picture matte = ReadPicture(Path("matte.png"));
    int width = kLayerWidth + 1 + c.growth, height = kLayerHeight + 1 + c.growth;
    ASSERT_EQ(matte.width, width);
    ASSERT_EQ(matte.height, height);
    std::vector<uint8_t> alpha = ExpectedAlpha(c, width, height);
    int wrong = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const uint8_t *p = matte.At(x, y);
            bool right = p[0] == c.color[0] && p[1] == c.color[1] && p[2] == c.color[2] &&
                         p[3] == alpha[y * width + x];
            if (!right && ++wrong <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << int(p[0]) << " "
                              << int(p[1]) << " " << int(p[2]) << " alpha " << int(p[3])
                              << ", expected alpha " << int(alpha[y * width + x]);
        }
    EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, MatteTest,
    testing::Values(
        // The declared defaults: Blur 5, Intensity 0, Edge, colour FA FA BE.
        MatteCase{"defaults", {}, 10, 5, 5 << 16, 0, true, {250, 250, 190}},
        MatteCase{"center_blur3",
                  {"--type", "center", "--blur", "3", "--color", "102030"},
                  6,
                  3,
                  3 << 16,
                  0,
                  false,
                  {16, 32, 48}},
        // 2.5 pixels: growth 5, origin 2; the engine rounds the radius up to 3.
        MatteCase{"center_fraction_full_gain",
                  {"--type", "center", "--blur", "2.5", "--intensity", "600"},
                  5,
                  2,
                  163840,
                  600 << 16,
                  false,
                  {250, 250, 190}},
        // Half resolution: Blur 6 becomes a 3-pixel radius, growth 6.
        MatteCase{"edge_half_resolution",
                  {"--type", "edge", "--blur", "6", "--intensity", "50.5", "--downsample", "1/2"},
                  6,
                  3,
                  3 << 16,
                  3309568,
                  true,
                  {250, 250, 190}},
        // Full width, half height: the mean factor 0.75 on both axes, growth 6.
        MatteCase{"center_mixed_downsample",
                  {"--type", "center", "--blur", "4", "--downsample", "1/1,1/2"},
                  6,
                  3,
                  3 << 16,
                  0,
                  false,
                  {250, 250, 190}}),
    [](const testing::TestParamInfo<MatteCase> &info) { return std::string(info.param.name); });

// The composite over the blurred matte: with white at full opacity in normal
// mode each channel becomes C + (255 - C) * m / 255, m the reference matte
// at the pixel's place; a pixel of alpha 0 (the layer's hole at (6, 4))
// keeps its colour whatever the matte there. With an odd 255 the result is
// never a tie.
TEST_F(ToolTest, CompositeOverABlurredMatteFollowsTheReference) {
    std::vector<uint8_t> layer = LayerRgba();
    WriteFixture(Path("in.png"), RgbaFixture(kLayerWidth, kLayerHeight, layer));
    for (bool edge : {false, true}) {
        SCOPED_TRACE(edge ? "edge" : "center");
        ToolRun run =
            Run({"--type", edge ? "edge" : "center", "--blur", "3", "--intensity", "100", "--mode",
                 "normal", "--opacity", "100", "--color", "FFFFFF", "in.png", "-o", "out.png"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        MatteCase geometry{"", {}, 6, 3, 3 << 16, 100 << 16, edge, {255, 255, 255}};
        int width = kLayerWidth + 7;
        std::vector<uint8_t> matte = ExpectedAlpha(geometry, width, kLayerHeight + 7);
        ASSERT_GT(matte[(4 + 3) * width + 6 + 3], 0) << "the hole lies under the glow";
        Picture out = ReadPicture(Path("out.png"));
        ASSERT_EQ(out.width, kLayerWidth);
        ASSERT_EQ(out.height, kLayerHeight);
        for (int y = 0; y < kLayerHeight; ++y)
            for (int x = 0; x < kLayerWidth; ++x) {
                const uint8_t *in = &layer[(y * kLayerWidth + x) * 4];
                int m = in[3] == 0 ? 0 : matte[(y + 3) * width + x + 3];
                for (int channel = 0; channel < 3; ++channel) {
                    double exact = in[channel] + (255 - in[channel]) * m / 255.0;
                    EXPECT_EQ(out.At(x, y)[channel], int(exact + 0.5))
                        << "pixel (" << x << ", " << y << ") channel " << channel << ", m " << m;
                }
                EXPECT_EQ(out.At(x, y)[3], in[3]) << "the layer's alpha is kept";
            }
    }
}

}  // namespace
