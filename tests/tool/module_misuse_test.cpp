// A module that misuses the host fails the run: whatever the host noticed
// (a handle never disposed, a string table never closed) is printed, one line
// each, and the exit status is 1, also when the frames rendered and when the
// module failed its setup for another reason first.
#include "tests/support/tool_harness.h"

namespace {

struct MisuseCase {
    const char *name;
    const char *module;
    std::vector<std::string> args;      // besides --module
    std::vector<std::string> expected;  // every line of standard error, in order
};

void PrintTo(const MisuseCase &c, std::ostream *os) { *os << c.name; }

class ModuleMisuseTest : public ToolTest, public testing::WithParamInterface<MisuseCase> {};

TEST_P(ModuleMisuseTest, IsReportedAndFailsTheRun) {
    const MisuseCase &c = GetParam();
    std::vector<uint8_t> rgba(6 * 4 * 4, 200);
    WriteFixture(Path("in.png"), RgbaFixture(6, 4, rgba));
    std::vector<std::string> args = {"--module", c.module};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_EQ(Lines(run.err), c.expected);
}

const char kHandleLeak[] = "innerglow: host: handle 1 of 8 bytes was never disposed";
const char kRenderLeak[] = "innerglow: host: handle 2 of 16 bytes was never disposed";
const char kTableOpen[] = "innerglow: host: string table \"fixture\" was never closed";

INSTANTIATE_TEST_SUITE_P(
    Modules, ModuleMisuseTest,
    testing::Values(
        MisuseCase{"leaks_after_rendering",
                   FIXTURE_LEAKS_PATH,
                   {"in.png", "-o", "out.png"},
                   {kHandleLeak, kRenderLeak, kTableOpen}},
        MisuseCase{"leaks_after_info", FIXTURE_LEAKS_PATH, {"--info"}, {kHandleLeak, kTableOpen}},
        MisuseCase{"leaks_after_failed_params_setup",
                   FIXTURE_PARAMS_FAIL_PATH,
                   {"in.png", "-o", "out.png"},
                   {std::string("innerglow: module \"") + FIXTURE_PARAMS_FAIL_PATH +
                        "\": ParamsSetup failed with code 4 (0 parameters declared)",
                    kHandleLeak, kTableOpen}}),
    [](const testing::TestParamInfo<MisuseCase> &info) { return std::string(info.param.name); });

}  // namespace
