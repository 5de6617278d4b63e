// The installed layout and the Debian package: the MLT plug-in and its
// metadata in MLT's folders under the prefix (and in a package of their own
// that depends on the main one); melt, given only a repository folder with
// the installed module linked into it (MLT_DATA left at MLT's own), finds the
// effect module and the metadata from the module's own place and renders the
// frame the build tree's tool renders.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/mlt/melt_support.h"
#include "tests/support/installed_files.h"

namespace {

namespace fs = std::filesystem;

const std::string kModuleFile = std::string(INNERGLOW_MLT_INSTALL_DIR) + "/libmltinnerglow.so";
const std::string kMetadataFile = "share/mlt-7/innerglow/filter_innerglow.yml";
// The editors' files for the service, installed with it.
const std::vector<std::string> kEditorFiles = {
    "share/kdenlive/effects/frei0r_innerglow.xml", "share/kdenlive/effects/innerglow.xml",
    "share/shotcut/qml/filters/innerglow/meta_innerglow.qml",
    "share/shotcut/qml/filters/innerglow/ui_innerglow.qml",
    "share/innerglow/kdenlive-presets/innerglow.json"};

class MltInstallTest : public MeltTest {
  protected:
    void ExpectMeltUsesTheInstalledFilter(const std::string &prefix) {
        fs::create_symlink(prefix + "/" + kModuleFile, repository_ + "/libmltinnerglow.so");
        const int width = 40, height = 30;
        WriteFixture(Path("in.png"), RgbaFixture(width, height, ShapeFrame(width, height)));
        std::string profile = WriteProfile(width, height);
        std::vector<std::string> argv = {
            "melt",      "-silent",          "-profile",   profile,        "in.png",
            "out=0",     "-filter",          "innerglow",  "blur=12",      "type=center",
            "-consumer", "avformat:out.png", "vcodec=png", "pix_fmt=rgba", "mlt_image_format=rgba",
            "update=1",  "real_time=-1"};
        const std::vector<std::string> env = {"MLT_REPOSITORY=" + repository_};
        ProcessRun run = RunMelt(argv, env, folder_, "out.png");
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(OurLines(run.err), std::vector<std::string>{});
        EXPECT_EQ(Pixels("out.png"), ToolOn("in.png", {"--blur", "12", "--type", "center"}));
        ProcessRun query = RunProgram({"melt", "-query", "filter=innerglow"}, env, folder_);
        ASSERT_EQ(query.exitCode, 0) << query.err;
        EXPECT_NE(query.out.find("identifier: intensity"), std::string::npos) << query.out;
    }
};

TEST_F(MltInstallTest, InstalledInMltLayoutUnderThePrefix) {
    std::string prefix = Path("prefix");
    ProcessRun install = RunProgram({INNERGLOW_CMAKE_COMMAND, "--install", INNERGLOW_BUILD_DIR,
                                     "--prefix", prefix, "--component", "mlt"},
                                    {}, folder_);
    ASSERT_EQ(install.exitCode, 0) << install.err;
    std::vector<std::string> expected = {kModuleFile, kMetadataFile};
    expected.insert(expected.end(), kEditorFiles.begin(), kEditorFiles.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesUnder(prefix), expected);
    install = RunProgram({INNERGLOW_CMAKE_COMMAND, "--install", INNERGLOW_BUILD_DIR, "--prefix",
                          prefix, "--component", "innerglow"},
                         {}, folder_);
    ASSERT_EQ(install.exitCode, 0) << install.err;
    ExpectMeltUsesTheInstalledFilter(prefix);
}

TEST_F(MltInstallTest, PackageOfItsOwnDependingOnTheMainOne) {
    ProcessRun pack =
        RunProgram({INNERGLOW_CPACK_COMMAND, "--config",
                    std::string(INNERGLOW_BUILD_DIR) + "/CPackConfig.cmake", "-B", Path("package")},
                   {}, folder_);
    ASSERT_EQ(pack.exitCode, 0) << pack.out << pack.err;
    std::string mltDeb = PackageNamed(Path("package"), "innerglow-mlt_");
    std::string mainDeb = PackageNamed(Path("package"), "innerglow_");
    ASSERT_FALSE(mltDeb.empty()) << pack.out;
    ASSERT_FALSE(mainDeb.empty()) << pack.out;

    ProcessRun info = RunProgram({"dpkg-deb", "--field", mltDeb, "Depends"}, {}, folder_);
    ASSERT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("innerglow (= "), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("libmlt"), std::string::npos) << info.out;

    ProcessRun unpack = RunProgram({"dpkg-deb", "-x", mltDeb, Path("mlt-root")}, {}, folder_);
    ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
    std::vector<std::string> expected = {"usr/" + kModuleFile, "usr/" + kMetadataFile};
    for (const std::string &file : kEditorFiles) expected.push_back("usr/" + file);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesUnder(Path("mlt-root")), expected);

    // Both packages unpacked into one root, as dpkg installs them.
    for (const std::string &deb : {mainDeb, mltDeb}) {
        unpack = RunProgram({"dpkg-deb", "-x", deb, Path("root")}, {}, folder_);
        ASSERT_EQ(unpack.exitCode, 0) << unpack.err;
    }
    ExpectMeltUsesTheInstalledFilter(Path("root") + "/usr");
}

}  // namespace
