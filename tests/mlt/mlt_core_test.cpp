// What the MLT service does without MLT: the preview's downsample factors,
// the property table made from the module's declarations (through
// innerglow_describe, with the real module and with a fixture of other
// ranges), the reading of property values, and frames rendered by one
// filter from several threads at once, each equal to the same frame
// rendered alone. (The frames against the tool's: through melt, in
// melt_test.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "minihost/minihost.h"
#include "mlt/host_pool.h"
#include "mlt/preview_scale.h"
#include "mlt/service_properties.h"
#include "session/glow_frame.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_frames.h"
#include "tests/support/tool_harness.h"

namespace {

std::string FactorText(DownsampleFactor f) {
    return std::to_string(f.numerator) + "/" + std::to_string(f.denominator);
}

struct NearestCase {
    double scale;
    const char *expected;
};

TEST(PreviewScale, NearestFactorWithDenominatorsUpTo16) {
    const NearestCase cases[] = {
        {1.0, "1/1"},           {0.5, "1/2"},         {0.25, "1/4"},
        {640.0 / 1366, "7/15"},  // 320/683 exactly, whose denominator would cap the output
        {360.0 / 768, "7/15"},   // 15/32 exactly
        {20.0 / 70, "2/7"},     {12.0 / 40, "3/10"},  {32.0 / 66, "1/2"},
        {24.0 / 50, "7/15"},    {0.01, "1/16"},       {1.5, "1/1"},  // larger than the profile
        {0.9999, "1/1"},        {15.0 / 16, "15/16"},
    };
    for (const NearestCase &c : cases)
        EXPECT_EQ(FactorText(NearestFactor(c.scale, kLargestPreviewDenominator)), c.expected)
            << c.scale;
}

class LoadedModule : public testing::Test {
  protected:
    void SetUp() override {
        minihost::Options options;
        options.threads = 1;
        minihost::SetOptions(host_, options);
        std::string reason;
        ASSERT_TRUE(OpenEffect(host_, INNERGLOW_MODULE_PATH, &reason)) << reason;
        ASSERT_TRUE(ReadDeclaredEffect(host_, &declared_, &reason)) << reason;
    }
    void TearDown() override { CloseEffect(host_); }
    minihost::HostPtr hostStorage_ = minihost::NewHost();
    minihost::Host &host_ = *hostStorage_;
    DeclaredEffect declared_;
};

// A frame near the module's limit at a scale whose nearest fraction has a
// large denominator: the output capped at that denominator could not hold
// the glow, so the factors fall back to the nearest ones that fit.
TEST_F(LoadedModule, PreviewFactorsMindTheOutputCap) {
    EffectSettings settings = DeclaredDefaults(declared_);
    settings.blur = 20 << 16;
    std::string reason;
    ASSERT_TRUE(ApplyParameters(host_, settings, &reason)) << reason;
    const int32_t width = 1900, height = 40;
    const double scale = 15.0 / 16;

    EffectSettings nearest = settings;
    nearest.downsampleX = nearest.downsampleY = NearestFactor(scale, kLargestPreviewDenominator);
    GlowGeometry geometry;
    EXPECT_FALSE(CheckGlowFits(host_, nearest, width, height, &geometry, &reason))
        << "the case no longer reaches the cap";

    ASSERT_TRUE(ChoosePreviewFactors(host_, scale, scale, width, height, &settings, &reason))
        << reason;
    EXPECT_EQ(FactorText(settings.downsampleX), "14/15");
    EXPECT_EQ(FactorText(settings.downsampleY), "14/15");
    EXPECT_TRUE(CheckGlowFits(host_, settings, width, height, &geometry, &reason)) << reason;

    // A frame too wide for the module even at full resolution.
    EXPECT_FALSE(ChoosePreviewFactors(host_, 1.0, 1.0, 40000, height, &settings, &reason));
    EXPECT_NE(reason.find("limits its output"), std::string::npos) << reason;
}

// The property table follows the module: names, ranges, defaults, choices.
TEST_F(LoadedModule, PropertiesComeFromTheDeclaredParameters) {
    std::vector<ServiceProperty> properties = ServiceProperties(declared_);
    ASSERT_EQ(properties.size(), size_t(PropertyCount));
    const ServiceProperty &blur = properties[PropertyBlur];
    EXPECT_EQ(blur.title, declared_.names.blur);
    EXPECT_EQ(blur.maximum, declared_.blur.validMax / 65536.0);
    EXPECT_EQ(blur.defaultNumber, declared_.blur.defaultValue / 65536.0);
    const ServiceProperty &type = properties[PropertyType];
    ASSERT_EQ(type.words.size(), declared_.glowTypeChoices.size());
    int32_t value = 0;
    ASSERT_TRUE(FindWord(type, "EDGE", &value));
    EXPECT_EQ(value, GlowTypeEdge);
    ASSERT_TRUE(FindWord(type, "center", &value));
    EXPECT_EQ(value, GlowTypeCenter);
    EXPECT_FALSE(FindWord(type, "middle", &value));
    // A choice's number, as Kdenlive's lists store it, stands for its word;
    // a number of no choice is refused.
    const struct {
        const char *text;
        bool found;
        int32_t value;
    } numbers[] = {{"2", true, GlowTypeEdge}, {"1", true, GlowTypeCenter},
                   {"3", false, 0},           {"0", false, 0},
                   {"02", false, 0},          {"", false, 0}};
    for (const auto &number : numbers) {
        value = -1;
        EXPECT_EQ(FindWord(type, number.text, &value), number.found) << number.text;
        if (number.found) { EXPECT_EQ(value, number.value) << number.text; }
    }
    EXPECT_EQ(DefaultText(properties[PropertyMode]),
              kBlendModeNames[CompositeSettings{}.mode].word);
    EXPECT_EQ(DefaultText(properties[PropertyOpacity]),
              std::to_string(CompositeSettings{}.opacityPercent));
}

struct NumberCase {
    double value;
    int32_t expected;
};

TEST_F(LoadedModule, NumbersAreClampedAndRoundedAsTheToolRounds) {
    std::vector<ServiceProperty> properties = ServiceProperties(declared_);
    const ServiceProperty &blur = properties[PropertyBlur];
    const NumberCase cases[] = {
        {5.0, 5 << 16},
        {0.5, 32768},
        {6.15, 403046},                   // 6.15 x 65536 = 403046.4
        {-3.0, declared_.blur.validMin},  // below the range
        {1e9, declared_.blur.validMax},
        {std::nan(""), declared_.blur.defaultValue},
    };
    for (const NumberCase &c : cases)
        EXPECT_EQ(FixedPoint(ClampedNumber(blur, c.value)), c.expected) << c.value;
    EXPECT_EQ(WholePercent(ClampedNumber(properties[PropertyOpacity], 49.5)), 50);
    EXPECT_EQ(WholePercent(ClampedNumber(properties[PropertyOpacity], 250)), MaxOpacityPercent);
}

// innerglow_describe writes what a module declares: with a fixture module of
// other ranges and defaults, the metadata changes with it.
struct DescribeCase {
    const char *module;
    std::vector<std::string> expectedYaml;  // lines of the metadata, in this order
};

TEST(Describe, MetadataFollowsTheModule) {
    const DescribeCase cases[] = {
        {INNERGLOW_MODULE_PATH,
         {"identifier: innerglow",  "  - identifier: color",     "    default: 0xfafabeff",
          "  - identifier: blur",   "    maximum: 50",           "    unit: \"pixels\"",
          "    default: 5",         "  - identifier: intensity", "    maximum: 600",
          "  - identifier: type",   "      - \"center\"",        "      - \"edge\"",
          "    default: \"edge\"",  "  - identifier: opacity",   "    maximum: 100",
          "    default: 75",        "  - identifier: mode",      "      - \"screen\"",
          "      - \"normal\"",     "      - \"multiply\"",      "      - \"overlay\"",
          "      - \"darken\"",     "      - \"lighten\"",       "      - \"color-dodge\"",
          "      - \"color-burn\"", "      - \"hard-light\"",    "      - \"soft-light\"",
          "      - \"difference\"", "      - \"exclusion\"",     "      - \"add\""}},
        {FIXTURE_ECHO_PATH,
         {"    default: 0x0a141eff", "  - identifier: blur", "    maximum: 20", "    default: 3",
          "  - identifier: intensity", "    maximum: 100"}},
    };
    std::string folder = ScratchFolder();
    for (const DescribeCase &c : cases) {
        std::string yml = folder + "/filter.yml";
        std::string command = std::string(INNERGLOW_DESCRIBE_PATH) + " --module " + c.module;
        ASSERT_EQ(std::system((command + " --yml -o " + yml).c_str()), 0) << c.module;
        std::vector<std::string> yaml = Lines(ReadBytes(yml));
        auto next = yaml.begin();
        for (const std::string &line : c.expectedYaml) {
            next = std::find(next, yaml.end(), line);
            EXPECT_NE(next, yaml.end()) << c.module << ": " << line;
        }
    }
}

TEST(Describe, ModuleThatFailsGivesOneLineAndNoFile) {
    std::string out = ScratchFolder() + "/failed.yml";
    std::remove(out.c_str());
    ToolRun run = RunCommand(
        {INNERGLOW_DESCRIBE_PATH, "--module", FIXTURE_PARAMS_FAIL_PATH, "--yml", "-o", out},
        ScratchFolder());
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(Lines(run.err).size(), 1u) << run.err;
    FILE *file = std::fopen(out.c_str(), "rb");
    EXPECT_EQ(file, nullptr);
    if (file) std::fclose(file);
}

// One filter, several threads rendering frames of their own with different
// settings at once (as MLT's real_time=-N does), each into a buffer of its
// own: each equals the frame rendered alone in place, and the frames read
// stay as they were.
TEST_F(LoadedModule, FramesRenderedAtOnceEqualFramesRenderedAlone) {
    HostPool filter;
    std::string reason;
    ASSERT_TRUE(OpenHostPool(filter, INNERGLOW_MODULE_PATH, &reason)) << reason;
    const int width = 48, height = 36, frames = 8;
    auto settingsOf = [&](int i) {
        GlowFrameSettings settings = DefaultFrameSettings(filter);
        settings.effect.blur = (4 + 2 * i) << 16;
        settings.effect.intensity = (20 * i) << 16;
        settings.effect.glowType = i % 2 ? GlowTypeCenter : GlowTypeEdge;
        settings.scaleX = settings.scaleY = i % 3 ? 1.0 : 0.5;
        return settings;
    };
    std::vector<std::vector<uint8_t>> alone(frames), together(frames), out(frames);
    for (int i = 0; i < frames; ++i) {
        alone[i] = ShapeFrame(width, height, i);
        ASSERT_TRUE(GlowFrameInto(filter, settingsOf(i), {alone[i].data(), width, height},
                                  alone[i].data(), &reason))
            << reason;
    }
    std::vector<std::thread> threads;
    std::vector<std::string> reasons(frames);
    for (int i = 0; i < frames; ++i) {
        together[i] = ShapeFrame(width, height, i);
        out[i].assign(together[i].size(), 0);
        threads.emplace_back([&, i] {
            GlowFrameInto(filter, settingsOf(i), {together[i].data(), width, height}, out[i].data(),
                          &reasons[i]);
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (int i = 0; i < frames; ++i) {
        EXPECT_EQ(reasons[i], "") << i;
        EXPECT_EQ(out[i], alone[i]) << i;
        EXPECT_EQ(together[i], ShapeFrame(width, height, i)) << i;
        EXPECT_NE(alone[i], ShapeFrame(width, height, i)) << "frame " << i << " has no glow";
    }
    EXPECT_TRUE(CloseHostPool(filter).empty());
}

// The filters of a project, each with its own settings, rendering frames one
// after another: they share one host, whose storage is one frame's, and each
// frame is the one its filter renders on a host of its own.
TEST_F(LoadedModule, FiltersShareTheirHostsAndEachFrameIsItsOwn) {
    const int width = 40, height = 30, count = 5;
    std::vector<HostPool> filters(count);
    std::string reason;
    auto settingsOf = [&](int i) {
        GlowFrameSettings settings = DefaultFrameSettings(filters[i]);
        settings.effect.blur = (3 + 4 * i) << 16;
        settings.effect.intensity = (50 * i) << 16;
        settings.effect.glowType = i % 2 ? GlowTypeCenter : GlowTypeEdge;
        return settings;
    };
    auto render = [&](int i) {
        std::vector<uint8_t> frame = ShapeFrame(width, height, i);
        EXPECT_TRUE(GlowFrameInto(filters[i], settingsOf(i), {frame.data(), width, height},
                                  frame.data(), &reason))
            << reason;
        return frame;
    };
    std::vector<std::vector<uint8_t>> first(count);
    for (int i = 0; i < count; ++i) {
        ASSERT_TRUE(OpenHostPool(filters[i], INNERGLOW_MODULE_PATH, &reason)) << reason;
        first[i] = render(i);
    }
    EXPECT_EQ(HostsKept(filters[0]).hosts, 1);
    EXPECT_EQ(HostsKept(filters[count - 1]).hosts, 1);
    for (int i = count - 1; i >= 0; --i) EXPECT_EQ(render(i), first[i]) << "filter " << i;
    for (HostPool &filter : filters) EXPECT_TRUE(CloseHostPool(filter).empty());
}

// Hosts made while many frames were in flight at once are closed once that
// many frames have gone by without them, and their storage with them.
TEST_F(LoadedModule, HostsIdleWhileFramesGoByAreClosed) {
    HostPool filter;
    std::string reason;
    ASSERT_TRUE(OpenHostPool(filter, INNERGLOW_MODULE_PATH, &reason)) << reason;
    const int width = 40, height = 30, inFlight = 6;
    auto render = [&] {
        std::vector<uint8_t> frame = ShapeFrame(width, height, 0);
        ASSERT_TRUE(GlowFrameInto(filter, DefaultFrameSettings(filter),
                                  {frame.data(), width, height}, frame.data(), &reason))
            << reason;
    };
    render();
    const uint64_t oneHost = HostsKept(filter).idleStorageBytes;
    ASSERT_GT(oneHost, uint64_t(width) * height * 4);

    std::vector<std::unique_ptr<PooledHost>> busy;
    for (int i = 0; i < inFlight; ++i) busy.push_back(TakeHost(filter, &reason));
    for (auto &worker : busy) ASSERT_NE(worker, nullptr) << reason;
    EXPECT_EQ(HostsKept(filter).hosts, inFlight);
    for (auto &worker : busy) ReturnHost(filter, std::move(worker));
    EXPECT_EQ(HostsKept(filter).hosts, inFlight);

    const int64_t allowed = std::max(kMinIdleFrames, kIdleFramesPerHost * inFlight);
    for (int64_t frame = 0; frame < allowed; ++frame) render();
    EXPECT_EQ(HostsKept(filter).hosts, 1);
    EXPECT_EQ(HostsKept(filter).idleStorageBytes, oneHost);
    EXPECT_TRUE(CloseHostPool(filter).empty());
}

// The threads a frame's host runs, 0 standing for every usable CPU.
int32_t ThreadsOf(const PooledHost &worker) {
    int32_t threads = minihost::OptionsOf(*worker.host).threads;
    return threads == 0 ? minihost::UsableCpus() : threads;
}

// Frames in flight at once share the CPUs instead of each running a pool of
// every CPU; a frame alone keeps them all. The shares are those of the
// second round, when every host is taken again with the others kept.
TEST_F(LoadedModule, FramesInFlightShareTheCpus) {
    const char *asked = std::getenv("INNERGLOW_THREADS");
    const std::string saved = asked != nullptr ? asked : "";
    unsetenv("INNERGLOW_THREADS");
    const int32_t cpus = minihost::UsableCpus();
    for (int inFlight : {1, 2, 3, int(cpus) + 2}) {
        HostPool filter;
        std::string reason;
        ASSERT_TRUE(OpenHostPool(filter, INNERGLOW_MODULE_PATH, &reason)) << reason;
        std::vector<std::unique_ptr<PooledHost>> busy;
        for (int round = 0; round < 2; ++round) {
            for (auto &worker : busy) ReturnHost(filter, std::move(worker));
            busy.clear();
            for (int i = 0; i < inFlight; ++i) busy.push_back(TakeHost(filter, &reason));
        }
        int64_t total = 0;
        for (auto &worker : busy) {
            ASSERT_NE(worker, nullptr) << reason;
            EXPECT_GE(ThreadsOf(*worker), 1) << inFlight << " in flight";
            total += ThreadsOf(*worker);
        }
        if (inFlight == 1) { EXPECT_EQ(total, cpus); }
        EXPECT_LE(total, std::max<int64_t>(cpus, inFlight)) << inFlight << " in flight";
        for (auto &worker : busy) ReturnHost(filter, std::move(worker));
        EXPECT_TRUE(CloseHostPool(filter).empty());
    }
    if (asked != nullptr) setenv("INNERGLOW_THREADS", saved.c_str(), 1);
}

}  // namespace
