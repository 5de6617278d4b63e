// The filter in GStreamer: gstreamer1.0-plugins-bad wraps it as the element
// frei0r-filter-innerglow, whose properties are the parameter names in lower
// case and the colour split in three; the frame out equals the tool's.
#include <gtest/gtest.h>

#include "tests/frei0r/frei0r_test_support.h"

namespace {

class GstreamerTest : public ToolTest {
  protected:
    ProcessRun Launch(const std::vector<std::string> &properties) {
        std::vector<std::string> args = {"gst-launch-1.0",
                                         "-q",
                                         "filesrc",
                                         "location=in.png",
                                         "!",
                                         "pngdec",
                                         "!",
                                         "videoconvert",
                                         "!",
                                         "video/x-raw,format=RGBA",
                                         "!",
                                         "frei0r-filter-innerglow"};
        args.insert(args.end(), properties.begin(), properties.end());
        args.insert(args.end(),
                    {"!", "videoconvert", "!", "pngenc", "!", "filesink", "location=out.png"});
        return RunProgram(args, {FilterFolderVariable(), "GST_REGISTRY=" + Path("registry.bin")},
                          folder_);
    }
};

TEST_F(GstreamerTest, FrameEqualsTheTool) {
    struct Case {
        std::vector<std::string> properties;
        std::vector<std::string> toolOptions;
    };
    const Case cases[] = {
        {{"blur=0.4", "edge=false"}, {"--blur", "20", "--type", "center"}},
        {{"color-r=0.25", "color-g=1", "color-b=0.6275", "intensity=0.25", "opacity=0.5",
          "screen=false"},
         {"--color", "40FFA0", "--intensity", "150", "--opacity", "50", "--mode", "normal"}},
    };
    const int width = 40, height = 28;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    for (const Case &c : cases) {
        std::vector<uint8_t> expected = ToolOutput(folder_, width, height, frame, c.toolOptions);
        WriteFixture(Path("in.png"), RgbaFixture(width, height, frame));
        ProcessRun run = Launch(c.properties);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(ReadPicture(Path("out.png")).rgba, expected) << c.properties.front();
    }
}

}  // namespace
