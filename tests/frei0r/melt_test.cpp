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
    // more: the consumer's properties; filterMore: the filter's.
    ProcessRun Melt(int lastFrame, const std::string &target, const std::vector<std::string> &more,
                    const std::vector<std::string> &filterMore = {}) {
        std::vector<std::string> args = {"melt",     "-silent",
                                         "-profile", "profile",
                                         "in.png",   "out=" + std::to_string(lastFrame),
                                         "-filter",  "frei0r.innerglow",
                                         "Blur=0.4", "Intensity=0.25"};
        args.insert(args.end(), filterMore.begin(), filterMore.end());
        // real_time=-1: no frame dropped on a loaded machine; more may
        // give real_time=-N.
        args.insert(args.end(), {"-consumer", "avformat:" + target, "vcodec=png", "pix_fmt=rgba",
                                 "mlt_image_format=rgba", "real_time=-1"});
        args.insert(args.end(), more.begin(), more.end());
        return RunMelt(args, {FilterFolderVariable()}, folder_, target);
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
    EXPECT_EQ(run.err.find("bands"), std::string::npos) << "whole frames are not bands\n"
                                                        << run.err;
    for (int i = 1; i <= frames; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "out%03d.png", i);
        EXPECT_EQ(ReadPicture(Path(name)).rgba, expected) << name;
    }
}

// Mode changed while melt runs, by discrete keyframes over Screen set to
// false: 0 leaves normal, then multiply, soft light, add, and a value past
// the table, which leaves Screen's choice again.
TEST_F(MeltTest, ModeKeyframesChangeTheModeWhileRunning) {
    const int width = 40, height = 30;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    WriteFixture(Path("in.png"), RgbaFixture(width, height, frame));
    WriteProfile(width, height);
    const char *modes[] = {"normal", "multiply", "soft-light", "add", "normal"};
    ProcessRun run =
        Melt(4, "out%03d.png", {}, {"Screen=0", "Mode=0|=0;1|=0.03;2|=0.10;3|=0.13;4|=0.5"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int i = 0; i < 5; ++i) {
        std::vector<std::string> options = kToolOptions;
        options.insert(options.end(), {"--mode", modes[i]});
        char name[32];
        std::snprintf(name, sizeof name, "out%03d.png", i + 1);
        EXPECT_EQ(ReadPicture(Path(name)).rgba, ToolOutput(folder_, width, height, frame, options))
            << name << ", " << modes[i];
    }
}

// The filter's threads property hands the filter bands of each frame, which
// a blur cannot take; the filter sees it and says so once, at any count.
TEST_F(MeltTest, ThreadsPropertyIsReportedOnce) {
    const int width = 40, height = 32;
    WriteFixture(Path("in.png"), RgbaFixture(width, height, ShapeFrame(width, height)));
    WriteProfile(width, height);
    for (const char *threads : {"threads=2", "threads=4"}) {
        ProcessRun run = Melt(3, "out%03d.png", {}, {threads});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        int reports = 0;
        for (const std::string &line : Lines(run.err))
            if (line.find("innerglow frei0r filter:") != std::string::npos &&
                line.find("MLT's threads property") != std::string::npos)
                ++reports;
        EXPECT_EQ(reports, 1) << threads << "\n" << run.err;
    }
}

}  // namespace
