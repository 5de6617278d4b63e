// The module caps its output at a size of its own, smaller at a reduced
// resolution. A frame whose glow would not fit is refused with one line
// naming the limit, rather than rendered with the glow cut off at its right
// or bottom edge; a frame whose glow just fits renders with the glow at every
// edge.
#include "tests/support/tool_harness.h"

namespace {

struct LimitCase {
    const char *name;
    int width;
    int height;
    std::vector<std::string> settings;
    std::string refusal;  // the words of the one-line error; "" when the frame renders
};

void PrintTo(const LimitCase &c, std::ostream *os) { *os << c.name; }

class OutputLimitTest : public ToolTest, public testing::WithParamInterface<LimitCase> {};

const uint8_t kColor[4] = {40, 60, 80, 255};

bool SameColor(const uint8_t *pixel) { return std::equal(kColor, kColor + 4, pixel); }

TEST_P(OutputLimitTest, GlowFitsOrTheFrameIsRefused) {
    const LimitCase &c = GetParam();
    std::vector<uint8_t> rgba;
    for (int i = 0; i < c.width * c.height; ++i) rgba.insert(rgba.end(), kColor, kColor + 4);
    WriteFixture(Path("in.png"), RgbaFixture(c.width, c.height, rgba));
    std::vector<std::string> args = c.settings;
    args.insert(args.end(), {"in.png", "-o", "out.png"});
    ToolRun run = Run(args);
    if (!c.refusal.empty()) {
        EXPECT_EQ(run.exitCode, 1);
        std::vector<std::string> lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        EXPECT_EQ(lines[0], "innerglow: in.png: " + c.refusal);
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{"in.png"});
        return;
    }
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Picture out = ReadPicture(Path("out.png"));
    ASSERT_EQ(out.width, c.width);
    bool blurred = c.settings[1] != "0";
    // An Edge glow of an opaque frame comes in from the frame's border: on
    // the right and bottom as on the left and top.
    int midX = c.width / 2, midY = c.height / 2;
    EXPECT_NE(SameColor(out.At(0, midY)), blurred);
    EXPECT_NE(SameColor(out.At(c.width - 1, midY)), blurred);
    EXPECT_NE(SameColor(out.At(midX, 0)), blurred);
    EXPECT_NE(SameColor(out.At(midX, c.height - 1)), blurred);
}

// At 1/4 the module's output is at most 7500 pixels wide; a Blur of 50 px
// reaches 12 output pixels beyond each side of the frame.
const std::vector<std::string> kQuarter = {"--blur", "50",           "--intensity",
                                           "100",    "--downsample", "1/4"};

INSTANTIATE_TEST_SUITE_P(
    Frames, OutputLimitTest,
    testing::Values(
        LimitCase{"quarter_resolution_too_wide", 8000, 40, kQuarter,
                  "8000 x 40 pixels with a glow of 12 pixels on each side need an output of at "
                  "least 8024 x 64 pixels, but the module limits its output to 7500 pixels wide "
                  "at this resolution"},
        LimitCase{"quarter_resolution_one_pixel_too_wide", 7477, 40, kQuarter,
                  "7477 x 40 pixels with a glow of 12 pixels on each side need an output of at "
                  "least 7501 x 64 pixels, but the module limits its output to 7500 pixels wide "
                  "at this resolution"},
        LimitCase{"quarter_resolution_just_fits", 7476, 40, kQuarter, ""},
        LimitCase{"quarter_vertical_resolution_too_high",
                  30,
                  7480,
                  {"--blur", "50", "--downsample", "1/1,1/4"},
                  "30 x 7480 pixels with a glow of 31 pixels on each side need an output of at "
                  "least 92 x 7542 pixels, but the module limits its output to 7500 pixels high "
                  "at this resolution"},
        LimitCase{"full_resolution_with_glow",
                  30000,
                  3,
                  {"--blur", "5"},
                  "30000 x 3 pixels with a glow of 5 pixels on each side need an output of at "
                  "least 30010 x 13 pixels, but the module limits its output to 30000 pixels wide "
                  "at this resolution"},
        LimitCase{"full_resolution_without_glow", 30000, 3, {"--blur", "0"}, ""}),
    [](const testing::TestParamInfo<LimitCase> &info) { return std::string(info.param.name); });

}  // namespace
