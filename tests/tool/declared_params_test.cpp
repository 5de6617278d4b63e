// The effect's defaults, ranges and choices are the module's own: the tool
// reads them from the parameters the module declared, for the values it
// hands the module and for its --help text, so a module that declares other
// ones gets them honoured. A malformed option is a usage error before the
// module is loaded; a value outside the declared range is one after.
#include "tests/support/tool_harness.h"

namespace {

class DeclaredParamsTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        WriteFixture(Path("in.png"), RgbaFixture(3, 2, std::vector<uint8_t>(3 * 2 * 4, 255)));
    }
};

void ExpectContains(const std::string &text, const std::vector<std::string> &parts) {
    for (const std::string &part : parts)
        EXPECT_NE(text.find(part), std::string::npos) << "'" << part << "' missing from:\n" << text;
}

const std::vector<std::string> kEveryOption = {
    "--blur", "--intensity", "--type",   "--color",      "--downsample", "--quality", "--opacity",
    "--mode", "--matte",     "--module", "--max-memory", "--about",      "--info",    "-o"};

TEST_F(DeclaredParamsTest, HelpGivesTheModulesRangesAndDefaults) {
    ToolRun effect = Run({"--help"});
    EXPECT_EQ(effect.exitCode, 0);
    EXPECT_EQ(effect.err, "");
    ExpectContains(effect.out, kEveryOption);
    ExpectContains(effect.out,
                   {"0 to 50 pixels, decimals allowed [5]", "0 to 600, decimals allowed [0]",
                    "--type center|edge", "[edge]", "[FAFABE]"});
    ToolRun fixture = Run({"--help", "--module", FIXTURE_ECHO_PATH});
    EXPECT_EQ(fixture.exitCode, 0);
    EXPECT_EQ(fixture.err, "");
    ExpectContains(fixture.out, {"0 to 20 pixels, decimals allowed [3]",
                                 "0 to 100, decimals allowed [0]", "[0A141E]"});
}

TEST_F(DeclaredParamsTest, HelpWithoutAUsableModuleStillListsTheOptions) {
    ToolRun missing = Run({"--help", "--module", "missing.so"});
    EXPECT_EQ(missing.exitCode, 0);
    EXPECT_EQ(missing.err, "");
    ExpectContains(missing.out, kEveryOption);
    ExpectContains(missing.out, {"ranges and defaults could not be read", "missing.so"});
    EXPECT_EQ(missing.out.find("[5]"), std::string::npos) << missing.out;

    // A module that fails its setup: the help, and what the host noticed.
    ToolRun failing = Run({"--help", "--module", FIXTURE_PARAMS_FAIL_PATH});
    EXPECT_EQ(failing.exitCode, 0);
    ExpectContains(failing.out, {"could not be read", "ParamsSetup failed"});
    ExpectContains(failing.err, {"was never disposed"});
}

struct EchoCase {
    const char *name;
    std::vector<std::string> options;
    uint8_t expected[4];  // the matte pixel: Intensity, Glow Type, blue, Blur
};

void PrintTo(const EchoCase &c, std::ostream *os) { *os << c.name; }

class ValuesHandedTest : public DeclaredParamsTest, public testing::WithParamInterface<EchoCase> {};

// The fixture writes the values it was given into its matte.
TEST_P(ValuesHandedTest, AreTheModulesDefaultsOrTheUsersChoice) {
    const EchoCase &c = GetParam();
    std::vector<std::string> args = {"--module", FIXTURE_ECHO_PATH, "--matte"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {"in.png", "-o", "matte.png"});
    ToolRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    Picture matte = ReadPicture(Path("matte.png"));
    ASSERT_EQ(matte.width, 3);
    EXPECT_EQ(std::vector<uint8_t>(matte.At(1, 1), matte.At(1, 1) + 4),
              std::vector<uint8_t>(c.expected, c.expected + 4));
}

INSTANTIATE_TEST_SUITE_P(
    Echo, ValuesHandedTest,
    testing::Values(EchoCase{"declared_defaults", {}, {0, 2, 30, 3}},
                    EchoCase{"given_values",
                             {"--blur", "7.5", "--intensity", "100", "--type", "center", "--color",
                              "000080"},
                             {100, 1, 0x80, 7}},
                    EchoCase{"the_declared_maximum", {"--blur", "20"}, {0, 2, 30, 20}}),
    [](const testing::TestParamInfo<EchoCase> &info) { return std::string(info.param.name); });

struct RefusalCase {
    const char *name;
    const char *module;  // "" for the effect beside the tool
    std::vector<std::string> options;
    int exitCode;
    std::string message;  // the whole line after "innerglow: "
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.name; }

class RefusalTest : public DeclaredParamsTest, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusalTest, NamesTheOptionAndTheModulesRange) {
    const RefusalCase &c = GetParam();
    std::vector<std::string> args = c.options;
    if (*c.module) args.insert(args.end(), {"--module", c.module});
    args.insert(args.end(), {"in.png", "-o", "out.png"});
    ToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.err, "innerglow: " + c.message + "\n");
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"in.png"});
}

INSTANTIATE_TEST_SUITE_P(
    Options, RefusalTest,
    testing::Values(
        RefusalCase{"blur_over_the_fixtures_maximum",
                    FIXTURE_ECHO_PATH,
                    {"--blur", "20.5"},
                    2,
                    "--blur: 20.5 is out of range (0 to 20 pixels)"},
        RefusalCase{"intensity_over_the_fixtures_maximum",
                    FIXTURE_ECHO_PATH,
                    {"--intensity", "101"},
                    2,
                    "--intensity: 101 is out of range (0 to 100)"},
        RefusalCase{"type_not_a_declared_choice",
                    FIXTURE_ECHO_PATH,
                    {"--type", "outer"},
                    2,
                    "--type: 'outer' is not one of center, edge"},
        // Malformed: refused before the module is looked for.
        RefusalCase{"malformed_blur_without_a_module",
                    "missing.so",
                    {"--blur", "5px"},
                    2,
                    "--blur: '5px' is not a number"},
        RefusalCase{"malformed_color_without_a_module",
                    "missing.so",
                    {"--color", "FFF"},
                    2,
                    "--color: 'FFF' is not a colour RRGGBB in hexadecimal"},
        RefusalCase{"malformed_downsample_without_a_module",
                    "missing.so",
                    {"--downsample", "2/1"},
                    2,
                    "--downsample: '2/1' is not X/Y or X1/Y1,X2/Y2 with whole numbers 1 <= X <= Y "
                    "< 2^31"},
        // Well-formed: the range is the module's, so the missing module is
        // what the run reports.
        RefusalCase{"well_formed_blur_without_a_module",
                    "missing.so",
                    {"--blur", "60"},
                    1,
                    "cannot load module \"./missing.so\": No such file or directory"}),
    [](const testing::TestParamInfo<RefusalCase> &info) { return std::string(info.param.name); });

}  // namespace
