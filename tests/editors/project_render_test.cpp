// Editor projects rendered by melt equal the tool, frame for frame: a
// Kdenlive project and a Shotcut project, each with the effect on a clip
// with a hard-edged shape and its Blur, Intensity and Opacity keyframed
// from the first frame to the last, each in a mode of its own (the frei0r
// filter's through Mode, over Screen). The editors lay the track over black,
// so the tool's output is laid over black too; the clip's alpha is 0 or 255
// (and the glow keeps it), so no compositing's rounding enters. The
// keyframes step by whole units each frame, so every frame's value is exact
// and the tool takes it as given.
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include <filesystem>

#include "tests/frei0r/frei0r_test_support.h"
#include "tests/mlt/melt_support.h"
#include "tests/needs_package.h"

namespace {

// Blur, intensity and opacity in the tool's units, at the first and the
// last frame; the fixture's keyframes say the same.
struct Ramp {
    int first;
    int last;
    int At(int frame, int lastFrame) const { return first + (last - first) * frame / lastFrame; }
};

struct ProjectCase {
    const char *name;
    const char *fixture;  // in tests/editors/fixtures
    bool frei0r;          // the frei0r filter, else the native service
    bool overBlack;       // the project lays the track over black
    Ramp blur, intensity, opacity;
    std::vector<std::string> fixedOptions;  // colour, type, mode
    // Texts of the fixture replaced: a project as another version saves it.
    std::vector<std::pair<std::string, std::string>> edits = {};
};

void PrintTo(const ProjectCase &c, std::ostream *os) { *os << c.name; }

const int kLastFrame = 24;

std::vector<ProjectCase> ProjectCases() {
    return {
        {"kdenlive_native",
         "kdenlive_native.kdenlive",
         false,
         true,
         {5, 29},
         {0, 240},
         {60, 84},
         {"--color", "40FFA0", "--type", "edge", "--mode", "multiply"}},
        {"kdenlive_frei0r",
         "kdenlive_frei0r.kdenlive",
         true,
         true,
         {5, 29},
         {0, 240},
         {60, 84},
         {"--color", "40FFA0", "--type", "edge", "--mode", "soft-light"}},
        // Kdenlive's lists store the choices' numbers: 1 is Center, and
        // Normal, neither of them the default.
        {"kdenlive_native_numbered_lists",
         "kdenlive_native.kdenlive",
         false,
         true,
         {5, 29},
         {0, 240},
         {60, 84},
         {"--color", "40FFA0", "--type", "center", "--mode", "normal"},
         {{"<property name=\"type\">edge</property>", "<property name=\"type\">1</property>"},
          {"<property name=\"mode\">multiply</property>", "<property name=\"mode\">1</property>"}}},
        {"shotcut_native",
         "shotcut_native.mlt",
         false,
         false,
         {2, 26},
         {100, 340},
         {100, 76},
         {"--color", "FF8020", "--type", "center", "--mode", "difference"}},
    };
}

// The tool's straight-alpha frame over opaque black, as the editors'
// compositing gives it: each channel times alpha / 255, rounded.
bool ProgramInPath(const std::string &name) {
    const char *path = std::getenv("PATH");
    std::string folders = path ? path : "";
    for (size_t begin = 0; begin <= folders.size();) {
        size_t end = std::min(folders.find(':', begin), folders.size());
        std::string folder = folders.substr(begin, end - begin);
        if (!folder.empty() && access((folder + "/" + name).c_str(), X_OK) == 0) return true;
        begin = end + 1;
    }
    return false;
}

std::vector<uint8_t> OverBlack(const std::vector<uint8_t> &rgba) {
    std::vector<uint8_t> out(rgba.size());
    for (size_t i = 0; i + 3 < rgba.size(); i += 4) {
        for (int c = 0; c < 3; ++c) out[i + c] = uint8_t((rgba[i + c] * rgba[i + 3] + 127) / 255);
        out[i + 3] = 255;
    }
    return out;
}

// A disc of varying colours, opaque inside and transparent outside.
Picture HardEdgedClip(int width, int height) {
    Picture clip;
    clip.width = width;
    clip.height = height;
    clip.rgba = OpaqueFrame(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            double dx = (x - width / 2.0) / (width * 0.4), dy = (y - height / 2.0) / (height * 0.4);
            if (dx * dx + dy * dy > 1.0) clip.rgba[(size_t(y) * width + x) * 4 + 3] = 0;
        }
    }
    return clip;
}

class ProjectRenderTest : public MeltTest, public testing::WithParamInterface<ProjectCase> {
  protected:
    void SetUp() override {
        // The editors' compositing transitions need a display.
        if (!ProgramInPath("xvfb-run")) GTEST_SKIP() << NeedsPackage("xvfb");
        if (!ProgramInPath("xauth")) GTEST_SKIP() << NeedsPackage("xauth");
        MeltTest::SetUp();
        LinkOurs(INNERGLOW_MLT_MODULE_PATH, INNERGLOW_MLT_DATA_DIR);
    }
    std::vector<std::string> Environment(const ProjectCase &c) const {
        std::vector<std::string> environment = MeltEnvironment();
        if (c.frei0r) environment.push_back(FilterFolderVariable());
        return environment;
    }
};

TEST_P(ProjectRenderTest, EveryFrameEqualsTheTool) {
    const ProjectCase &c = GetParam();
    std::string project = ReadBytes(std::string(INNERGLOW_EDITOR_FIXTURES) + "/" + c.fixture);
    for (const auto &[from, to] : c.edits) {
        size_t at = project.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        project.replace(at, from.size(), to);
    }
    WriteBytes(Path(c.fixture), project);
    Picture clip = HardEdgedClip(256, 192);  // the fixture's profile
    WriteFixture(Path("clip.png"), RgbaFixture(clip.width, clip.height, clip.rgba));
    ProcessRun run = RunMelt(
        {"timeout", "60", "xvfb-run", "-a", "melt", "-silent", c.fixture, "-consumer",
         "avformat:" + Path("melt%03d.png"), "vcodec=png", "pix_fmt=rgba", "mlt_image_format=rgba",
         "real_time=-1"},  // no frame dropped, however loaded the machine
        Environment(c), folder_, Path("melt%03d.png"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int frame = 0; frame <= kLastFrame; ++frame) {
        std::vector<std::string> options = c.fixedOptions;
        options.insert(options.end(),
                       {"--blur", std::to_string(c.blur.At(frame, kLastFrame)), "--intensity",
                        std::to_string(c.intensity.At(frame, kLastFrame)), "--opacity",
                        std::to_string(c.opacity.At(frame, kLastFrame))});
        std::vector<uint8_t> expected =
            ToolOutput(folder_, clip.width, clip.height, clip.rgba, options);
        if (c.overBlack) expected = OverBlack(expected);
        // melt numbers its frames from 1.
        Picture melted = ReadPicture(Path(FrameName("melt%03d.png", frame + 1)));
        ASSERT_EQ(melted.rgba.size(), expected.size()) << "frame " << frame;
        size_t differing = 0, first = expected.size();
        for (size_t i = 0; i < expected.size(); ++i) {
            if (melted.rgba[i] == expected[i]) continue;
            if (differing++ == 0) first = i;
        }
        EXPECT_EQ(differing, 0u) << "frame " << frame << ": first at byte " << first << ", melt "
                                 << int(melted.rgba[first]) << ", tool " << int(expected[first]);
    }
    EXPECT_FALSE(std::filesystem::exists(Path(FrameName("melt%03d.png", kLastFrame + 2))));
}

INSTANTIATE_TEST_SUITE_P(Projects, ProjectRenderTest, testing::ValuesIn(ProjectCases()),
                         [](const auto &info) { return std::string(info.param.name); });

}  // namespace
