// --about and --info show what the module tells its host, as a host shows it.
#include <sys/stat.h>

#include "tests/support/tool_harness.h"

namespace {

TEST_F(ToolTest, AboutShowsTheModuleTextWithMarkupResolved) {
    ToolRun run = Run({"--about"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    // Stops the test before front and back are called on a list that may be empty.
    ASSERT_GE(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines.front(), "Orvane Inner Glow, v1.2");
    EXPECT_EQ(lines.back(), "Recreates Orvane\u2019s Inner Glow layer effect.");
    // No opening of a markup tag may be left anywhere in the text, not just in the two lines
    // compared above.
    EXPECT_EQ(run.out.find("#{"), std::string::npos) << run.out;
}

TEST_F(ToolTest, InfoListsTheRegistrationAndTheDeclaredParameters) {
    ToolRun run = Run({"--info"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Each piece is searched for on its own, so their order is not checked. The composite piece
    // spans line breaks and therefore also fixes that its lines follow each other.
    for (const char *expected :
         {"match name:   KOVA Tavi Inner Glow", "entry point:  FilterMain",
          "kind 0x65464B54, values 13 21, reserved 0",
          "parameters (5 reported: the input layer and 4 effect parameters)",
          "1 Color (color): value alpha 255 red 250 green 250 blue 190",
          "2 Blur (slider): value 5, valid 0 to 50",
          "3 Intensity (slider): value 0, valid 0 to 600",
          "4 Glow Type (popup): value 2, choices \"Center|Edge\"",
          // the host's own composite settings, which scripts read from here
          "composite (the host's)\n  opacity: valid 0 to 100 percent, default 75\n  mode: choices"})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

// Files differ by codec (the pixels do not): --info says which this build has.
TEST_F(ToolTest, InfoNamesTheBuildsPngCodec) {
    ToolRun run = Run({"--info"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
#if INNERGLOW_HAVE_LIBDEFLATE
    // The expected name is chosen by the same build setting at compile time, so the test holds for
    // either codec.
    const char *codec = "png codec: libdeflate ";
#else
    const char *codec = "png codec: zlib ";
#endif
    EXPECT_NE(run.out.find(codec), std::string::npos) << run.out;
}

TEST_F(ToolTest, HelpListsEveryOption) {
    ToolRun run = Run({"--help"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Only the option names are looked for, which leaves the help's wording free to change.
    for (const char *option :
         {"--blur", "--intensity", "--type", "--color", "--downsample", "--quality", "--opacity",
          "--mode", "--matte", "--module", "--about", "--info", "-o"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

// The result has no trailing slash, so callers add one: "/build/innerglow" gives "/build".
std::string FolderOfTheTool() {
    std::string tool = INNERGLOW_TOOL_PATH;
    return tool.substr(0, tool.find_last_of('/'));
}

void CopyExecutable(const std::string &from, const std::string &to) {
    WriteBytes(to, ReadBytes(from));
    // WriteBytes creates a plain file without execute permission, and the copied tool could not be
    // started without this.
    ASSERT_EQ(chmod(to.c_str(), 0755), 0) << to;
}

// A copy of the tool with no module beside it says both places it looked
// and that --module names another; a module in the installed place is found.
TEST_F(ToolTest, CopiedToolSaysWhereItLookedForTheModule) {
    ASSERT_EQ(mkdir(Path("bin").c_str(), 0755), 0);
    CopyExecutable(INNERGLOW_TOOL_PATH, Path("bin/innerglow"));
    WriteBytes(Path("in.png"), ReadBytes(INNERGLOW_SOURCE_DIR "/samples/sample.png"));
    // Run would start the built tool, which may have its module beside it; RunCommand starts the
    // copy.
    ToolRun missing = RunCommand({Path("bin/innerglow"), "in.png", "-o", "out.png"}, folder_);
    EXPECT_EQ(missing.exitCode, 1);
    for (const std::string &expected :
         {"looked for " + Path("bin/innerglow.so") + " and " + Path("lib/innerglow/innerglow.so"),
          std::string("--module PATH names another")})
        EXPECT_NE(missing.err.find(expected), std::string::npos) << expected << "\n" << missing.err;

    // Help has to work without a module too, and still tell where one was looked for.
    ToolRun help = RunCommand({Path("bin/innerglow"), "--help"}, folder_);
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.out.find("../lib/innerglow/"), std::string::npos) << help.out;
    EXPECT_NE(help.out.find("looked for"), std::string::npos) << help.out;

    // mkdir makes one level at a time, so lib comes first. The module is put in place only now
    // because the runs above need it absent.
    ASSERT_EQ(mkdir(Path("lib").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(Path("lib/innerglow").c_str(), 0755), 0);
    CopyExecutable(FolderOfTheTool() + "/innerglow.so", Path("lib/innerglow/innerglow.so"));
    ToolRun installed = RunCommand({Path("bin/innerglow"), "in.png", "-o", "out.png"}, folder_);
    EXPECT_EQ(installed.exitCode, 0) << installed.err;
    // A PNG starts with the byte 0x89 and then these three letters. If out.png is missing,
    // ReadBytes returns an empty string and substr throws, which also fails the test.
    EXPECT_EQ(ReadBytes(Path("out.png")).substr(1, 3), "PNG");
}

}  // namespace
