// The filter in GStreamer: gstreamer1.0-plugins-bad wraps it as the element
// frei0r-filter-innerglow, whose properties are the parameter names in lower
// case and the colour split in three; the frame out equals the tool's.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/frei0r/frei0r_test_support.h"
#include "tests/needs_package.h"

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

// The mode changed while the pipeline plays, frame by frame from Python
// (tests/frei0r/gstreamer_modes.py): each frame equals the tool in the mode
// its Mode value names, or in normal (Screen is false) where Mode is 0.
TEST_F(GstreamerTest, ModeChangedWhileRunningGivesEachFrameItsMode) {
    ProcessRun probe =
        RunProgram({"/usr/bin/python3", "-c",
                    "import gi; gi.require_version('Gst', '1.0'); from gi.repository import Gst"},
                   {}, folder_);
    if (probe.exitCode != 0) GTEST_SKIP() << NeedsPackage("gir1.2-gstreamer-1.0");
    const int width = 40, height = 28;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    WriteFixture(Path("in.png"), RgbaFixture(width, height, frame));
    struct Step {
        const char *value, *mode;
    };
    const Step steps[] = {{"0", "normal"},    {"0.03", "multiply"}, {"0.10", "soft-light"},
                          {"0.01", "screen"}, {"0", "normal"},      {"0.13", "add"}};
    std::vector<std::string> args = {
        "/usr/bin/python3", INNERGLOW_SOURCE_DIR "/tests/frei0r/gstreamer_modes.py", "in.png"};
    for (const Step &step : steps) args.push_back(step.value);
    ProcessRun run =
        RunProgram(args, {FilterFolderVariable(), "GST_REGISTRY=" + Path("registry.bin")}, folder_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (size_t i = 0; i < std::size(steps); ++i)
        EXPECT_EQ(ReadPicture(Path("out" + std::to_string(i) + ".png")).rgba,
                  ToolOutput(folder_, width, height, frame,
                             {"--color", "FF8040", "--intensity", "180", "--opacity", "100",
                              "--mode", steps[i].mode}))
            << "frame " << i << ", Mode " << steps[i].value;
}

void CopyFile(const std::string &from, const std::string &to) {
    WriteBytes(to, ReadBytes(from));
    ASSERT_EQ(chmod(to.c_str(), 0755), 0) << to;
}

// GStreamer's scan constructs an instance to read the defaults; without the
// module there is none, and its registry then remembers the filter as
// missing. The one message says how to have it scanned again, and doing
// that, once the module is in place, finds the element. The filter is a copy
// (a link would resolve to the build tree, where the module is).
TEST_F(GstreamerTest, FilterScannedWithoutTheModuleIsFoundOnceInstalledAndTouched) {
    for (const char *folder : {"g", "g/frei0r-1", "g/innerglow"})
        ASSERT_EQ(mkdir(Path(folder).c_str(), 0755), 0) << folder;
    const std::string filter = Path("g/frei0r-1/innerglow.so");
    CopyFile(INNERGLOW_FREI0R_FILTER_PATH, filter);
    const std::vector<std::string> env = {"FREI0R_PATH=" + Path("g/frei0r-1"),
                                          "GST_REGISTRY=" + Path("g/registry.bin"),
                                          "INNERGLOW_MODULE="};
    const std::vector<std::string> inspect = {"gst-inspect-1.0", "frei0r-filter-innerglow"};

    ProcessRun missing = RunProgram(inspect, env, folder_);
    EXPECT_NE(missing.exitCode, 0) << missing.out;
    std::vector<std::string> messages;
    for (const std::string &line : Lines(missing.err))
        if (line.find("innerglow frei0r filter") != std::string::npos) messages.push_back(line);
    ASSERT_EQ(messages.size(), 1u) << missing.err;
    for (const std::string &expected :
         {std::string("install the module"), "delete " + Path("g/registry.bin"), "touch " + filter})
        EXPECT_NE(messages[0].find(expected), std::string::npos) << expected << "\n" << messages[0];

    CopyFile(std::string(INNERGLOW_BUILD_DIR) + "/innerglow.so", Path("g/innerglow/innerglow.so"));
    // touch, a whole second on: the registry compares times in seconds.
    struct stat info;
    ASSERT_EQ(stat(filter.c_str(), &info), 0);
    timespec times[2] = {info.st_atim, info.st_mtim};
    times[0].tv_sec += 2;
    times[1].tv_sec += 2;
    ASSERT_EQ(utimensat(AT_FDCWD, filter.c_str(), times, 0), 0);
    ProcessRun found = RunProgram(inspect, env, folder_);
    EXPECT_EQ(found.exitCode, 0) << found.err;
    EXPECT_NE(found.out.find("blur"), std::string::npos) << found.out;
    EXPECT_EQ(found.err.find("innerglow frei0r filter"), std::string::npos) << found.err;
}

}  // namespace
