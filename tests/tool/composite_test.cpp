// The default output: the glow colour laid over the layer's colour by the
// matte's alpha times the opacity, screen or normal, the layer's alpha kept.
// With Blur 0 and Glow Type Center the matte's alpha is the layer's own
// alpha, so each expected value below follows by hand from
//     out = round(C + (B - C) * m / 255 * opacity / 100),
// B being the glow colour G (normal) or 255 - (255 - C)(255 - G) / 255 (screen).
#include <cstdio>

#include "composite/composite.h"
#include "tests/support/tool_harness.h"

namespace {

struct CompositeCase {
    const char *name;
    std::vector<std::string> options;
    std::vector<uint8_t> input;     // RGBA pixels of a one-row image
    std::vector<uint8_t> expected;  // RGBA pixels of the output
};

const std::vector<uint8_t> kThreePixels = {
    100, 200, 50, 255,  // opaque: m = 255
    100, 200, 50, 128,  // half covered: m = 128
    10,  20,  30, 0,    // outside the layer: m = 0
};

void PrintTo(const CompositeCase &c, std::ostream *os) { *os << c.name; }

class CompositeTest : public ToolTest, public testing::WithParamInterface<CompositeCase> {};

TEST_P(CompositeTest, BlendsTheKnownPixels) {
    const CompositeCase &c = GetParam();
    WriteFixture(Path("in.png"), RgbaFixture(int(c.input.size() / 4), 1, c.input));
    std::vector<std::string> args = {"--blur", "0"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"in.png", "-o", "out.png"});
    ToolRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Picture out = ReadPicture(Path("out.png"));
    EXPECT_EQ(out.width, int(c.input.size() / 4));
    EXPECT_EQ(out.height, 1);
    EXPECT_EQ(out.rgba, c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    KnownPixels, CompositeTest,
    testing::Values(
        // White at full opacity: 100 + 155 * 128/255 = 177.8, 200 + 55 * 0.502 = 227.6,
        // 50 + 205 * 0.502 = 152.9.
        CompositeCase{
            "normal_white",
            {"--type", "center", "--mode", "normal", "--opacity", "100", "--color", "FFFFFF"},
            kThreePixels,
            {255, 255, 255, 255, 178, 228, 153, 128, 10, 20, 30, 0}},
        // Screen with red: red becomes 255, screen with 0 keeps green and blue.
        CompositeCase{"screen_red",
                      {"--type", "center", "--opacity", "100", "--color", "ff0000"},
                      kThreePixels,
                      {255, 200, 50, 255, 178, 200, 50, 128, 10, 20, 30, 0}},
        // Screen with mid gray: 0 -> 128; 255 stays; 64 -> 255 - 191 * 127/255 = 159.9.
        CompositeCase{"screen_gray",
                      {"--type", "center", "--opacity", "100", "--color", "808080"},
                      {0, 255, 64, 255},
                      {128, 255, 160, 255}},
        // Black at the default 75 %: a quarter of the colour is left.
        CompositeCase{"normal_black_default_opacity",
                      {"--type", "center", "--mode", "normal", "--color", "000000"},
                      {100, 200, 40, 255},
                      {25, 50, 10, 255}},
        // Edge inverts the matte: the opaque pixel gets none of the glow and the
        // half-covered one m = 127: 100 + 155 * 127/255 = 177.2, 227.4, 152.1.
        // The transparent pixel, under m = 255, keeps its colour.
        CompositeCase{
            "edge_normal_white",
            {"--type", "edge", "--mode", "normal", "--opacity", "100", "--color", "FFFFFF"},
            kThreePixels,
            {100, 200, 50, 255, 177, 227, 152, 128, 10, 20, 30, 0}},
        // The defaults (Edge, screen FA FA BE at 75 %) over a transparent
        // background: alpha 0 keeps black and any other stored colour; alpha 1
        // (m = 254) gets 250 * 254/255 * 0.75 = 186.8 and 190 * 0.747 = 141.9.
        CompositeCase{"edge_defaults_transparent",
                      {},
                      {0, 0, 0, 0, 10, 20, 30, 0, 0, 0, 0, 1},
                      {0, 0, 0, 0, 10, 20, 30, 0, 187, 187, 142, 1}}),
    [](const testing::TestParamInfo<CompositeCase> &info) { return std::string(info.param.name); });

// The README's and docs/composite.md's tables of modes are the composite's
// table, row for row, and the tool takes each word: the one table every list
// is made from.
TEST_F(ToolTest, EveryModeOfTheTableIsInTheDocumentsAndTheTool) {
    const std::string readme = ReadBytes(INNERGLOW_SOURCE_DIR "/README.md");
    const std::string docs = ReadBytes(INNERGLOW_SOURCE_DIR "/docs/composite.md");
    WriteFixture(Path("in.png"), RgbaFixture(1, 1, {100, 200, 50, 255}));
    for (int i = 0; i < BlendModeCount; ++i) {
        const BlendModeName &mode = kBlendModeNames[i];
        char value[8];
        std::snprintf(value, sizeof value, "%.2f", (i + 1) / 100.0);
        std::string row = std::string("| `") + mode.word + "` | " + mode.title + " | " + value +
                          " | " + mode.formula + " |\n";
        EXPECT_NE(readme.find(row), std::string::npos) << "README: " << row;
        EXPECT_NE(docs.find(row), std::string::npos) << "docs/composite.md: " << row;
        ToolRun run = Run({"--mode", mode.word, "in.png", "-o", "out.png"});
        EXPECT_EQ(run.exitCode, 0) << mode.word << ": " << run.err;
    }
}

}  // namespace
