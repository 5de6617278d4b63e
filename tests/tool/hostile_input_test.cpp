// The tool on hostile and awkward PNG files (tests/data/hostile), read from a
// file and from a pipe: the same outcome and the same words either way,
// within a bounded time and memory, and damage refused whichever of the
// decoder's two readers meets it.
#include <png.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <csignal>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/needs_package.h"
#include "tests/support/tool_harness.h"

namespace {

const std::string kHostile = INNERGLOW_SOURCE_DIR "/tests/data/hostile/";

// The peak resident memory of the tool, by /usr/bin/time (Debian's package
// time), which a fresh machine may lack.
bool CanMeasurePeak() { return access("/usr/bin/time", X_OK) == 0; }

// What a run of the tool cost, by /usr/bin/time; zero when it cannot be
// measured.
struct RunCost {
    uint64_t peakKiB = 0;
    double cpuSeconds = 0;  // user and system
};

// Runs script with TOOL standing for the tool, measured when possible.
ToolRun RunScript(std::string script, const std::string &folder, RunCost *cost) {
    std::string tool =
        CanMeasurePeak() ? "/usr/bin/time -f '%M %U %S' -o cost.txt \"$1\"" : "\"$1\"";
    script.replace(script.find("TOOL"), 4, tool);
    ToolRun run = RunToolInShell(script, folder);
    *cost = RunCost{};
    std::ifstream measured(folder + "/cost.txt");
    double user = 0, system = 0;
    if (measured >> cost->peakKiB >> user >> system) cost->cpuSeconds = user + system;
    std::remove((folder + "/cost.txt").c_str());
    return run;
}

// Peak memory alone.
ToolRun RunScript(const std::string &script, const std::string &folder, uint64_t *peakKiB) {
    RunCost cost;
    ToolRun run = RunScript(script, folder, &cost);
    *peakKiB = cost.peakKiB;
    return run;
}

// The error line without the path it begins with.
std::string ReasonOf(const ToolRun &run) {
    std::vector<std::string> lines = Lines(run.err);
    if (lines.empty()) return "";
    size_t colon = lines[0].find(": ", std::string("innerglow: ").size());
    return colon == std::string::npos ? lines[0] : lines[0].substr(colon + 2);
}

// Small files cost the tool little whatever they claim: well under the
// fixed allowance it may hold beyond its budget (the sanitizers' own
// memory aside).
constexpr uint64_t kSmallFilePeakKiB = 64 * 1024;

struct HostileCase {
    const char *file;
    bool renders;
    std::vector<const char *> reasonParts;  // when refused
};

void PrintTo(const HostileCase &c, std::ostream *out) { *out << c.file; }

class HostileFileTest : public ToolTest, public testing::WithParamInterface<HostileCase> {};

TEST_P(HostileFileTest, GivesTheSameFromAFileAndFromAPipeInLittleMemory) {
    const HostileCase &c = GetParam();
    std::string input = "'" + kHostile + c.file + "'";
    uint64_t filePeak = 0, pipePeak = 0;
    ToolRun fromFile = RunScript("TOOL " + input + " -o file.png", folder_, &filePeak);
    ToolRun fromPipe =
        RunScript("cat " + input + " | TOOL /dev/stdin -o pipe.png", folder_, &pipePeak);
    if (c.renders) {
        EXPECT_EQ(fromFile.exitCode, 0) << fromFile.err;
        EXPECT_EQ(fromPipe.exitCode, 0) << fromPipe.err;
        EXPECT_EQ(ReadBytes(Path("file.png")), ReadBytes(Path("pipe.png")));
    } else {
        EXPECT_EQ(fromFile.exitCode, 1) << fromFile.err;
        EXPECT_EQ(fromPipe.exitCode, 1) << fromPipe.err;
        EXPECT_EQ(Lines(fromFile.err).size(), 1u) << fromFile.err;
        for (const char *part : c.reasonParts)
            EXPECT_NE(ReasonOf(fromFile).find(part), std::string::npos) << fromFile.err;
        EXPECT_EQ(ReasonOf(fromPipe), ReasonOf(fromFile));
        EXPECT_EQ(FolderEntries(), std::vector<std::string>{});
    }
#ifndef INNERGLOW_SANITIZED
    if (CanMeasurePeak()) {
        EXPECT_LT(filePeak, kSmallFilePeakKiB) << c.file;
        EXPECT_LT(pipePeak, kSmallFilePeakKiB) << c.file;
    }
#endif
}

INSTANTIATE_TEST_SUITE_P(
    Files, HostileFileTest,
    testing::Values(HostileCase{"clean.png", true, {}},
                    // tRNS sends it to libpng, which must read a pipe without seeking back.
                    HostileCase{"B_trns_ct2_bd8_il0_9x9.png", true, {}},
                    HostileCase{"adler_one_idat.png", false, {"corrupt PNG data", "damaged"}},
                    HostileCase{"adler_split_idat.png", false, {"corrupt PNG data", "damaged"}},
                    // A text chunk claiming 2 GiB in a 44-byte file.
                    HostileCase{"bigtext.png", false, {"truncated"}}),
    [](const testing::TestParamInfo<HostileCase> &info) {
        std::string name = info.param.file;
        for (char &ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

using HostileInputTest = ToolTest;

TEST_F(HostileInputTest, DamageIsReportedAlikeWhereverTheImageDataIsCut) {
    ToolRun one = Run({kHostile + "adler_one_idat.png", "-o", "one.png"});
    ToolRun split = Run({kHostile + "adler_split_idat.png", "-o", "split.png"});
    EXPECT_EQ(one.exitCode, 1);
    EXPECT_EQ(ReasonOf(split), ReasonOf(one));
}

// A valid 1 x 1 image whose image data inflates to 4 GiB more: after the
// row, nothing more is inflated, so it costs about what reading 4 MB costs.
// Inflating it all takes over 10 CPU-seconds; the bound is the processor
// time the tool spent, which a loaded machine does not stretch as it does
// the wall time.
TEST_F(HostileInputTest, ExtraImageDataIsSkippedInTimeBoundedByTheFile) {
    ToolRun made = RunToolInShell("python3 '" + kHostile + "make_bomb.py' 4 bomb.png", folder_);
    ASSERT_EQ(made.exitCode, 0) << made.err;
    for (const char *script :
         {"TOOL bomb.png -o file.png", "cat bomb.png | TOOL /dev/stdin -o pipe.png"}) {
        RunCost cost;
        ToolRun run = RunScript(script, folder_, &cost);
        EXPECT_EQ(run.exitCode, 0) << script << ": " << run.err;
        if (CanMeasurePeak()) { EXPECT_LT(cost.cpuSeconds, 3.0) << script; }
    }
    Picture file = ReadPicture(Path("file.png"));
    EXPECT_EQ(file.width, 1);
    EXPECT_EQ(ReadBytes(Path("file.png")), ReadBytes(Path("pipe.png")));
}

// 256 MiB of image data through a pipe, whose size the tool cannot know
// beforehand: counted as it arrives, and refused at the budget.
TEST_F(HostileInputTest, ImageDataFromAPipeCountsAgainstTheBudget) {
    uint64_t peak = 0;
    ToolRun run = RunScript("python3 '" + kHostile +
                                "stream_idat.py' 4 2>/dev/null | TOOL --max-memory 64 "
                                "/dev/stdin -o out.png",
                            folder_, &peak);
    EXPECT_EQ(run.exitCode, 1) << run.err;
#if INNERGLOW_HAVE_LIBDEFLATE
    EXPECT_NE(ReasonOf(run).find("over the memory budget"), std::string::npos) << run.err;
#else
    // Without the quick reader, which gathers the image data first, libpng
    // streams it and refuses the zeros as soon as it reads them.
    EXPECT_NE(ReasonOf(run).find("compressed image data is damaged"), std::string::npos) << run.err;
#endif
#ifndef INNERGLOW_SANITIZED
    if (!CanMeasurePeak()) GTEST_SKIP() << "the peak needs /usr/bin/time: " << NeedsPackage("time");
    EXPECT_LT(peak, uint64_t(64 + 64) * 1024) << "the budget and the fixed allowance";
#endif
}

// A chunk as the format lays it out.
std::string Chunk(const char *type, const std::string &data) {
    std::string chunk(4, '\0');
    for (int i = 0; i < 4; ++i) chunk[i] = char(data.size() >> (24 - 8 * i));
    chunk += type + data;
    uint32_t crc = crc32(0, reinterpret_cast<const Bytef *>(chunk.data() + 4), 4);
    if (!data.empty())
        crc = crc32(crc, reinterpret_cast<const Bytef *>(data.data()), uInt(data.size()));
    for (int i = 0; i < 4; ++i) chunk += char(crc >> (24 - 8 * i));
    return chunk;
}

// An image of identical RGBA rows of 100 pixels (401 bytes each with the
// filter byte), whose deflate stream copies each row from the one above;
// windowLog is the window its zlib header declares.
std::string RepeatedRowsPng(int windowLog) {
    const int width = 100, height = 16;
    std::string raw;
    std::mt19937 random(4);
    std::string row(1, '\0');
    for (int i = 0; i < width * 4; ++i) row += char(random());
    for (int y = 0; y < height; ++y) raw += row;
    z_stream stream{};
    deflateInit2(&stream, 9, Z_DEFLATED, 15, 9, Z_DEFAULT_STRATEGY);
    std::string compressed(deflateBound(&stream, raw.size()), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(raw.data());
    stream.avail_in = uInt(raw.size());
    stream.next_out = reinterpret_cast<Bytef *>(compressed.data());
    stream.avail_out = uInt(compressed.size());
    deflate(&stream, Z_FINISH);
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    // The header's window field, with its check bits made right again.
    uint8_t cmf = uint8_t((windowLog - 8) << 4 | 8);
    uint8_t flg = uint8_t(compressed[1]) & 0xE0;
    flg = uint8_t(flg + (31 - (cmf * 256 + flg) % 31) % 31);
    compressed[0] = char(cmf);
    compressed[1] = char(flg);
    std::string header(13, '\0');
    header[3] = char(width);
    header[7] = char(height);
    header[8] = 8;  // bits
    header[9] = 6;  // RGBA
    return std::string("\x89PNG\r\n\x1a\n", 8) + Chunk("IHDR", header) + Chunk("IDAT", compressed) +
           Chunk("IEND", "");
}

// Whatever one reader refuses the other refuses too: the quick reader takes
// 8-bit RGBA, libpng takes 16-bit RGBA and RGB with a key colour.
TEST_F(HostileInputTest, BothReadersRefuseABadEndChecksumAndATooSmallWindow) {
    struct Kind {
        const char *name;
        int bitDepth, colorType;
        bool keyColor;
    };
    std::vector<std::string> reasons;
    for (Kind kind : {Kind{"quick", 8, PNG_COLOR_TYPE_RGB_ALPHA, false},
                      Kind{"libpng16", 16, PNG_COLOR_TYPE_RGB_ALPHA, false},
                      Kind{"libpngKey", 8, PNG_COLOR_TYPE_RGB, true}}) {
        PngFixture fixture;
        fixture.width = 5;
        fixture.height = 4;
        fixture.bitDepth = kind.bitDepth;
        fixture.colorType = kind.colorType;
        fixture.hasKeyColor = kind.keyColor;
        int channels = kind.colorType == PNG_COLOR_TYPE_RGB ? 3 : 4;
        for (int i = 0; i < 5 * 4 * channels; ++i) fixture.samples.push_back(uint16_t(i * 3));
        std::string name = std::string(kind.name) + ".png";
        WriteFixture(Path(name), fixture);
        ASSERT_EQ(Run({name, "-o", "good.png"}).exitCode, 0) << kind.name;
        std::string bytes = ReadBytes(Path(name));
        bytes[bytes.size() - 1] ^= 0x55;  // IEND's CRC
        WriteBytes(Path(name), bytes);
        ToolRun run = Run({name, "-o", "out.png"});
        EXPECT_EQ(run.exitCode, 1) << kind.name;
        EXPECT_EQ(ReasonOf(run), "corrupt PNG data: IEND: CRC error") << kind.name;
    }
    WriteBytes(Path("window15.png"), RepeatedRowsPng(15));
    EXPECT_EQ(Run({"window15.png", "-o", "out.png"}).exitCode, 0);
    WriteBytes(Path("window8.png"), RepeatedRowsPng(8));  // rows 401 bytes apart
    ToolRun small = Run({"window8.png", "-o", "out8.png"});
    EXPECT_EQ(small.exitCode, 1);
    EXPECT_NE(ReasonOf(small).find("damaged"), std::string::npos) << small.err;
}

// A write past the file-size limit fails as any write error does, and the
// temporary file goes.
TEST_F(HostileInputTest, AWritePastTheFileSizeLimitFailsAndLeavesNoFile) {
    std::vector<uint8_t> noise(512 * 512 * 4);
    std::mt19937 random(6);
    for (uint8_t &byte : noise) byte = uint8_t(random());
    WriteFixture(Path("noise.png"), RgbaFixture(512, 512, noise));
    ASSERT_EQ(mkdir(Path("d").c_str(), 0755), 0);
    ToolRun run = RunToolInShell("ulimit -f 200 && exec \"$1\" noise.png -o d/out.png", folder_);
    EXPECT_EQ(run.exitCode, 1) << "killed by SIGXFSZ: " << (run.exitCode == 128 + SIGXFSZ);
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_EQ(FolderEntries("d"), std::vector<std::string>{});
}

}  // namespace
