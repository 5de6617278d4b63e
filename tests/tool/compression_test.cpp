// The tool's PNGs as other programs read them: every --compression setting
// decodes to the same pixels with libpng, ffmpeg and Pillow; and the default
// setting's files stay within 10 % of what libpng writes at its defaults (the
// tool's writer before its own encoder) for the same pixels, on frames drawn
// as the peer benchmark draws them and on the bundled sample.
#include <sys/stat.h>

#include <png.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/needs_package.h"
#include "tests/support/tool_harness.h"

namespace {

const char *const kSettings[] = {"fast", "default", "small"};

// What a shell command prints on standard output; *status its exit status.
std::string CommandOutput(const std::string &command, int *status) {
    std::string out;
    FILE *pipe = popen(command.c_str(), "r");
    if (!pipe) return out;
    char buffer[1 << 16];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, got);
    *status = pclose(pipe);
    return out;
}

bool Available(const std::string &check) {
    int status = -1;
    CommandOutput(check + " >/dev/null 2>&1", &status);
    return status == 0;
}

bool HavePythonModule(const char *module) {
    return Available(std::string("/usr/bin/python3 -c 'import ") + module + "'");
}

// What a test that checked less than it could says when it skips: the
// packages it went without.
std::string MissingPackages(const std::vector<std::pair<bool, const char *>> &packages) {
    std::string text;
    for (const auto &[present, package] : packages)
        if (!present) text += (text.empty() ? "" : "; ") + NeedsPackage(package);
    return text;
}

size_t FileSize(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0 ? size_t(info.st_size) : 0;
}

class CompressionTest : public ToolTest {
  protected:
    // Draws a frame with the peer benchmark's own drawing script (which
    // numbers the frames it draws: name holds a %d).
    bool DrawBenchFrame(int width, int height, const std::string &name) {
        if (!Available("/usr/bin/python3 -c 'import numpy, PIL'")) return false;
        int status = -1;
        CommandOutput("/usr/bin/python3 " INNERGLOW_SOURCE_DIR "/bench/peers_frames.py " +
                          std::to_string(width) + " " + std::to_string(height) + " 0 1 " +
                          Path(name) + " 2>&1",
                      &status);
        char drawn[256];
        std::snprintf(drawn, sizeof drawn, name.c_str(), 0);
        return status == 0 && FileSize(Path(drawn)) > 0;
    }

    std::vector<uint8_t> PixelsBy(const std::string &command) {
        int status = -1;
        std::string bytes = CommandOutput(command, &status);
        EXPECT_EQ(status, 0) << command;
        return std::vector<uint8_t>(bytes.begin(), bytes.end());
    }
};

TEST_F(CompressionTest, EverySettingDecodesToTheSamePixelsWithLibpngFfmpegAndPillow) {
    bool haveFfmpeg = Available("ffmpeg -version");
    bool havePillow = HavePythonModule("PIL"), haveNumpy = HavePythonModule("numpy");
    // A frame of many bands and one of a single band (which gets another
    // level), both with soft alpha.
    std::vector<std::string> inputs = {INNERGLOW_SOURCE_DIR "/samples/sample.png"};
    if (DrawBenchFrame(1920, 1080, "bench1080_%d.png")) inputs.push_back(Path("bench1080_0.png"));
    for (const std::string &input : inputs) {
        std::vector<uint8_t> first;
        for (const char *setting : kSettings) {
            ToolRun run = Run({"--blur", "20", "--intensity", "100", "--compression", setting,
                               input, "-o", "out.png"});
            ASSERT_EQ(run.exitCode, 0) << run.err;
            Picture picture = ReadPicture(Path("out.png"));
            if (first.empty()) first = picture.rgba;
            EXPECT_TRUE(picture.rgba == first) << setting << " changes the pixels of " << input;
            if (haveFfmpeg) {
                EXPECT_TRUE(PixelsBy("ffmpeg -v error -i " + Path("out.png") +
                                     " -f rawvideo -pix_fmt rgba -") == picture.rgba)
                    << "ffmpeg reads other pixels from " << setting << ", " << input;
            }
            if (havePillow) {
                EXPECT_TRUE(
                    PixelsBy("/usr/bin/python3 -c \"import sys; from PIL import Image; "
                             "sys.stdout.buffer.write(Image.open(sys.argv[1]).convert('RGBA')"
                             ".tobytes())\" " +
                             Path("out.png")) == picture.rgba)
                    << "Pillow reads other pixels from " << setting << ", " << input;
            }
        }
    }
    std::string missing = MissingPackages(
        {{haveFfmpeg, "ffmpeg"}, {havePillow, "python3-pil"}, {haveNumpy, "python3-numpy"}});
    if (!missing.empty() || inputs.size() < 2)
        GTEST_SKIP() << "checked with libpng only: " << missing;
}

TEST_F(CompressionTest, TheDefaultIsWithinATenthOfLibpngsDefaultSize) {
    std::vector<std::string> inputs = {INNERGLOW_SOURCE_DIR "/samples/sample.png"};
    if (DrawBenchFrame(1920, 1080, "bench1080_%d.png")) inputs.push_back(Path("bench1080_0.png"));
    if (DrawBenchFrame(3840, 2160, "bench4k_%d.png")) inputs.push_back(Path("bench4k_0.png"));
    const std::vector<std::vector<std::string>> settings = {{},
                                                            {"--blur", "20", "--intensity", "100"}};
    for (const std::string &input : inputs)
        for (const std::vector<std::string> &options : settings) {
            std::vector<std::string> args = options;
            args.insert(args.end(), {input, "-o", "out.png"});
            ToolRun run = Run(args);
            ASSERT_EQ(run.exitCode, 0) << run.err;
            Picture picture = ReadPicture(Path("out.png"));
            WriteFixture(Path("libpng.png"),
                         RgbaFixture(picture.width, picture.height, picture.rgba));
            size_t ours = FileSize(Path("out.png")), libpng = FileSize(Path("libpng.png"));
            EXPECT_LE(double(ours), 1.10 * double(libpng))
                << input << " with " << options.size() / 2 << " options: " << ours
                << " bytes against " << libpng;
        }
    std::string missing = MissingPackages(
        {{HavePythonModule("PIL"), "python3-pil"}, {HavePythonModule("numpy"), "python3-numpy"}});
    if (!missing.empty() || inputs.size() < 3)
        GTEST_SKIP() << "only the sample was checked: " << missing;
}

}  // namespace

namespace {

// A 16-bit PNG of several bands comes out with every sample it went in
// with (opacity 0 leaves the image as it is), at every setting, as libpng
// and ffmpeg read it: the encoder's 16-bit rows, filters and band joins.
TEST_F(CompressionTest, ASixteenBitPngOfManyBandsKeepsEverySampleAtEverySetting) {
    PngFixture fixture;
    fixture.width = 700;  // bands of about 46 rows at 16 bits
    fixture.height = 300;
    fixture.bitDepth = 16;
    fixture.colorType = PNG_COLOR_TYPE_RGB_ALPHA;
    for (int y = 0; y < fixture.height; ++y)
        for (int x = 0; x < fixture.width; ++x)
            for (int c = 0; c < 4; ++c)
                // Noise on the left; on the right rows alike along x and
                // far apart in y, where filters that look left win.
                fixture.samples.push_back(x < 350
                                              ? uint16_t((x * 977 + y * 3121 + c * 13007) ^ (x * y))
                                              : uint16_t(x * 90 + (y * 7919 % 4001) * 13));
    WriteFixture(Path("in16.png"), fixture);
    bool haveFfmpeg = Available("ffmpeg -version");
    for (const char *setting : kSettings) {
        ToolRun run =
            Run({"--opacity", "0", "--compression", setting, "in16.png", "-o", "out.png"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        Samples16 out = ReadSamples16(Path("out.png"));
        EXPECT_EQ(out.channels, 4);
        EXPECT_TRUE(out.samples == fixture.samples) << setting;
        if (haveFfmpeg) {
            std::vector<uint8_t> bytes = PixelsBy("ffmpeg -v error -i " + Path("out.png") +
                                                  " -f rawvideo -pix_fmt rgba64le -");
            std::vector<uint16_t> samples(bytes.size() / 2);
            std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
            EXPECT_TRUE(samples == fixture.samples) << "ffmpeg reads other samples, " << setting;
        }
    }
    if (!haveFfmpeg) GTEST_SKIP() << "checked with libpng only: " << NeedsPackage("ffmpeg");
}

}  // namespace
