// Every kind of bad input gives one line on standard error naming the file or
// option and what is wrong, the documented exit code (2 usage, 1 a failed
// input or output), and leaves an existing output file and its folder as
// they were.
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/tool_harness.h"

namespace {

class BadInputTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        std::vector<uint8_t> rgba;
        // Green wraps at 256, so pixel 100 gets 300 - 256 = 44. Alpha is 0 on pixels whose index
        // divides by 3 and 255 on the others, which gives the picture both transparent and opaque
        // areas.
        for (int i = 0; i < 16 * 12; ++i)
            rgba.insert(rgba.end(), {uint8_t(i), uint8_t(3 * i), 90, uint8_t(i % 3 ? 255 : 0)});
        WriteFixture(Path("good.png"), RgbaFixture(16, 12, rgba));
        validPng_ = ReadBytes(Path("good.png"));
        WriteBytes(Path("existing.png"), kExisting);
    }

    // Runs the tool on args, writing to existing.png, and checks the outcome.
    void ExpectRefused(const std::vector<std::string> &args, int exitCode,
                       const std::vector<std::string> &messageParts,
                       const ToolLimits &limits = ToolLimits()) {
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-o", "existing.png"});
        ExpectCommandRefused(all, exitCode, messageParts, limits);
    }

    // The same for a whole command line, the output not added.
    void ExpectCommandRefused(const std::vector<std::string> &all, int exitCode,
                              const std::vector<std::string> &messageParts,
                              const ToolLimits &limits = ToolLimits()) {
        ToolRun run = limits.addressSpaceKiB ? RunToolWithLimits(all, folder_, limits) : Run(all);
        EXPECT_EQ(run.exitCode, exitCode) << run.err;
        std::vector<std::string> lines = Lines(run.err);
        ASSERT_EQ(lines.size(), 1u) << run.err;
        for (const std::string &part : messageParts)
            EXPECT_NE(lines[0].find(part), std::string::npos)
                << "'" << part << "' missing from: " << lines[0];
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(ReadBytes(Path("existing.png")), kExisting);
        EXPECT_EQ(FolderEntries(), LeftOver()) << "a temporary file was left behind";
    }

    std::vector<std::string> LeftOver() { return entriesBefore_; }

    // To be called after the last input file of a test is written and before the tool runs. A file
    // created later would be reported as left behind.
    void RememberFolder() { entriesBefore_ = FolderEntries(); }

    static constexpr const char *kExisting = "an earlier result that must survive";
    std::string validPng_;
    std::vector<std::string> entriesBefore_;
};

// One kind of damaged input. The bytes come from a function because the cases are built before any
// fixture exists; the test calls it once SetUp has produced the valid PNG. The name becomes part
// of the test's name, so it must keep to letters, digits and underscores.
struct FileCase {
    const char *name;
    std::string (*make)(const std::string &validPng);  // the bytes of bad.png
    std::vector<std::string> messageParts;
};

// gtest finds this through the argument's type when it prints a parameter; without it the struct
// would be shown as raw bytes. It has to stay in the same namespace as FileCase.
void PrintTo(const FileCase &c, std::ostream *os) { *os << c.name; }

std::string Empty(const std::string &) { return ""; }
std::string NotPng(const std::string &) { return "P6\n16 12\n255\nnot a PNG at all"; }
// Half the file keeps the signature and the header, so the input is recognised as a PNG before its
// data runs out.
std::string Truncated(const std::string &png) { return png.substr(0, png.size() / 2); }
// A PNG signature has 8 bytes. These 5 are a correct beginning, so the expected message is
// "truncated" and not "not a PNG file".
std::string CutInSignature(const std::string &png) { return png.substr(0, 5); }
// XOR with a non-zero value changes the byte whatever it was, so the damage cannot cancel out. The
// index must lie inside the string, which is a copy; the caller's bytes stay intact.
std::string FlipByte(std::string bytes, size_t at) {
    bytes[at] = static_cast<char>(bytes[at] ^ 0x55);
    return bytes;
}
// A damaged byte inside the compressed image data.
std::string CorruptData(const std::string &png) { return FlipByte(png, png.find("IDAT") + 4 + 2); }
// Intact data whose chunk checksum does not match.
std::string CorruptChecksum(const std::string &png) {
    // A chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC. The length therefore
    // sits just before the type that is searched for here.
    size_t type = png.find("IDAT");
    uint32_t length = 0;
    // The length is big-endian: bytes 0, 0, 1, 44 give 1 * 256 + 44 = 300. The cast to uint8_t
    // keeps bytes above 127 from being sign-extended.
    for (int i = 0; i < 4; ++i) length = length << 8 | uint8_t(png[type - 4 + i]);
    // Skipping the type and the data lands on the first byte of the CRC.
    return FlipByte(png, type + 4 + length);
}
std::string BadHeader(const std::string &png) {
    // Colour type 5 does not exist; the CRC is left wrong as well.
    std::string bytes = png;
    // The offset adds the 8-byte signature, the 8 bytes of IHDR's length and type, and 9 bytes of
    // width, height and bit depth, which makes the colour type byte 25 of the file.
    bytes[8 + 8 + 9] = 5;
    return bytes;
}

// An unknown chunk ahead of IHDR, which the format forbids: a reader that
// skipped it would decode a header whose size it never checked.
std::string ChunkBeforeHeader(const std::string &png) {
    static const char kChunk[] = {0, 0, 0, 0, 'j', 'u', 'N', 'k', 0x6C, 0x42, 0x20, 0x3B};
    // The chunk goes between the 8-byte signature and IHDR. The explicit size is needed because
    // the chunk contains zero bytes, at which a plain C string would end.
    return png.substr(0, 8) + std::string(kChunk, sizeof kChunk) + png.substr(8);
}

class BadFileTest : public BadInputTest, public testing::WithParamInterface<FileCase> {};

// Writes the damaged file before taking the snapshot, so bad.png itself does not count as left
// behind. Its name is added to the expected parts, so a message that leaves it out fails too.
TEST_P(BadFileTest, IsReportedAndLosesNothing) {
    const FileCase &c = GetParam();
    WriteBytes(Path("bad.png"), c.make(validPng_));
    RememberFolder();
    std::vector<std::string> parts = c.messageParts;
    parts.push_back("bad.png");
    ExpectRefused({"bad.png"}, 1, parts);
}

INSTANTIATE_TEST_SUITE_P(
    Files, BadFileTest,
    testing::Values(FileCase{"empty", Empty, {"empty file"}},
                    FileCase{"not_a_png", NotPng, {"not a PNG file"}},
                    FileCase{"truncated", Truncated, {"truncated"}},
                    FileCase{"cut_in_signature", CutInSignature, {"truncated"}},
                    FileCase{"corrupt_data", CorruptData, {"corrupt PNG data", "IDAT"}},
                    FileCase{"corrupt_checksum", CorruptChecksum, {"corrupt PNG data", "CRC"}},
                    FileCase{"corrupt_header", BadHeader, {"corrupt"}},
                    FileCase{"chunk_before_header", ChunkBeforeHeader, {"corrupt", "IHDR"}}),
    [](const testing::TestParamInfo<FileCase> &info) { return std::string(info.param.name); });

// The snapshot holds just the files from SetUp, so a missing.png created by the run would show up
// as an extra entry.
TEST_F(BadInputTest, MissingFileIsNamed) {
    RememberFolder();
    ExpectRefused({"missing.png"}, 1, {"missing.png", "No such file"});
}

TEST_F(BadInputTest, FolderAsInputIsRefused) {
    ASSERT_EQ(mkdir(Path("folder.png").c_str(), 0755), 0);
    RememberFolder();
    ExpectRefused({"folder.png"}, 1, {"folder.png", "directory"});
}

// The pixel limits are checked from the header alone: these files hold no
// image data, so reaching the decoder would report them as truncated.
TEST_F(BadInputTest, WiderThanTheModuleLimitIsRefusedFromTheHeader) {
    // One pixel over the limit of 30000, on one side at a time, with the other side kept small so
    // that the side limit is what refuses the image.
    WriteHeaderOnly(Path("wide.png"), 30001, 4);
    WriteHeaderOnly(Path("tall.png"), 4, 30001);
    // The largest width the PNG format allows, which is also the largest signed 32-bit value;
    // arithmetic on it before the check could overflow.
    WriteHeaderOnly(Path("widest.png"), 0x7FFFFFFF, 1);
    RememberFolder();
    ExpectRefused({"wide.png"}, 1,
                  {"wide.png", "30001 x 4", "limits its output to 30000 pixels wide"});
    ExpectRefused({"tall.png"}, 1,
                  {"tall.png", "4 x 30001", "limits its output to 30000 pixels high"});
    ExpectRefused({"widest.png"}, 1, {"widest.png", "2147483647 x 1", "30000 pixels wide"});
}

TEST_F(BadInputTest, OverTheMemoryBudgetIsRefusedFromTheHeader) {
    WriteHeaderOnly(Path("huge.png"), 20000, 20000);
    RememberFolder();
    const std::vector<std::string> over = {"huge.png", "20000 x 20000",
                                           "memory budget of 2048 MiB"};
    ExpectRefused({"--max-memory", "2048", "huge.png"}, 1, over);
#ifndef INNERGLOW_SANITIZED
    // Under an address-space limit of 4 GiB the default budget is what the
    // limit leaves, which does not hold the frame either.
    ToolLimits limits;
    limits.addressSpaceKiB = uint64_t(4) << 20;
    ExpectRefused({"huge.png"}, 1, {"huge.png", "20000 x 20000", "over the memory budget of "},
                  limits);
#endif
    // A lowered budget refuses an ordinary image, here of about 2 MiB at work.
    WriteFixture(Path("medium.png"),
                 RgbaFixture(300, 300, std::vector<uint8_t>(300 * 300 * 4, 200)));
    RememberFolder();
    ExpectRefused({"--max-memory", "1", "medium.png"}, 1, {"medium.png", "memory budget of 1 MiB"});
}

// The estimate behind a refusal counts what the run will write: at
// --compression small a single band's stronger compressor, which the
// module's larger output with --matte, cut into several bands, does not
// get.
TEST_F(BadInputTest, TheEstimateFollowsTheImageWrittenAndItsCompression) {
    WriteFixture(Path("wide.png"), RgbaFixture(1000, 60, std::vector<uint8_t>(1000 * 60 * 4, 200)));
    WriteFixture(Path("tiny.png"), RgbaFixture(64, 64, std::vector<uint8_t>(64 * 64 * 4, 200)));
    auto needed = [&](const std::string &input, const std::vector<std::string> &options) {
        std::vector<std::string> args = {"--max-memory", "1", input, "-o", "out.png"};
        args.insert(args.begin(), options.begin(), options.end());
        ToolRun run = Run(args);
        size_t about = run.err.find("need about ");
        EXPECT_NE(about, std::string::npos) << run.err;
        return about == std::string::npos ? 0L
                                          : std::strtol(run.err.c_str() + about + 11, nullptr, 10);
    };
    EXPECT_GT(needed("tiny.png", {"--compression", "small"}), needed("tiny.png", {}));
    EXPECT_EQ(needed("tiny.png", {"--compression", "fast"}), needed("tiny.png", {}));
    // One band of the frame's rows, several of the grown matte's.
    EXPECT_LT(needed("wide.png", {"--matte", "--compression", "small"}),
              needed("wide.png", {"--compression", "small"}));
}

TEST_F(BadInputTest, UnwritableOutputIsNamedAndTheInputStillRead) {
    ToolRun run = Run({"good.png", "-o", "good.png/folder/out.png"});
    EXPECT_EQ(run.exitCode, 1);
    std::vector<std::string> lines = Lines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find("good.png/folder: cannot make the output folder: good.png is not a"),
              std::string::npos)
        << lines[0];
    EXPECT_EQ(ReadBytes(Path("good.png")), validPng_);
}

TEST_F(BadInputTest, OutputOntoTheInputItselfIsRefused) {
    ToolRun run = Run({"good.png", "-o", "good.png"});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("input file itself"), std::string::npos) << run.err;
    // An equal byte string shows that the input was neither truncated nor replaced before the
    // refusal.
    EXPECT_EQ(ReadBytes(Path("good.png")), validPng_);
}

// The input is valid, so the module is the one thing wrong; this counts as a failed input with
// exit code 1, not as a usage error.
TEST_F(BadInputTest, MissingModuleIsNamed) {
    RememberFolder();
    ExpectRefused({"--module", "no_such_module.so", "good.png"}, 1, {"no_such_module.so"});
}

// A module file cut short, as an interrupted copy or install leaves it: the
// loader would map segments past its end, and touching them kills the
// process. The tool refuses the file, naming it, for --info and a render.
TEST_F(BadInputTest, ModuleCutShortIsRefusedNamingIt) {
    const std::string module = ReadBytes(INNERGLOW_MODULE_PATH);
    for (size_t cut : {size_t(1000), size_t(4096), module.size() / 2}) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        WriteBytes(Path("cut.so"), module.substr(0, cut));
        RememberFolder();
        ExpectRefused({"--module", "cut.so", "good.png"}, 1, {"cut.so", "cut short"});
        ToolRun info = Run({"--module", "cut.so", "--info"});
        EXPECT_EQ(info.exitCode, 1);
        EXPECT_NE(info.err.find("cut short"), std::string::npos) << info.err;
    }
}

struct UsageCase {
    const char *name;
    std::vector<std::string> args;
    std::vector<std::string> messageParts;
    bool wholeCommand = false;  // else good.png and -o existing.png follow args
};

void PrintTo(const UsageCase &c, std::ostream *os) { *os << c.name; }

class UsageErrorTest : public BadInputTest, public testing::WithParamInterface<UsageCase> {};

TEST_P(UsageErrorTest, ExitsTwoNamingTheOption) {
    const UsageCase &c = GetParam();
    RememberFolder();
    if (c.wholeCommand) return ExpectCommandRefused(c.args, 2, c.messageParts);
    std::vector<std::string> args = c.args;
    args.push_back("good.png");
    ExpectRefused(args, 2, c.messageParts);
}

INSTANTIATE_TEST_SUITE_P(
    Options, UsageErrorTest,
    testing::Values(
        UsageCase{"unknown_option", {"--frobnicate"}, {"unknown option", "--frobnicate"}},
        UsageCase{"blur_above_50", {"--blur", "50.01"}, {"--blur", "out of range", "0 to 50"}},
        UsageCase{"blur_negative", {"--blur=-1"}, {"--blur", "out of range"}},
        UsageCase{"blur_not_a_number", {"--blur", "5px"}, {"--blur", "not a number"}},
        UsageCase{"blur_hexadecimal", {"--blur", "0x10"}, {"--blur", "not a number"}},
        UsageCase{"intensity_above_600",
                  {"--intensity", "600.5"},
                  {"--intensity", "out of range", "0 to 600"}},
        UsageCase{"type_unknown", {"--type", "outer"}, {"--type", "center, edge"}},
        UsageCase{"color_short", {"--color", "FFF"}, {"--color", "RRGGBB"}},
        UsageCase{"color_not_hex", {"--color", "12345G"}, {"--color", "RRGGBB"}},
        UsageCase{"downsample_above_one", {"--downsample", "2/1"}, {"--downsample"}},
        UsageCase{"downsample_zero", {"--downsample", "0/1"}, {"--downsample"}},
        UsageCase{"downsample_malformed", {"--downsample", "1/2,"}, {"--downsample"}},
        UsageCase{"quality_unknown", {"--quality", "best"}, {"--quality", "draft, high"}},
        UsageCase{"opacity_above_100", {"--opacity", "101"}, {"--opacity", "0 to 100"}},
        UsageCase{"opacity_above_100_by_a_fraction",
                  {"--opacity", "100.01"},
                  {"--opacity", "out of range", "0 to 100"}},
        UsageCase{"opacity_not_a_number", {"--opacity", "50%"}, {"--opacity", "not a number"}},
        UsageCase{"opacity_negative", {"--opacity=-0.5"}, {"--opacity", "not a number"}},
        UsageCase{"opacity_exponent", {"--opacity", "5e1"}, {"--opacity", "not a number"}},
        UsageCase{"mode_unknown",
                  {"--mode", "dissolve"},
                  {"--mode", "'dissolve'", "screen, normal, multiply,", "exclusion, add"}},
        UsageCase{"mode_in_its_title_form", {"--mode", "Color Dodge"}, {"--mode", "color-dodge"}},
        UsageCase{"value_missing",
                  {"good.png", "-o", "existing.png", "--blur"},
                  {"--blur needs a value"},
                  true},
        UsageCase{"output_missing", {"good.png"}, {"-o"}, true},
        UsageCase{"input_missing", {"-o", "out.png"}, {"no input"}, true}),
    [](const testing::TestParamInfo<UsageCase> &info) { return std::string(info.param.name); });

}  // namespace
