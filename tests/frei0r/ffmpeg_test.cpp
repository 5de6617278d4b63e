// The filter in ffmpeg: found by name in FREI0R_PATH, its values positional
// in filter_params, the frame out of ffmpeg byte for byte the tool's, on
// frames with real alpha and on an opaque RGB frame that ffmpeg converts to
// RGBA. Widths are multiples of 16: ffmpeg 5.1 pads the rows of other
// widths, which frei0r cannot describe (own_host_test covers those widths).
#include <gtest/gtest.h>
#include <png.h>

#include "tests/frei0r/frei0r_test_support.h"

namespace {

// Runs ffmpeg on a small picture and compares the decoded result with what the tool makes of the
// same pixels and settings. A test writes in.png into the test folder first; the helpers then run
// the filter chain there and read out.png back. Further tests cover two filters in one chain,
// values outside their range and a module that cannot be found.
class FfmpegTest : public ToolTest {
  protected:
    // ffmpeg -vf chain on in.png into out.png (RGBA), with extra environment.
    ProcessRun Ffmpeg(const std::string &chain, const std::vector<std::string> &env = {}) {
        std::vector<std::string> variables = {FilterFolderVariable()};
        variables.insert(variables.end(), env.begin(), env.end());
        // The file names are relative, so the run must start in folder_. Without -y a second run
        // in the same test would not replace the first one's out.png.
        return RunProgram({"ffmpeg", "-v", "error", "-y", "-i", "in.png", "-vf", chain, "-pix_fmt",
                           "rgba", "out.png"},
                          variables, folder_);
    }
    std::vector<uint8_t> FfmpegOutput(const std::string &chain) {
        ProcessRun run = Ffmpeg(chain);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        // ASSERT cannot be used in a function that returns a value, so the failure is recorded
        // above and an empty frame returned.
        if (run.exitCode != 0) return {};
        return ReadPicture(Path("out.png")).rgba;
    }
};

std::string FilterStep(const std::string &params) {
    std::string step = "frei0r=filter_name=innerglow";
    // Empty params leave the option out altogether, so ffmpeg passes no values to the filter.
    return params.empty() ? step : step + ":filter_params=" + params;
}

// Kept apart from FfmpegTest so that the TEST_F cases below run once, without a parameter.
class FfmpegSettingsTest : public FfmpegTest, public testing::WithParamInterface<SettingsCase> {};

TEST_P(FfmpegSettingsTest, EqualsTheToolOnAFrameWithAlpha) {
    const SettingsCase &c = GetParam();
    const int width = 64, height = 40;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    std::vector<uint8_t> expected = ToolOutput(folder_, width, height, frame, c.toolOptions);
    WriteFixture(Path("in.png"), RgbaFixture(width, height, frame));
    EXPECT_EQ(FfmpegOutput(FilterStep(c.ffmpegParams)), expected);
}

TEST_P(FfmpegSettingsTest, EqualsTheToolOnAnOpaqueRgbFrame) {
    const SettingsCase &c = GetParam();
    const int width = 48, height = 32;
    std::vector<uint8_t> frame = OpaqueFrame(width, height);
    std::vector<uint8_t> expected = ToolOutput(folder_, width, height, frame, c.toolOptions);
    PngFixture rgb;
    rgb.width = width;
    rgb.height = height;
    rgb.colorType = PNG_COLOR_TYPE_RGB;
    // Drops each fourth byte, the alpha: 48 x 32 pixels go from 6144 bytes to 4608 samples. The
    // tool still gets the RGBA frame.
    for (size_t i = 0; i < frame.size(); ++i)
        if (i % 4 != 3) rgb.samples.push_back(frame[i]);
    WriteFixture(Path("in.png"), rgb);
    EXPECT_EQ(FfmpegOutput(FilterStep(c.ffmpegParams)), expected);
}

INSTANTIATE_TEST_SUITE_P(Settings, FfmpegSettingsTest, testing::ValuesIn(SettingsCases()),
                         [](const testing::TestParamInfo<SettingsCase> &info) {
                             return std::string(info.param.name);
                         });

// A transparent pixel keeps the colour it stores, which an RGB export shows;
// every other pixel is the tool's. The shape frame's corners are
// transparent in varied colours, under the glow in Edge and near the shape
// in Center.
TEST_F(FfmpegTest, TransparentPixelsKeepTheirColourInRgbaAndRgbExports) {
    const int width = 64, height = 40;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    WriteFixture(Path("in.png"), RgbaFixture(width, height, frame));
    for (const char *pixelFormat : {"rgba", "rgb24"})
        for (const SettingsCase &c : SettingsCases()) {
            SCOPED_TRACE(std::string(pixelFormat) + " " + c.name);
            std::vector<uint8_t> tool = ToolOutput(folder_, width, height, frame, c.toolOptions);
            ProcessRun run =
                RunProgram({"ffmpeg", "-v", "error", "-y", "-i", "in.png", "-vf",
                            FilterStep(c.ffmpegParams), "-pix_fmt", pixelFormat, "out.png"},
                           {FilterFolderVariable()}, folder_);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            std::vector<uint8_t> out = ReadPicture(Path("out.png")).rgba;
            ASSERT_EQ(out.size(), frame.size());
            long transparent = 0, wrong = 0;
            for (size_t i = 0; i < frame.size(); i += 4) {
                const uint8_t *expected = frame[i + 3] == 0 ? &frame[i] : &tool[i];
                transparent += frame[i + 3] == 0;
                for (int channel = 0; channel < 3; ++channel)
                    wrong += out[i + channel] != expected[channel];
            }
            EXPECT_GT(transparent, 0);
            EXPECT_EQ(wrong, 0);
        }
}

// Mode, ffmpeg's seventh value, chooses each mode over Screen, in either
// state of Screen.
TEST_F(FfmpegTest, ModeParameterEqualsTheToolsMode) {
    const int width = 48, height = 32;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    WriteFixture(Path("in.png"), RgbaFixture(width, height, frame));
    struct Case {
        const char *params, *mode;
    };
    for (Case c : {Case{"y|0.03", "multiply"}, Case{"n|0.07", "color-dodge"},
                   Case{"y|0.08", "color-burn"}, Case{"n|0.10", "soft-light"},
                   Case{"y|0.11", "difference"}, Case{"y|0.02", "normal"}, Case{"n|0", "normal"}}) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(FfmpegOutput(FilterStep(std::string("0xFF8040|0.2|0.3|y|1|") + c.params)),
                  ToolOutput(folder_, width, height, frame,
                             {"--color", "FF8040", "--blur", "10", "--intensity", "180",
                              "--opacity", "100", "--mode", c.mode}));
    }
}

TEST_F(FfmpegTest, TwoInstancesInOneGraphEqualTheToolTwice) {
    const int width = 32, height = 32;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    const SettingsCase &first = SettingsCases()[1], &second = SettingsCases()[2];
    std::vector<uint8_t> once = ToolOutput(folder_, width, height, frame, first.toolOptions);
    // The tool's first result is the second run's input, just as the comma in the chain feeds one
    // filter into the next.
    std::vector<uint8_t> twice = ToolOutput(folder_, width, height, once, second.toolOptions);
    WriteFixture(Path("in.png"), RgbaFixture(width, height, frame));
    EXPECT_EQ(FfmpegOutput(FilterStep(first.ffmpegParams) + "," + FilterStep(second.ffmpegParams)),
              twice);
}

TEST_F(FfmpegTest, ValuesOutOfRangeEqualTheClampedOnes) {
    const int width = 32, height = 16;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    WriteFixture(Path("in.png"), RgbaFixture(width, height, frame));
    // Colour 2/-1/0.5 is limited to 1/0/0.5, or FF0080; 7 becomes 1, the tool's blur 50; -3
    // becomes 0; and the opacity 2 becomes 1, the tool's 100.
    std::vector<uint8_t> clamped = FfmpegOutput(FilterStep("2/-1/0.5|7|-3|n|2|n"));
    EXPECT_EQ(clamped, FfmpegOutput(FilterStep("1/0/0.5|1|0|n|1|n")));
    EXPECT_EQ(clamped, ToolOutput(folder_, width, height, frame,
                                  {"--color", "FF0080", "--blur", "50", "--intensity", "0",
                                   "--type", "center", "--opacity", "100", "--mode", "normal"}));
}

// A module missing, or cut short as an interrupted copy leaves it.
TEST_F(FfmpegTest, MissingOrCutModuleFailsWithAMessageAndNoSignal) {
    WriteFixture(Path("in.png"), RgbaFixture(16, 16, ShapeFrame(16, 16)));
    WriteBytes(Path("cut.so"), ReadBytes(INNERGLOW_MODULE_PATH).substr(0, 4096));
    for (const char *name : {"missing.so", "cut.so"}) {
        SCOPED_TRACE(name);
        ProcessRun run = Ffmpeg(FilterStep(""), {"INNERGLOW_MODULE=" + Path(name)});
        EXPECT_NE(run.exitCode, 0);
        EXPECT_NE(run.exitCode, -1) << "killed by signal " << run.signal;
        EXPECT_EQ(run.signal, 0);
        EXPECT_NE(run.err.find("innerglow frei0r filter: no instance: "), std::string::npos)
            << run.err;
        EXPECT_NE(run.err.find(name), std::string::npos) << run.err;
    }
}

}  // namespace
