// The installed layout and the Debian package: installed into a temporary
// prefix, or unpacked with dpkg-deb into a temporary root, the tool and
// ffmpeg through the filter each find the module with no variable set, and
// give the frame the build tree's tool gives.
#include <gtest/gtest.h>
#include <unistd.h>

#include "tests/frei0r/frei0r_test_support.h"
#include "tests/support/installed_files.h"

namespace {

class InstallTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        // The installed files must find the module by themselves.
        unsetenv("INNERGLOW_MODULE");
    }

    // The installed tool and ffmpeg through the installed filter on one
    // frame, each against the build tree's tool.
    void ExpectInstalledHostsWork(const std::string &prefix) {
        const int width = 32, height = 24;
        std::vector<uint8_t> frame = ShapeFrame(width, height);
        const SettingsCase &c = SettingsCases()[1];
        std::vector<uint8_t> expected = ToolOutput(folder_, width, height, frame, c.toolOptions);
        WriteFixture(Path("in.png"), RgbaFixture(width, height, frame));

        std::vector<std::string> toolArgs = {prefix + "/bin/innerglow"};
        toolArgs.insert(toolArgs.end(), c.toolOptions.begin(), c.toolOptions.end());
        toolArgs.insert(toolArgs.end(), {"in.png", "-o", "installed_tool.png"});
        ProcessRun tool = RunProgram(toolArgs, {}, folder_);
        ASSERT_EQ(tool.exitCode, 0) << tool.err;
        EXPECT_EQ(ReadPicture(Path("installed_tool.png")).rgba, expected);

        ProcessRun ffmpeg =
            RunProgram({"ffmpeg", "-v", "error", "-y", "-i", "in.png", "-vf",
                        std::string("frei0r=filter_name=innerglow:filter_params=") + c.ffmpegParams,
                        "-pix_fmt", "rgba", "installed_filter.png"},
                       {"FREI0R_PATH=" + prefix + "/lib/frei0r-1"}, folder_);
        ASSERT_EQ(ffmpeg.exitCode, 0) << ffmpeg.err;
        EXPECT_EQ(ReadPicture(Path("installed_filter.png")).rgba, expected);
    }
};

// The tool's OpenImageIO plug-in lies beside the module, where it is built.
const std::vector<std::string> kInstalledFiles = {
    "bin/innerglow",
    "lib/frei0r-1/innerglow.so",
    "lib/innerglow/innerglow.so",
#if defined(INNERGLOW_HAVE_OPENIMAGEIO)
    "lib/innerglow/innerglow_formats.so",
#endif
};

TEST_F(InstallTest, InstalledToolAndFilterFindTheModule) {
    std::string prefix = Path("prefix");
    // The main package's component: the MLT service's files are a package
    // of their own (tests/mlt/install_test.cpp).
    ProcessRun install = RunProgram({INNERGLOW_CMAKE_COMMAND, "--install", INNERGLOW_BUILD_DIR,
                                     "--prefix", prefix, "--component", "innerglow"},
                                    {}, folder_);
    ASSERT_EQ(install.exitCode, 0) << install.err;
    EXPECT_EQ(FilesUnder(prefix), kInstalledFiles);
    ExpectInstalledHostsWork(prefix);
}

TEST_F(InstallTest, DebianPackageHoldsTheSameLayoutUnderUsr) {
    ProcessRun pack =
        RunProgram({INNERGLOW_CPACK_COMMAND, "--config",
                    std::string(INNERGLOW_BUILD_DIR) + "/CPackConfig.cmake", "-B", Path("package")},
                   {}, folder_);
    ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
    // The main package; the MLT service's, innerglow-mlt_..., lies beside it.
    std::string deb = PackageNamed(Path("package"), "innerglow_");
    ASSERT_FALSE(deb.empty()) << pack.out;

    ProcessRun info = RunProgram({"dpkg-deb", "--field", deb, "Package", "Depends"}, {}, folder_);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("Package: innerglow"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("libpng"), std::string::npos) << info.out;
    // Every package's summary line, which dpkg -l shows, is its own.
    std::vector<std::string> summaries;
    for (const char *prefix : {"innerglow_", "innerglow-mlt_"}) {
        std::string package = PackageNamed(Path("package"), prefix);
        if (package.empty()) continue;
        ProcessRun described =
            RunProgram({"dpkg-deb", "--field", package, "Description"}, {}, folder_);
        ASSERT_EQ(described.exitCode, 0) << described.err;
        summaries.push_back(described.out.substr(0, described.out.find('\n')));
    }
    for (size_t i = 1; i < summaries.size(); ++i)
        EXPECT_NE(summaries[i], summaries[0]) << "the packages share the summary line";

    ProcessRun unpack = RunProgram({"dpkg-deb", "-x", deb, Path("root")}, {}, folder_);
    ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
    std::vector<std::string> expected;
    for (const std::string &file : kInstalledFiles) expected.push_back("usr/" + file);
    EXPECT_EQ(FilesUnder(Path("root")), expected);
    ExpectInstalledHostsWork(Path("root") + "/usr");
}

}  // namespace
