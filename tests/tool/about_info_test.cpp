// --about and --info show what the module tells its host, as a host shows it.
#include "tests/tool/tool_harness.h"

namespace {

TEST_F(ToolTest, AboutShowsTheModuleTextWithMarkupResolved) {
    ToolRun run = Run({"--about"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_GE(lines.size(), 3u) << run.out;
    EXPECT_EQ(lines.front(), "Orvane Inner Glow, v1.2");
    EXPECT_EQ(lines.back(), "Recreates Orvane\u2019s Inner Glow layer effect.");
    EXPECT_EQ(run.out.find("#{"), std::string::npos) << run.out;
}

TEST_F(ToolTest, InfoListsTheRegistrationAndTheDeclaredParameters) {
    ToolRun run = Run({"--info"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char *expected :
         {"match name:   KOVA Tavi Inner Glow", "entry point:  FilterMain",
          "kind 0x65464B54, values 13 21, reserved 0", "parameters (5 reported)",
          "1 Color (color): value alpha 255 red 250 green 250 blue 190",
          "2 Blur (slider): value 5, valid 0 to 50",
          "3 Intensity (slider): value 0, valid 0 to 600",
          "4 Glow Type (popup): value 2, choices \"Center|Edge\""})
        EXPECT_NE(run.out.find(expected), std::string::npos) << expected << "\n" << run.out;
}

TEST_F(ToolTest, HelpListsEveryOption) {
    ToolRun run = Run({"--help"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (const char *option :
         {"--blur", "--intensity", "--type", "--color", "--downsample", "--quality", "--opacity",
          "--mode", "--matte", "--module", "--about", "--info", "-o"})
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
}

}  // namespace
