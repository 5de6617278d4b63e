// The filter in melt (MLT 7): frei0r.innerglow with its parameters by name,
// a profile of the frame's own size (MLT scales otherwise), the frame out
// byte for byte the tool's; and several render threads at once, each with
// its own instance, every frame the same.
#include <gtest/gtest.h>

#include "tests/frei0r/frei0r_test_support.h"

namespace {

class MeltTest : public ToolTest {
  protected:
    void WriteProfile(int width, int height) {
        std::string text = "description=test\nframe_rate_num=25\nframe_rate_den=1\n";
        text += "width=" + std::to_string(width) + "\nheight=" + std::to_string(height) + "\n";
        text += "progressive=1\nsample_aspect_num=1\nsample_aspect_den=1\n";
        text += "display_aspect_num=" + std::to_string(width) +
                "\ndisplay_aspect_den=" + std::to_string(height) + "\ncolorspace=709\n";
        WriteBytes(Path("profile"), text);
    }
    ProcessRun Melt(int lastFrame, const std::string &target,
                    const std::vector<std::string> &more) {
        std::vector<std::string> args = {
            "melt",           "-silent",          "-profile",
            "profile",        "in.png",           "out=" + std::to_string(lastFrame),
            "-filter",        "frei0r.innerglow", "Blur=0.4",
            "Intensity=0.25", "-consumer",        "avformat:" + target,
            "vcodec=png",     "pix_fmt=rgba",     "mlt_image_format=rgba"};
        args.insert(args.end(), more.begin(), more.end());
        return RunProgram(args, {FilterFolderVariable()}, folder_);
    }
};

const std::vector<std::string> kToolOptions = {"--blur", "20", "--intensity", "150"};

TEST_F(MeltTest, FrameEqualsTheTool) {
    const int width = 48, height = 36;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    std::vector<uint8_t> expected = ToolOutput(folder_, width, height, frame, kToolOptions);
    WriteFixture(Path("in.png"), RgbaFixture(width, height, frame));
    WriteProfile(width, height);
    ProcessRun run = Melt(0, "out.png", {"update=1"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(ReadPicture(Path("out.png")).rgba, expected);
}

TEST_F(MeltTest, SeveralRenderThreadsGiveEveryFrameTheSame) {
    const int width = 40, height = 30, frames = 12;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    std::vector<uint8_t> expected = ToolOutput(folder_, width, height, frame, kToolOptions);
    WriteFixture(Path("in.png"), RgbaFixture(width, height, frame));
    WriteProfile(width, height);
    ProcessRun run = Melt(frames - 1, "out%03d.png", {"real_time=-4"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int i = 1; i <= frames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "out%03d.png", i);
        EXPECT_EQ(ReadPicture(Path(name)).rgba, expected) << name;
    }
}

}  // namespace
