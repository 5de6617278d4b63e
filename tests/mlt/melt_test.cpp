// The filter "innerglow" through real melt (MLT 7), found before install
// through scratch MLT_REPOSITORY and MLT_DATA folders, every frame against
// the tool: at full size, at reduced previews (against the tool's
// downsampled render of MLT's own reduced frame), with keyframes in both
// forms, on a trimmed clip, twice on one clip, on several render threads;
// without a usable module; its metadata as melt shows it; and the choices a
// filter Kdenlive made keeps as their numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "minihost/minihost.h"
#include "composite/composite.h"
#include "session/declared_effect.h"
#include "session/effect_session.h"
#include "tests/mlt/melt_support.h"

namespace {

class BuiltMeltTest : public MeltTest {
  protected:
    void SetUp() override {
        MeltTest::SetUp();
        LinkOurs(INNERGLOW_MLT_MODULE_PATH, INNERGLOW_MLT_DATA_DIR);
    }
    // in.png, a shaped frame, and a profile of its size.
    std::string StillFrame(int width, int height) {
        WriteFixture(Path("in.png"), RgbaFixture(width, height, ShapeFrame(width, height)));
        return WriteProfile(width, height);
    }
};

struct SettingsCase {
    const char *name;
    std::vector<std::string> properties;
    std::vector<std::string> toolOptions;
};

void PrintTo(const SettingsCase &c, std::ostream *os) { *os << c.name; }

class FullSize : public BuiltMeltTest, public testing::WithParamInterface<SettingsCase> {};

TEST_P(FullSize, FrameEqualsTheTool) {
    const SettingsCase &c = GetParam();
    std::string profile = StillFrame(50, 36);
    std::vector<std::string> args = {"in.png", "out=0", "-filter", "innerglow"};
    args.insert(args.end(), c.properties.begin(), c.properties.end());
    ProcessRun run = Melt(profile, args, "out.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(OurLines(run.err), std::vector<std::string>{});
    EXPECT_EQ(Pixels("out.png"), ToolOn("in.png", c.toolOptions));
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FullSize,
    testing::Values(SettingsCase{"defaults", {}, {}},
                    SettingsCase{"every_property",
                                 {"color=#40ffa0", "blur=20", "intensity=150", "type=center",
                                  "opacity=50", "mode=normal"},
                                 {"--color", "40FFA0", "--blur", "20", "--intensity", "150",
                                  "--type", "center", "--opacity", "50", "--mode", "normal"}},
                    SettingsCase{"fractions_and_words_in_capitals",
                                 {"color=0x8040bfff", "blur=6.15", "intensity=19.98", "type=Edge",
                                  "opacity=80", "mode=SCREEN"},
                                 {"--color", "8040BF", "--blur", "6.15", "--intensity", "19.98",
                                  "--opacity", "80"}},
                    SettingsCase{"largest",
                                 {"blur=50", "intensity=600", "opacity=100"},
                                 {"--blur", "50", "--intensity", "600", "--opacity", "100"}}),
    [](const testing::TestParamInfo<SettingsCase> &info) { return info.param.name; });

// A reduced preview: melt's consumer scale renders the profile smaller (its
// width and height each rounded down to an even number), and the filter
// must give MLT's own reduced frame the tool's render at the fraction it
// uses for that scale.
struct PreviewCase {
    const char *name;
    int profileWidth, profileHeight;
    const char *scale;
    int frameWidth, frameHeight;  // what melt makes of it
    const char *downsample;       // the tool's option for the same render
};

void PrintTo(const PreviewCase &c, std::ostream *os) { *os << c.name; }

class Preview : public BuiltMeltTest, public testing::WithParamInterface<PreviewCase> {};

TEST_P(Preview, FrameEqualsTheToolAtTheScale) {
    const PreviewCase &c = GetParam();
    std::string profile = StillFrame(c.profileWidth, c.profileHeight);
    const std::vector<std::string> scale = {std::string("scale=") + c.scale};
    ProcessRun plain = Melt(profile, {"in.png", "out=0"}, "reduced.png", scale);
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    Picture reduced = ReadPicture(Path("reduced.png"));
    ASSERT_EQ(reduced.width, c.frameWidth);
    ASSERT_EQ(reduced.height, c.frameHeight);

    ProcessRun run =
        Melt(profile, {"in.png", "out=0", "-filter", "innerglow", "blur=20", "intensity=100"},
             "out.png", scale);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::vector<std::string> options = {"--blur", "20", "--intensity", "100"};
    std::vector<std::string> scaled = options;
    scaled.insert(scaled.end(), {"--downsample", c.downsample});
    std::vector<uint8_t> out = Pixels("out.png");
    EXPECT_EQ(out, ToolOn("reduced.png", scaled));
    // The scale shows: rendered as if at full size the glow would differ.
    EXPECT_NE(out, ToolOn("reduced.png", options));
}

INSTANTIATE_TEST_SUITE_P(
    Scales, Preview,
    testing::Values(PreviewCase{"half", 64, 48, "0.5", 32, 24, "1/2"},
                    PreviewCase{"quarter", 64, 48, "0.25", 16, 12, "1/4"},
                    // 640/1366 and 360/768: 7/15 is the nearest fraction for both
                    PreviewCase{"profile_1366x768_at_640x360", 1366, 768, "0.469", 640, 360,
                                "7/15"},
                    // 20/70 and 12/40, after melt's rounding to even sizes
                    PreviewCase{"uneven", 70, 40, "0.31", 20, 12, "2/7,3/10"}),
    [](const testing::TestParamInfo<PreviewCase> &info) { return info.param.name; });

// Blur 4 to 12, intensity 0 to 80 and opacity 20 to 100 over frames 0 to 8,
// keyed by frame number or by time (0.32 s is frame 8 at 25 frames/s);
// every frame equals the tool at the interpolated values, also when several
// frames render at once.
struct KeyframeCase {
    const char *name;
    const char *blur;
    const char *intensity;
    const char *opacity;
    std::vector<std::string> consumer;
};

void PrintTo(const KeyframeCase &c, std::ostream *os) { *os << c.name; }

class Keyframes : public BuiltMeltTest, public testing::WithParamInterface<KeyframeCase> {};

TEST_P(Keyframes, EveryFrameEqualsTheToolAtItsValues) {
    const KeyframeCase &c = GetParam();
    std::string profile = StillFrame(40, 30);
    const int frames = 9;
    ProcessRun run = Melt(profile,
                          {"in.png", "out=" + std::to_string(frames - 1), "-filter", "innerglow",
                           std::string("blur=") + c.blur, std::string("intensity=") + c.intensity,
                           std::string("opacity=") + c.opacity, "type=center"},
                          "out%03d.png", c.consumer);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> expected = ToolOn(
            "in.png", {"--blur", std::to_string(4 + i), "--intensity", std::to_string(10 * i),
                       "--opacity", std::to_string(20 + 10 * i), "--type", "center"});
        EXPECT_EQ(Pixels(FrameName("out%03d.png", i + 1)), expected) << "frame " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Forms, Keyframes,
    testing::Values(KeyframeCase{"frames", "0=4;8=12", "0=0;8=80", "0=20;8=100", {}},
                    KeyframeCase{"times",
                                 "00:00:00.000=4;00:00:00.320=12",
                                 "00:00:00.000=0;00:00:00.320=80",
                                 "00:00:00.000=20;00:00:00.320=100",
                                 {}},
                    KeyframeCase{"frames_on_four_render_threads",
                                 "0=4;8=12",
                                 "0=0;8=80",
                                 "0=20;8=100",
                                 {"real_time=-4"}}),
    [](const testing::TestParamInfo<KeyframeCase> &info) { return info.param.name; });

// The mode keyframed, one mode per frame from every mode of the table: each
// frame equals the tool in that mode.
TEST_F(BuiltMeltTest, KeyframedModeGivesEachFrameItsMode) {
    std::string profile = StillFrame(40, 30);
    std::string keys;
    for (int i = 0; i < BlendModeCount; ++i)
        keys += (i ? ";" : "") + std::to_string(i) + "|=" + kBlendModeNames[i].word;
    ProcessRun run =
        Melt(profile,
             {"in.png", "out=" + std::to_string(BlendModeCount - 1), "-filter", "innerglow",
              "mode=" + keys, "color=#ff8040", "intensity=200", "opacity=100"},
             "out%03d.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(OurLines(run.err), std::vector<std::string>{});
    for (int i = 0; i < BlendModeCount; ++i)
        EXPECT_EQ(Pixels(FrameName("out%03d.png", i + 1)),
                  ToolOn("in.png", {"--mode", kBlendModeNames[i].word, "--color", "FF8040",
                                    "--intensity", "200", "--opacity", "100"}))
            << kBlendModeNames[i].word;
}

// The colour keyframed, in both of MLT's colour forms, linearly between
// black and a colour whose channels halve exactly: the middle frame glows
// in the half colour.
TEST_F(BuiltMeltTest, KeyframedColorGivesEachFrameItsColour) {
    std::string profile = StillFrame(40, 30);
    ProcessRun run = Melt(profile,
                          {"in.png", "out=2", "-filter", "innerglow",
                           "color=0=#000000;2=0x80c040ff", "intensity=300", "opacity=100"},
                          "out%03d.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(OurLines(run.err), std::vector<std::string>{});
    const char *colours[] = {"000000", "406020", "80C040"};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(
            Pixels(FrameName("out%03d.png", i + 1)),
            ToolOn("in.png", {"--color", colours[i], "--intensity", "300", "--opacity", "100"}))
            << colours[i];
}

// A shaped frame moved along by shift pixels, so every source frame differs.
std::vector<uint8_t> MovedFrame(int width, int height, int shift) {
    std::vector<uint8_t> frame = ShapeFrame(width + 2 * 20, height);
    std::vector<uint8_t> moved(size_t(width) * height * 4);
    for (int y = 0; y < height; ++y)
        std::copy_n(&frame[(size_t(y) * (width + 40) + shift) * 4], size_t(width) * 4,
                    &moved[size_t(y) * width * 4]);
    return moved;
}

// A clip trimmed to start at source frame 10, placed after three blank
// frames, on melt's command line and in a project file as the editors write
// one (the filter's in and out those of the clip in source frames): its
// keyframes count from the clip's first frame, and each frame is the glow
// of the source frame melt shows there.
struct TrimCase {
    const char *name;
    bool projectFile;
};

void PrintTo(const TrimCase &c, std::ostream *os) { *os << c.name; }

class Trimmed : public BuiltMeltTest, public testing::WithParamInterface<TrimCase> {};

const char kTrimmedProject[] = R"(<?xml version="1.0" encoding="utf-8"?>
<mlt>
  <producer id="clip" in="0" out="15">
    <property name="resource">src%03d.png</property>
    <filter id="glow" in="10" out="14">
      <property name="mlt_service">innerglow</property>
      <property name="blur">0=4;4=12</property>
    </filter>
  </producer>
  <playlist id="main">
    <blank length="3"/>
    <entry producer="clip" in="10" out="14"/>
  </playlist>
</mlt>
)";

TEST_P(Trimmed, ClipKeysFromItsFirstFrame) {
    const int width = 40, height = 30, sourceFrames = 16;
    for (int i = 0; i < sourceFrames; ++i)
        WriteFixture(Path(FrameName("src%03d.png", i)),
                     RgbaFixture(width, height, MovedFrame(width, height, i)));
    std::string profile = WriteProfile(width, height);
    const std::vector<std::string> clip = {"-blank", "2", "src%03d.png", "in=10", "out=14"};
    const int first = 4;  // the clip's first frame in melt's output
    ProcessRun plain = Melt(profile, clip, "plain%03d.png");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ASSERT_EQ(Pixels(FrameName("plain%03d.png", first)), Pixels("src010.png"))
        << "the trim does not start there";

    std::vector<std::string> args = clip;
    // Attached to the clip: after a blank, -filter would attach to the track.
    args.insert(args.end(), {"-attach-clip", "innerglow", "blur=0=4;4=12"});
    if (GetParam().projectFile) {
        WriteBytes(Path("trimmed.mlt"), kTrimmedProject);
        args = {"trimmed.mlt"};
    }
    ProcessRun run = Melt(profile, args, "out%03d.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(
            Pixels(FrameName("out%03d.png", first + i)),
            ToolOn(FrameName("plain%03d.png", first + i), {"--blur", std::to_string(4 + 2 * i)}))
            << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(Forms, Trimmed,
                         testing::Values(TrimCase{"command_line", false},
                                         TrimCase{"project_file", true}),
                         [](const testing::TestParamInfo<TrimCase> &info) {
                             return info.param.name;
                         });

// An RGB export, as a player without a checkerboard shows the clip: every
// pixel the layer leaves transparent is the colour melt shows without the
// filter (the shape frame's corners, in varied colours), every other pixel
// the tool's, at the defaults (Edge) and with an orange Center glow that
// reaches past the shape.
TEST_F(BuiltMeltTest, TransparentPixelsKeepTheirColourInAnRgbExport) {
    const int width = 50, height = 36;
    std::string profile = StillFrame(width, height);
    std::vector<uint8_t> layer = Pixels("in.png");
    ProcessRun plain = Melt(profile, {"in.png", "out=0"}, "plain.png", {"pix_fmt=rgb24"});
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    std::vector<uint8_t> background = Pixels("plain.png");
    ASSERT_EQ(background.size(), layer.size());
    struct Case {
        std::vector<std::string> properties, toolOptions;
    };
    for (const Case &c : {Case{{}, {}}, Case{{"color=#ffc040", "mode=normal", "blur=30",
                                              "intensity=300", "type=center"},
                                             {"--color", "FFC040", "--mode", "normal", "--blur",
                                              "30", "--intensity", "300", "--type", "center"}}}) {
        SCOPED_TRACE(c.properties.empty() ? "defaults" : "center");
        std::vector<std::string> args = {"in.png", "out=0", "-filter", "innerglow"};
        args.insert(args.end(), c.properties.begin(), c.properties.end());
        ProcessRun run = Melt(profile, args, "out.png", {"pix_fmt=rgb24"});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        std::vector<uint8_t> out = Pixels("out.png"), tool = ToolOn("in.png", c.toolOptions);
        ASSERT_EQ(out.size(), layer.size());
        long transparent = 0, wrong = 0;
        for (size_t i = 0; i < layer.size(); i += 4) {
            const uint8_t *expected = layer[i + 3] == 0 ? &background[i] : &tool[i];
            transparent += layer[i + 3] == 0;
            for (int channel = 0; channel < 3; ++channel)
                wrong += out[i + channel] != expected[channel];
        }
        EXPECT_GT(transparent, 0);
        EXPECT_EQ(wrong, 0);
    }
}

// Two instances on one clip, each with its own settings: the second glows
// the first one's output.
TEST_F(BuiltMeltTest, TwoInstancesOnOneClip) {
    std::string profile = StillFrame(48, 36);
    ProcessRun run =
        Melt(profile,
             {"in.png", "out=0", "-filter", "innerglow", "blur=12", "type=center", "color=#ff4000",
              "-filter", "innerglow", "blur=4", "intensity=200", "opacity=100"},
             "out.png");
    ASSERT_EQ(run.exitCode, 0) << run.err;
    ToolRun first =
        Run({"--blur", "12", "--type", "center", "--color", "FF4000", "in.png", "-o", "first.png"});
    ASSERT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(Pixels("out.png"),
              ToolOn("first.png", {"--blur", "4", "--intensity", "200", "--opacity", "100"}));
}

// What a filter holds for Glow Type and Mode once its properties are set, as
// MLT's XML consumer saves it. In a filter Kdenlive made (it sets
// kdenlive_id, before or after the choices), a choice's word is kept as its
// number, which Kdenlive's lists show; elsewhere, and for a text that is no
// single choice, the text stays as given.
struct StoredChoicesCase {
    const char *name;
    std::vector<std::string> properties;
    std::string type, mode;
};

void PrintTo(const StoredChoicesCase &c, std::ostream *os) { *os << c.name; }

class StoredChoices : public BuiltMeltTest,
                      public testing::WithParamInterface<StoredChoicesCase> {};

TEST_P(StoredChoices, AsTheHostReadsThem) {
    const StoredChoicesCase &c = GetParam();
    StillFrame(24, 16);
    std::vector<std::string> argv = {"melt", "-silent", "in.png", "out=0", "-filter", "innerglow"};
    argv.insert(argv.end(), c.properties.begin(), c.properties.end());
    argv.insert(argv.end(), {"-consumer", "xml:saved.mlt"});
    ProcessRun run = RunProgram(argv, MeltEnvironment(), folder_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::string saved = ReadBytes(Path("saved.mlt"));
    for (const auto &[name, text] : {std::pair{"type", c.type}, std::pair{"mode", c.mode}})
        EXPECT_NE(
            saved.find(std::string("<property name=\"") + name + "\">" + text + "</property>"),
            std::string::npos)
            << name << " " << text << " in\n"
            << saved;
}

const std::string kEdge = std::to_string(GlowTypeEdge);
const std::string kCenter = std::to_string(GlowTypeCenter);
const std::string kMultiply = std::to_string(BlendMultiply);
const std::string kScreen = std::to_string(BlendScreen);

INSTANTIATE_TEST_SUITE_P(
    Hosts, StoredChoices,
    testing::Values(
        StoredChoicesCase{"kdenlive_words",
                          {"kdenlive_id=innerglow", "type=edge", "mode=Multiply"},
                          kEdge,
                          kMultiply},
        StoredChoicesCase{"kdenlive_mark_last",
                          {"type=center", "mode=multiply", "kdenlive_id=innerglow"},
                          kCenter,
                          kMultiply},
        StoredChoicesCase{"kdenlive_numbers",
                          {"kdenlive_id=innerglow", "type=" + kCenter, "mode=" + kScreen},
                          kCenter,
                          kScreen},
        StoredChoicesCase{"kdenlive_not_a_single_choice",
                          {"kdenlive_id=innerglow", "type=glowing", "mode=0|=normal;1|=screen"},
                          "glowing",
                          "0|=normal;1|=screen"},
        StoredChoicesCase{"other_hosts_words", {"type=edge", "mode=Multiply"}, "edge", "Multiply"}),
    [](const testing::TestParamInfo<StoredChoicesCase> &info) { return info.param.name; });

// A project with many glow filters costs what the frames rendered at once
// cost, not what its number of filters does: the filters share their hosts.
// Twenty filters with settings of their own, on four render threads, peak
// within a margin of one filter, far below the twenty sets of four frames'
// storage (about 10 MiB each at this size) that hosts of their own would keep.
TEST_F(BuiltMeltTest, ManyFiltersKeepTheStorageOfTheFramesInFlight) {
    std::string profile = StillFrame(1280, 720);
    auto lowestPeakKiB = [&](int filters) {
        std::vector<std::string> args = {"in.png", "out=23"};
        for (int i = 0; i < filters; ++i)
            args.insert(args.end(), {"-filter", "innerglow", "blur=" + std::to_string(8 + i),
                                     "intensity=" + std::to_string(40 * i)});
        long lowest = 0;
        for (int run = 0; run < 3; ++run) {
            ProcessRun melt = Melt(profile, args, "out.png", {"real_time=-4"});
            EXPECT_EQ(melt.exitCode, 0) << melt.err;
            lowest = run == 0 ? melt.peakKiB : std::min(lowest, melt.peakKiB);
        }
        return lowest;
    };
    long one = lowestPeakKiB(1), twenty = lowestPeakKiB(20);
    RecordProperty("peak_kib_1", std::to_string(one));
    RecordProperty("peak_kib_20", std::to_string(twenty));
    EXPECT_GT(one, 0);
    EXPECT_LT(twenty - one, 150 * 1024)
        << "one filter: " << one << " KiB, twenty: " << twenty << " KiB";
}

// Without a module that loads and sets up: one message, and every frame of
// every instance passes through as MLT gives it.
struct MissingCase {
    const char *name;
    const char *module;
    size_t cutAt = 0;  // else the built module cut at this many bytes, as module
};

void PrintTo(const MissingCase &c, std::ostream *os) { *os << c.name; }

class NoModule : public BuiltMeltTest, public testing::WithParamInterface<MissingCase> {};

TEST_P(NoModule, OneMessageAndFramesPassThrough) {
    std::string module = GetParam().module;
    if (GetParam().cutAt != 0) {
        module = Path(module);
        WriteBytes(module, ReadBytes(INNERGLOW_MODULE_PATH).substr(0, GetParam().cutAt));
    }
    std::string profile = StillFrame(40, 30);
    ProcessRun plain = Melt(profile, {"in.png", "out=2"}, "plain%03d.png");
    ASSERT_EQ(plain.exitCode, 0) << plain.err;
    ProcessRun run = Melt(profile,
                          {"in.png", "out=2", "-filter", "innerglow", "blur=20", "-filter",
                           "innerglow", "type=center"},
                          "out%03d.png", {}, {"INNERGLOW_MODULE=" + module});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = OurLines(run.err);
    ASSERT_EQ(lines.size(), 1u) << run.err;
    EXPECT_NE(lines[0].find("frames pass through unchanged"), std::string::npos) << lines[0];
    EXPECT_NE(lines[0].find(module), std::string::npos) << lines[0];
    for (int i = 1; i <= 3; ++i)
        EXPECT_EQ(Pixels(FrameName("out%03d.png", i)), Pixels(FrameName("plain%03d.png", i)))
            << "frame " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Modules, NoModule,
    testing::Values(MissingCase{"missing", "/nonexistent/innerglow.so"},
                    MissingCase{"failing_params_setup", FIXTURE_PARAMS_FAIL_PATH},
                    MissingCase{"cut_short", "cut.so", 4096}),
    [](const testing::TestParamInfo<MissingCase> &info) { return info.param.name; });

// melt -query shows the metadata in the module's own units, and the
// project's version and creator.
std::string NumberText(int32_t fixed) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", fixed / 65536.0);
    return text;
}

// The lines of one parameter's entry in melt's YAML.
std::vector<std::string> EntryOf(const std::vector<std::string> &lines, const std::string &id) {
    std::vector<std::string> entry;
    bool inside = false;
    for (const std::string &line : lines) {
        if (line.find("- identifier: ") != std::string::npos)
            inside = line.find("- identifier: " + id) != std::string::npos &&
                     line.size() == line.find(id) + id.size();
        if (inside) entry.push_back(line.substr(line.find_first_not_of(" -")));
    }
    return entry;
}

bool Has(const std::vector<std::string> &entry, const std::string &line) {
    return std::find(entry.begin(), entry.end(), line) != entry.end();
}

TEST_F(BuiltMeltTest, QueryShowsTheRealUnits) {
    minihost::HostPtr host = minihost::NewHost();
    DeclaredEffect declared;
    std::string reason;
    ASSERT_TRUE(OpenEffect(*host, INNERGLOW_MODULE_PATH, &reason)) << reason;
    ASSERT_TRUE(ReadDeclaredEffect(*host, &declared, &reason)) << reason;
    CloseEffect(*host);

    std::vector<std::string> argv = {"melt", "-query", "filter=innerglow"};
    ProcessRun run = RunProgram(argv, MeltEnvironment(), folder_);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::vector<std::string> lines = Lines(run.out);
    EXPECT_TRUE(Has(lines, std::string("version: ") + INNERGLOW_PROJECT_VERSION)) << run.out;
    EXPECT_TRUE(Has(lines, std::string("creator: ") + INNERGLOW_PROJECT_CREATOR)) << run.out;
    std::vector<std::string> blur = EntryOf(lines, "blur");
    EXPECT_TRUE(Has(blur, "maximum: " + NumberText(declared.blur.validMax))) << run.out;
    EXPECT_TRUE(Has(blur, "default: " + NumberText(declared.blur.defaultValue))) << run.out;
    EXPECT_TRUE(Has(blur, "unit: pixels")) << run.out;
    EXPECT_TRUE(Has(blur, "animation: yes")) << run.out;
    std::vector<std::string> intensity = EntryOf(lines, "intensity");
    EXPECT_TRUE(Has(intensity, "maximum: " + NumberText(declared.intensity.validMax))) << run.out;
    std::vector<std::string> type = EntryOf(lines, "type");
    EXPECT_TRUE(Has(type, "edge")) << run.out;
    EXPECT_TRUE(Has(type, "center")) << run.out;
    std::vector<std::string> opacity = EntryOf(lines, "opacity");
    EXPECT_TRUE(Has(opacity, "maximum: 100")) << run.out;
    EXPECT_TRUE(Has(opacity, "unit: %")) << run.out;
    EXPECT_TRUE(Has(EntryOf(lines, "mode"), "normal")) << run.out;
}

}  // namespace
