// The tool on files of other formats and sample types, written and read
// back by OpenImageIO. Each output is checked against a model of the
// composite written here, from the input as stored and the module's matte
// (the tool's --matte output of the same input): exact for integer
// samples, within the written type's rounding for half and float.
#include <OpenImageIO/deepdata.h>
#include <OpenImageIO/imageio.h>

#include <sys/stat.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

#include "tests/support/test_frames.h"
#include "tests/support/tool_harness.h"

namespace {

namespace oiio = OIIO;

struct Image {
    oiio::ImageSpec spec;
    std::vector<float> pixels;  // spec.nchannels floats a pixel, as stored
    float &At(int x, int y, int c) {
        return pixels[(size_t(y) * spec.width + x) * spec.nchannels + c];
    }
};

Image ReadImage(const std::string &path) {
    Image image;
    oiio::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    auto input = oiio::ImageInput::open(path, &config);
    if (!input) {
        ADD_FAILURE() << path << ": " << oiio::geterror();
        return image;
    }
    image.spec = input->spec();
    image.pixels.resize(size_t(image.spec.image_pixels()) * image.spec.nchannels);
    EXPECT_TRUE(input->read_image(0, 0, 0, image.spec.nchannels, oiio::TypeDesc::FLOAT,
                                  image.pixels.data()))
        << input->geterror();
    return image;
}

void WriteImage(const std::string &path, const oiio::ImageSpec &spec,
                const std::vector<float> &pixels) {
    auto output = oiio::ImageOutput::create(path);
    ASSERT_TRUE(output) << oiio::geterror();
    ASSERT_TRUE(output->open(path, spec)) << output->geterror();
    ASSERT_TRUE(output->write_image(oiio::TypeDesc::FLOAT, pixels.data())) << output->geterror();
    ASSERT_TRUE(output->close());
}

// Film-like content: noise in the colour, a soft disc of alpha, some
// pixels of alpha 0 and some of alpha 1.
std::vector<float> FilmPixels(int width, int height, int channels, bool alpha, bool premultiply) {
    std::vector<float> pixels;
    uint32_t seed = 12345;
    auto noise = [&] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1 << 24);
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            float dx = (x - width / 2.0f) / (width / 2.5f),
                  dy = (y - height / 2.0f) / (height / 2.5f);
            float a = std::clamp(1.5f - 1.5f * std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            float scale = alpha && premultiply ? a : 1.0f;
            for (int c = 0; c < channels; ++c) {
                if (alpha && c == 3)
                    pixels.push_back(a);
                else
                    pixels.push_back((0.2f + 0.6f * noise()) * scale);
            }
        }
    return pixels;
}

struct Matte {
    Image image;
    int originX = 0, originY = 0;
};

enum class Kind { Integer, Half, Float };

struct FormatCase {
    const char *name;
    const char *input;   // file name; its extension names the format
    const char *output;  // the same for the output
    oiio::TypeDesc type;
    int channels;  // red, green, blue[, alpha][, others]
    bool alpha;
    bool premultiplied;  // as the file stores its colour
    const char *mode;
    Kind kind;
    int maxValue;            // of an integer sample as stored
    const char *extra = "";  // "window small", "window large", "nan", "10 bits"
};

const FormatCase kCases[] = {
    {"png8", "in.png", "out.png", oiio::TypeDesc::UINT8, 4, true, false, "screen", Kind::Integer,
     255},
    {"png16", "in.png", "out.png", oiio::TypeDesc::UINT16, 4, true, false, "screen", Kind::Integer,
     65535},
    {"png16_normal", "in.png", "out.png", oiio::TypeDesc::UINT16, 4, true, false, "normal",
     Kind::Integer, 65535},
    {"tiff8", "in.tif", "out.tif", oiio::TypeDesc::UINT8, 4, true, false, "screen", Kind::Integer,
     255},
    {"tiff16", "in.tif", "out.tif", oiio::TypeDesc::UINT16, 4, true, false, "screen", Kind::Integer,
     65535},
    {"tiff_float", "in.tif", "out.tif", oiio::TypeDesc::FLOAT, 4, true, true, "screen", Kind::Float,
     0},
    {"exr_half", "in.exr", "out.exr", oiio::TypeDesc::HALF, 4, true, true, "screen", Kind::Half, 0},
    {"exr_half_normal", "in.exr", "out.exr", oiio::TypeDesc::HALF, 4, true, true, "normal",
     Kind::Half, 0},
    {"exr_float", "in.exr", "out.exr", oiio::TypeDesc::FLOAT, 4, true, true, "screen", Kind::Float,
     0},
    {"exr_window_small", "in.exr", "out.exr", oiio::TypeDesc::HALF, 4, true, true, "screen",
     Kind::Half, 0, "window small"},
    {"exr_window_large_tiled", "in.exr", "out.exr", oiio::TypeDesc::HALF, 4, true, true, "screen",
     Kind::Half, 0, "window large"},
    {"exr_z_and_aovs", "in.exr", "out.exr", oiio::TypeDesc::HALF, 7, true, true, "screen",
     Kind::Half, 0},
    {"exr_nan_and_over_one", "in.exr", "out.exr", oiio::TypeDesc::FLOAT, 4, true, true, "screen",
     Kind::Float, 0, "nan"},
    {"exr_nan_and_over_one_normal", "in.exr", "out.exr", oiio::TypeDesc::FLOAT, 4, true, true,
     "normal", Kind::Float, 0, "nan"},
    {"dpx10", "in.dpx", "out.dpx", oiio::TypeDesc::UINT16, 3, false, false, "screen", Kind::Integer,
     65535, "10 bits"},
    {"jpeg_to_png", "in.jpg", "out.png", oiio::TypeDesc::UINT8, 3, false, false, "screen",
     Kind::Integer, 255},
};

void PrintTo(const FormatCase &c, std::ostream *os) { *os << c.name; }

std::string Extra(const FormatCase &c) { return c.extra; }

oiio::ImageSpec InputSpec(const FormatCase &c, int width, int height) {
    oiio::ImageSpec spec(width, height, c.channels, c.type);
    std::vector<std::string> names = {"R", "G", "B"};
    if (c.alpha) names.push_back("A");
    if (c.channels == 7) names.insert(names.end(), {"Z", "diffuse.R", "diffuse.G"});
    spec.channelnames = names;
    spec.alpha_channel = c.alpha ? 3 : -1;
    if (c.channels == 7) {
        spec.z_channel = 4;
        spec.channelformats = {oiio::TypeDesc::HALF, oiio::TypeDesc::HALF,  oiio::TypeDesc::HALF,
                               oiio::TypeDesc::HALF, oiio::TypeDesc::FLOAT, oiio::TypeDesc::HALF,
                               oiio::TypeDesc::HALF};
    }
    if (c.alpha && !c.premultiplied) spec.attribute("oiio:UnassociatedAlpha", 1);
    if (Extra(c) == "window small") {
        spec.x = 6, spec.y = 3;
        spec.full_x = spec.full_y = 0, spec.full_width = width + 12, spec.full_height = height + 9;
    }
    if (Extra(c) == "window large") {
        spec.x = -5, spec.y = -4;
        spec.full_x = spec.full_y = 0, spec.full_width = width - 10, spec.full_height = height - 8;
        spec.tile_width = spec.tile_height = 16;
    }
    if (Extra(c) == "10 bits") spec.attribute("oiio:BitsPerSample", 10);
    return spec;
}

// NaN and infinite colour, NaN alpha, and values far above 1, in the
// glow's reach near the disc's edge.
void PlantSpecialValues(Image *image) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    int y = image->spec.height / 2;
    for (int x = 0; x < image->spec.width; x += 3) {
        image->At(x, y, 0) = 3.5f * image->At(x, y, 3);
        image->At(x, y, 1) = 12.0f;
        image->At(x, y + 1, 2) = x % 2 ? nan : inf;
        if (x % 9 == 0) image->At(x, y + 2, 3) = nan;
    }
}

double ScreenReal(double a, double b) { return a <= 1 && b <= 1 ? a + b - a * b : std::max(a, b); }

// The model's composite of one pixel, in place: colour as doubles (for
// integers the stored values), matte alpha m, glow colour g (0 to 255).
struct PixelModel {
    bool screen;
    Kind kind;
    int maxValue;
    int opacity = 75;

    double Integer(double c, int m, int g) const {
        int64_t M = maxValue, C = int64_t(c), G = g * (M / 255), W = 25500,
                w = int64_t(m) * opacity;
        int64_t B = screen ? M - ((M - C) * (M - G) + M / 2) / M : G;
        return double((C * (W - w) + B * w + W / 2) / W);
    }
    double Real(double c, int m, int g) const {
        double w = m * opacity / 25500.0, G = g / 255.0;
        double B = screen ? ScreenReal(c, G) : G;
        return c * (1 - w) + B * w;
    }
};

class FormatTest : public ToolTest, public testing::WithParamInterface<FormatCase> {
  protected:
    static constexpr int kWidth = 40, kHeight = 30;
    std::vector<std::string> Effect() const {
        return {"--blur", "6", "--intensity", "300", "--type", "edge", "--mode", GetParam().mode};
    }

    void WriteInput() {
        const FormatCase &c = GetParam();
        oiio::ImageSpec spec = InputSpec(c, kWidth, kHeight);
        Image image;
        image.spec = spec;
        image.pixels = FilmPixels(kWidth, kHeight, c.channels, c.alpha, c.premultiplied);
        if (Extra(c) == "nan") PlantSpecialValues(&image);
        WriteImage(Path(c.input), spec, image.pixels);
    }

    Matte RenderMatte() {
        std::vector<std::string> args = Effect();
        args.insert(args.end(), {"--matte", GetParam().input, "-o", "matte.png"});
        ToolRun run = Run(args);
        Matte matte;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        std::istringstream line(run.out);
        std::string word;
        line >> word >> matte.originX >> matte.originY;
        EXPECT_EQ(word, "origin");
        matte.image = ReadImage(Path("matte.png"));
        return matte;
    }
};

// The stored value of a sample as the model takes it: integers as their
// stored integer.
double Stored(const FormatCase &c, float value) {
    return c.kind == Kind::Integer ? std::round(double(value) * c.maxValue) : double(value);
}

void ExpectSample(const FormatCase &c, double expected, double actual, const std::string &where) {
    if (Extra(c) == "10 bits") {
        // The file holds 10 bits: the writer's rounding to them is the
        // library's, within one step of 10 bits.
        EXPECT_NEAR(expected, actual, 65535.0 / 1023) << where;
        return;
    }
    if (std::isnan(expected)) {
        EXPECT_TRUE(std::isnan(actual)) << where;
        return;
    }
    if (std::isinf(expected) || c.kind == Kind::Integer) {
        EXPECT_EQ(expected, actual) << where;
        return;
    }
    // Half keeps 11 significant bits; float 24, less what the division by
    // alpha and the multiplication back cost.
    double tolerance =
        (c.kind == Kind::Half ? 1.0 / 1024 : 1e-5) * std::max(1.0, std::fabs(expected));
    EXPECT_NEAR(expected, actual, tolerance) << where;
}

TEST_P(FormatTest, MatchesTheModelOfTheComposite) {
    const FormatCase &c = GetParam();
    WriteInput();
    Matte matte = RenderMatte();
    std::vector<std::string> args = Effect();
    args.insert(args.end(), {c.input, "-o", c.output});
    ToolRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    Image in = ReadImage(Path(c.input));
    Image out = ReadImage(Path(c.output));
    ASSERT_EQ(out.spec.width, in.spec.width);
    ASSERT_EQ(out.spec.height, in.spec.height);
    // The sample type and windows kept (a PNG output of 8-bit input, as ever).
    EXPECT_EQ(out.spec.format, in.spec.format);
    EXPECT_EQ(out.spec.x, in.spec.x);
    EXPECT_EQ(out.spec.y, in.spec.y);
    EXPECT_EQ(out.spec.full_width, in.spec.full_width);
    EXPECT_EQ(out.spec.full_height, in.spec.full_height);
    EXPECT_EQ(out.spec.tile_width, in.spec.tile_width);
    EXPECT_EQ(out.spec.channelnames.size() >= in.spec.channelnames.size(), true);

    PixelModel model{std::string(c.mode) == "screen", c.kind, c.maxValue};
    int changed = 0;
    for (int y = 0; y < in.spec.height; ++y)
        for (int x = 0; x < in.spec.width; ++x) {
            int mx = x + matte.originX, my = y + matte.originY;
            int m = int(std::lround(matte.image.At(mx, my, 3) * 255));
            double alpha = c.alpha ? double(in.At(x, y, 3)) : 1.0;
            if (c.kind == Kind::Integer) alpha = Stored(c, float(alpha)) / c.maxValue;
            bool keeps = m == 0 || !(alpha > 0);
            for (int ch = 0; ch < in.spec.nchannels; ++ch) {
                double stored = Stored(c, in.At(x, y, ch));
                double expected = stored;
                if (ch < 3 && !keeps) {
                    int g = int(std::lround(matte.image.At(mx, my, ch) * 255));
                    if (c.kind == Kind::Integer) {
                        expected = model.Integer(stored, m, g);
                    } else if (std::isfinite(stored / (c.premultiplied ? alpha : 1.0))) {
                        double straight = c.premultiplied ? stored / alpha : stored;
                        expected = model.Real(straight, m, g) * (c.premultiplied ? alpha : 1.0);
                    }
                }
                double actual = Stored(c, out.At(x, y, ch));
                if (expected != stored) ++changed;
                ExpectSample(c, expected, actual,
                             std::string(c.name) + " at " + std::to_string(x) + "," +
                                 std::to_string(y) + " channel " + std::to_string(ch));
            }
        }
    EXPECT_GT(changed, in.spec.width) << "the glow reached too few pixels to show anything";
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FormatCase> &info) {
                             return std::string(info.param.name);
                         });

// The attributes oiiotool --info -v lists, but the file name's line.
std::string InfoWithoutName(const std::string &folder, const std::string &name) {
    ToolRun run = RunCommand({"/usr/bin/oiiotool", "--info", "-v", name}, folder);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    std::string kept;
    for (const std::string &line : Lines(run.out))
        if (line.find(name) == std::string::npos) kept += line + "\n";
    return kept;
}

using FormatFileTest = ToolTest;

TEST_F(FormatFileTest, AnExrKeepsItsHeaderTilesAndCompression) {
    oiio::ImageSpec spec(32, 24, 4, oiio::TypeDesc::HALF);
    spec.channelnames = {"R", "G", "B", "A"};
    spec.alpha_channel = 3;
    spec.tile_width = spec.tile_height = 16;
    spec.attribute("compression", "piz");
    spec.attribute("Owner", "studio");
    spec.attribute("ImageDescription", "plate for shot 12");
    spec.attribute("FramesPerSecond", oiio::TypeRational, std::vector<int>{24000, 1001}.data());
    unsigned int timecode[2] = {0x01020304, 0};
    spec.attribute("smpte:TimeCode", oiio::TypeTimeCode, timecode);
    float chromaticities[8] = {0.64f, 0.33f, 0.3f, 0.6f, 0.15f, 0.06f, 0.3127f, 0.329f};
    spec.attribute("chromaticities", oiio::TypeDesc(oiio::TypeDesc::FLOAT, 8), chromaticities);
    spec.attribute("cameraMake", "a camera");
    WriteImage(Path("plate.exr"), spec, FilmPixels(32, 24, 4, true, true));
    ToolRun run = Run({"--intensity", "200", "plate.exr", "-o", "shot/glow.exr"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    // Written in its folder through a temporary file there, which is gone.
    EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"plate.exr", "shot"}));
    EXPECT_EQ(FolderEntries("shot"), std::vector<std::string>{"glow.exr"});
    std::string before = InfoWithoutName(folder_, "plate.exr");
    EXPECT_NE(before.find("Copyright: \"studio\""), std::string::npos) << before;  // EXR's owner
    EXPECT_NE(before.find("FramesPerSecond"), std::string::npos) << before;
    EXPECT_NE(before.find("TimeCode"), std::string::npos) << before;
    EXPECT_NE(before.find("tile size: 16 x 16"), std::string::npos) << before;
    EXPECT_NE(before.find("compression: \"piz\""), std::string::npos) << before;
    EXPECT_EQ(InfoWithoutName(folder_, "shot/glow.exr"), before);
}

TEST_F(FormatFileTest, MultiPartAndDeepFilesAreRefusedAndNothingIsWritten) {
    oiio::ImageSpec spec(4, 4, 4, oiio::TypeDesc::HALF);
    std::vector<float> pixels(4 * 4 * 4, 0.5f);
    {
        auto output = oiio::ImageOutput::create("exr");
        oiio::ImageSpec parts[2] = {spec, spec};
        ASSERT_TRUE(output->open(Path("parts.exr"), 2, parts));
        ASSERT_TRUE(output->write_image(oiio::TypeDesc::FLOAT, pixels.data()));
        ASSERT_TRUE(output->open(Path("parts.exr"), parts[1], oiio::ImageOutput::AppendSubimage));
        ASSERT_TRUE(output->write_image(oiio::TypeDesc::FLOAT, pixels.data()));
        ASSERT_TRUE(output->close());
    }
    {
        oiio::ImageSpec deep(4, 4, 4, oiio::TypeDesc::FLOAT);
        deep.channelnames = {"R", "G", "B", "A"};
        deep.deep = true;
        auto output = oiio::ImageOutput::create("exr");
        ASSERT_TRUE(output->open(Path("deep.exr"), deep));
        oiio::DeepData data(deep);
        for (int p = 0; p < 16; ++p) data.set_samples(p, 1);
        ASSERT_TRUE(output->write_deep_image(data)) << output->geterror();
        ASSERT_TRUE(output->close());
    }
    for (const char *name : {"parts.exr", "deep.exr"}) {
        ToolRun run = Run({name, "-o", "out.exr"});
        EXPECT_EQ(run.exitCode, 1) << name;
        std::string expected = std::string(name) == "deep.exr" ? "deep" : "several parts";
        EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
        EXPECT_EQ(FolderEntries(), (std::vector<std::string>{"deep.exr", "parts.exr"}));
    }
}

// --matte into other formats: the module's 8-bit matte, in a TIFF as
// bytes, in an EXR (which holds no bytes) as half, premultiplied, with a
// line saying so.
TEST_F(FormatFileTest, TheMatteIsWrittenInTheFormatAsked) {
    oiio::ImageSpec spec(24, 20, 4, oiio::TypeDesc::HALF);
    spec.channelnames = {"R", "G", "B", "A"};
    spec.alpha_channel = 3;
    WriteImage(Path("in.exr"), spec, FilmPixels(24, 20, 4, true, true));
    for (const char *out : {"matte.png", "matte.tif", "matte.exr"})
        ASSERT_EQ(Run({"--matte", "--intensity", "200", "in.exr", "-o", out}).exitCode, 0) << out;
    Image png = ReadImage(Path("matte.png"));
    Image tif = ReadImage(Path("matte.tif"));
    Image exr = ReadImage(Path("matte.exr"));
    EXPECT_EQ(tif.spec.format, oiio::TypeDesc::UINT8);
    EXPECT_EQ(tif.pixels, png.pixels);
    EXPECT_EQ(exr.spec.format, oiio::TypeDesc::HALF);
    ASSERT_EQ(exr.pixels.size(), png.pixels.size());
    for (size_t i = 0; i < png.pixels.size(); ++i) {
        float alpha = png.pixels[i | 3];
        float expected = i % 4 == 3 ? alpha : png.pixels[i] * alpha;
        EXPECT_NEAR(exr.pixels[i], expected, 1.0 / 1024) << i;
    }
}

// Every blend mode on an 8-bit TIFF, composited at its precision, gives the
// bytes the 8-bit PNG path gives for the same pixels.
TEST_F(FormatFileTest, EveryModeOnAnEightBitTiffGivesThePngPathsBytes) {
    oiio::ImageSpec spec(40, 30, 4, oiio::TypeDesc::UINT8);
    spec.channelnames = {"R", "G", "B", "A"};
    spec.alpha_channel = 3;
    spec.attribute("oiio:UnassociatedAlpha", 1);
    std::vector<float> pixels = FilmPixels(40, 30, 4, true, false);
    WriteImage(Path("in.tif"), spec, pixels);
    WriteImage(Path("in.png"), spec, pixels);
    for (const char *mode :
         {"screen", "normal", "multiply", "overlay", "darken", "lighten", "color-dodge",
          "color-burn", "hard-light", "soft-light", "difference", "exclusion", "add"}) {
        std::vector<std::string> effect = {"--blur", "6", "--intensity", "300", "--mode", mode};
        auto args = [&](const char *in, const char *out) {
            std::vector<std::string> all = effect;
            all.insert(all.end(), {in, "-o", out});
            return all;
        };
        ASSERT_EQ(Run(args("in.tif", "out.tif")).exitCode, 0) << mode;
        ASSERT_EQ(Run(args("in.png", "out.png")).exitCode, 0) << mode;
        Image tif = ReadImage(Path("out.tif")), png = ReadImage(Path("out.png"));
        EXPECT_EQ(tif.pixels, png.pixels) << mode;
        EXPECT_NE(tif.pixels, ReadImage(Path("in.tif")).pixels) << mode << " changed nothing";
    }
}

// Float into a format of integers: the nearest type it holds, said once.
TEST_F(FormatFileTest, AFormatThatCannotHoldTheTypeGetsTheNearestWithOneLine) {
    oiio::ImageSpec spec(16, 12, 4, oiio::TypeDesc::FLOAT);
    spec.channelnames = {"R", "G", "B", "A"};
    spec.alpha_channel = 3;
    WriteImage(Path("in.exr"), spec, FilmPixels(16, 12, 4, true, true));
    ToolRun run = Run({"in.exr", "-o", "out.png"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    EXPECT_NE(run.err.find("written as 16-bit"), std::string::npos) << run.err;
    EXPECT_EQ(ReadImage(Path("out.png")).spec.format, oiio::TypeDesc::UINT16);
}

// --verify and --skip-existing judge each format's files by its own marks:
// a JPEG cut short lacks its end marker, and a file named .exr or .tif that
// does not start as one is not complete; whole files pass, and are kept.
TEST_F(FormatFileTest, VerifyAndSkipExistingKnowEachFormatsWholeFiles) {
    ASSERT_EQ(mkdir(Path("shot").c_str(), 0755), 0);
    for (int frame = 1; frame <= 2; ++frame)
        WriteFixture(Path("shot/p." + std::to_string(frame) + ".png"),
                     RgbaFixture(16, 12, std::vector<uint8_t>(16 * 12 * 4, uint8_t(90 * frame))));
    for (const char *extension : {"jpg", "exr", "tif"}) {
        SCOPED_TRACE(extension);
        std::string pattern = std::string("out/g.%d.") + extension;
        std::string first = Path(std::string("out/g.1.") + extension);
        ASSERT_EQ(Run({"shot/p.%d.png", "--frames", "1-2", "-o", pattern}).exitCode, 0);
        ToolRun whole = Run({"--frames", "1-2", "--verify", "-o", pattern});
        EXPECT_EQ(whole.exitCode, 0) << whole.out;
        std::string second = Path(std::string("out/g.2.") + extension);
        std::string bytes = ReadBytes(first), kept = ReadBytes(second);
        std::vector<float> pixels = ReadImage(first).pixels;
        std::string damaged = std::string(extension) == "jpg" ? bytes.substr(0, bytes.size() / 2)
                                                              : "not an image at all";
        WriteBytes(first, damaged);
        ToolRun check = Run({"--frames", "1-2", "--verify", "-o", pattern});
        EXPECT_EQ(check.exitCode, 1);
        EXPECT_EQ(Lines(check.out).front(),
                  "out/g.1." + std::string(extension) + ": frame 1 is not a complete file");
        ToolRun rerun = Run({"shot/p.%d.png", "--frames", "1-2", "--skip-existing", "--progress",
                             "lines", "-o", pattern});
        EXPECT_EQ(rerun.exitCode, 0) << rerun.err;
        EXPECT_NE(rerun.err.find("2 frames: 1 written, 1 kept, 0 failed"), std::string::npos)
            << rerun.err;
        // Rendered again (EXR and TIFF headers hold the time written, so the
        // pixels are compared), and the whole one left as it was.
        EXPECT_EQ(ReadImage(first).pixels, pixels);
        EXPECT_EQ(ReadBytes(second), kept);
    }
}

}  // namespace

// Where the run may load the image library, the default budget leaves room
// for what the library holds, so that under a job's memory the whole run
// stays within it: a frame that fits the job's budget as a PNG is refused
// as an EXR once the library's share is taken off. A given --max-memory
// stays as it is.
TEST_F(FormatFileTest, TheDefaultBudgetLeavesRoomForTheImageLibrary) {
    oiio::ImageSpec spec(256, 256, 4, oiio::TypeDesc::HALF);
    spec.channelnames = {"R", "G", "B", "A"};
    spec.alpha_channel = 3;
    WriteImage(Path("plate.exr"), spec, FilmPixels(256, 256, 4, true, true));
    ToolRun estimate = Run({"--max-memory", "1", "plate.exr", "-o", "glow.exr"});
    size_t about = estimate.err.find("need about ");
    ASSERT_NE(about, std::string::npos) << estimate.err;
    long needed = std::strtol(estimate.err.c_str() + about + 11, nullptr, 10);
    // A job whose budget, its memory less the fixed 64 MiB, holds the frame
    // with 80 MiB to spare, less than the library's share.
    const std::vector<std::string> job = {"/usr/bin/env",
                                          "SLURM_MEM_PER_NODE=" + std::to_string(needed + 144)};
    ToolRun help = RunToolThrough(job, {"--help"}, folder_);
    EXPECT_NE(help.out.find("[" + std::to_string(needed + 80) + " here: the Slurm job's memory"),
              std::string::npos)
        << help.out;
    ToolRun exr = RunToolThrough(job, {"plate.exr", "-o", "glow.exr"}, folder_);
    EXPECT_EQ(exr.exitCode, 1) << exr.err;
    EXPECT_NE(exr.err.find("over the memory budget of 1 MiB"), std::string::npos) << exr.err;
    ToolRun given = RunToolThrough(
        job, {"--max-memory", std::to_string(needed + 80), "plate.exr", "-o", "given.exr"},
        folder_);
    EXPECT_EQ(given.exitCode, 0) << given.err;
    WriteFixture(Path("plate.png"), RgbaFixture(256, 256, ShapeFrame(256, 256)));
    ToolRun png = RunToolThrough(job, {"plate.png", "-o", "glow.png"}, folder_);
    EXPECT_EQ(png.exitCode, 0) << png.err;
}
