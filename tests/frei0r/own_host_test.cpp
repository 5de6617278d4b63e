// The filter through our own frei0r host: what it tells a host about itself,
// its parameters' defaults, clamping and rounding, frames of every width
// against the tool, and the call orders and threads of real hosts.
#include <gtest/gtest.h>
#include <sched.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>
#include <thread>

#include "tests/frei0r/frei0r_test_support.h"

namespace {

class OwnHostTest : public ToolTest {
  protected:
    void SetUp() override {
        ToolTest::SetUp();
        std::string error;
        ASSERT_TRUE(OpenFilter(INNERGLOW_FREI0R_FILTER_PATH, &filter_, &error)) << error;
        ASSERT_EQ(filter_.init(), 1);
    }
    void TearDown() override {
        if (filter_.library != nullptr) {
            filter_.deinit();
            CloseFilter(&filter_);
        }
        ToolTest::TearDown();
    }
    double Get(f0r_instance_t instance, int index) {
        double value = -1.0;
        filter_.getParam(instance, &value, index);
        return value;
    }
    void Set(f0r_instance_t instance, int index, double value) {
        filter_.setParam(instance, &value, index);
    }

    Frei0rFilter filter_;
};

TEST_F(OwnHostTest, DescribesItselfAsAnRgbaFilterWithSevenParameters) {
    f0r_plugin_info_t info{};
    filter_.getPluginInfo(&info);
    EXPECT_STREQ(info.name, "innerglow");
    EXPECT_STREQ(info.author, INNERGLOW_CREATOR);
    EXPECT_EQ(info.major_version, INNERGLOW_VERSION_MAJOR);
    EXPECT_EQ(info.minor_version, INNERGLOW_VERSION_MINOR);
    EXPECT_EQ(info.plugin_type, F0R_PLUGIN_TYPE_FILTER);
    EXPECT_EQ(info.color_model, F0R_COLOR_MODEL_RGBA8888);
    EXPECT_EQ(info.frei0r_version, FREI0R_MAJOR_VERSION);
    EXPECT_EQ(info.num_params, 7);
    ASSERT_NE(info.explanation, nullptr);
    EXPECT_GT(std::string(info.explanation).size(), 10u);

    struct Expected {
        const char *name;
        int type;
    };
    const Expected expected[] = {{"Color", F0R_PARAM_COLOR},      {"Blur", F0R_PARAM_DOUBLE},
                                 {"Intensity", F0R_PARAM_DOUBLE}, {"Edge", F0R_PARAM_BOOL},
                                 {"Opacity", F0R_PARAM_DOUBLE},   {"Screen", F0R_PARAM_BOOL},
                                 {"Mode", F0R_PARAM_DOUBLE}};
    for (int index = 0; index < 7; ++index) {
        f0r_param_info_t param{};
        filter_.getParamInfo(&param, index);
        EXPECT_STREQ(param.name, expected[index].name) << index;
        EXPECT_EQ(param.type, expected[index].type) << index;
        ASSERT_NE(param.explanation, nullptr) << index;
        EXPECT_EQ(std::string(param.explanation).find('\n'), std::string::npos) << index;
    }
    for (int outside : {-1, 7, 1000}) {
        f0r_param_info_t param{"untouched", 99, nullptr};
        filter_.getParamInfo(&param, outside);
        EXPECT_STREQ(param.name, "untouched");
        EXPECT_EQ(param.type, 99);
    }
}

// A host asks for the explanations before any instance exists, so before the
// module is loaded: the Blur and Intensity ones name no value of the
// module's, only the ends of frei0r's 0 to 1 scale.
TEST_F(OwnHostTest, ExplanationsNameNoValueOfTheModule) {
    for (int index : {1, 2}) {
        f0r_param_info_t param{};
        filter_.getParamInfo(&param, index);
        ASSERT_NE(param.explanation, nullptr) << index;
        std::string text = param.explanation;
        for (size_t at = text.find_first_of("0123456789"); at != std::string::npos;
             at = text.find_first_of("0123456789", at)) {
            size_t end = text.find_first_not_of("0123456789.", at);
            std::string number = text.substr(at, end == std::string::npos ? end : end - at);
            EXPECT_TRUE(number == "0" || number == "1") << param.name << ": " << text;
            at = end;
        }
    }
}

TEST_F(OwnHostTest, StartsFromTheModulesDeclaredDefaults) {
    f0r_instance_t instance = filter_.construct(8, 8);
    ASSERT_NE(instance, nullptr);
    f0r_param_color_t color{};
    filter_.getParam(instance, &color, 0);
    EXPECT_FLOAT_EQ(color.r, 250 / 255.0f);
    EXPECT_FLOAT_EQ(color.g, 250 / 255.0f);
    EXPECT_FLOAT_EQ(color.b, 190 / 255.0f);
    EXPECT_DOUBLE_EQ(Get(instance, 1), 0.1);   // 5 of 50 px
    EXPECT_DOUBLE_EQ(Get(instance, 2), 0.0);   // 0 of 600
    EXPECT_DOUBLE_EQ(Get(instance, 3), 1.0);   // Edge
    EXPECT_DOUBLE_EQ(Get(instance, 4), 0.75);  // 75 %
    EXPECT_DOUBLE_EQ(Get(instance, 5), 1.0);   // screen
    EXPECT_DOUBLE_EQ(Get(instance, 6), 0.0);   // the mode as Screen says
    filter_.destruct(instance);
}

TEST_F(OwnHostTest, ClampsRoundsAndKeepsTheOldValueForNaN) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        int index;
        double before, value, expected;
    };
    const Case cases[] = {
        {1, 0.5, -1.0, 0.0},   {1, 0.5, 2.0, 1.0},     {1, 0.5, nan, 0.5},     {1, 0.5, inf, 1.0},
        {1, 0.5, -inf, 0.0},   {1, 0.5, 1e300, 1.0},   {1, 0.5, 0.4, 0.4},     {2, 0.5, 1e-9, 0.0},
        {2, 0.1, nan, 0.1},    {3, 1.0, 0.49, 0.0},    {3, 0.0, 0.5, 1.0},     {3, 0.0, nan, 0.0},
        {3, 1.0, -5.0, 0.0},   {4, 0.75, 0.291, 0.29}, {4, 0.75, 0.296, 0.30}, {4, 0.75, 7.0, 1.0},
        {4, 0.75, nan, 0.75},  {5, 1.0, 0.2, 0.0},     {5, 0.0, inf, 1.0},     {6, 0.0, 0.03, 0.03},
        {6, 0.0, 0.034, 0.03}, {6, 0.0, 0.125, 0.13},  {6, 0.05, nan, 0.05},   {6, 0.05, -1.0, 0.0},
    };
    f0r_instance_t instance = filter_.construct(4, 4);
    ASSERT_NE(instance, nullptr);
    for (const Case &c : cases) {
        Set(instance, c.index, c.before);
        Set(instance, c.index, c.value);
        EXPECT_NEAR(Get(instance, c.index), c.expected, 1e-12)
            << "param " << c.index << " set to " << c.value << " after " << c.before;
    }
    f0r_param_color_t color{0.5f, 0.5f, 0.5f};
    filter_.setParam(instance, &color, 0);
    f0r_param_color_t odd{std::numeric_limits<float>::quiet_NaN(), 2.0f, -1.0f};
    filter_.setParam(instance, &odd, 0);
    filter_.getParam(instance, &color, 0);
    EXPECT_FLOAT_EQ(color.r, 128 / 255.0f);  // kept: 0.5 rounded to 128
    EXPECT_FLOAT_EQ(color.g, 1.0f);
    EXPECT_FLOAT_EQ(color.b, 0.0f);
    double ignored = 0.25;
    filter_.setParam(instance, &ignored, 7);
    filter_.setParam(instance, &ignored, -1);
    filter_.destruct(instance);
}

// Mode chooses the blend whatever Screen says; at 0, or past the last mode,
// Screen chooses between screen and normal. Each frame equals the tool's
// with the mode it names.
TEST_F(OwnHostTest, ModeWinsOverScreen) {
    const int width = 19, height = 13;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    f0r_instance_t instance = filter_.construct(width, height);
    ASSERT_NE(instance, nullptr);
    struct Case {
        double screen, mode;
        const char *toolMode;
    };
    for (Case c :
         {Case{1.0, 0.0, "screen"}, Case{0.0, 0.0, "normal"}, Case{1.0, 0.02, "normal"},
          Case{0.0, 0.01, "screen"}, Case{1.0, 0.03, "multiply"}, Case{0.0, 0.10, "soft-light"},
          Case{1.0, 0.13, "add"}, Case{0.0, 0.14, "normal"}, Case{1.0, 1.0, "screen"}}) {
        SCOPED_TRACE(std::string(c.toolMode) + " from Mode " + std::to_string(c.mode));
        FilterValues values;
        values.color = {1.0f, 0.5f, 0.25f};
        values.intensity = 0.5;
        values.opacity = 1.0;
        values.screen = c.screen;
        SetValues(filter_, instance, values);
        Set(instance, 6, c.mode);
        EXPECT_EQ(UpdateFrame(filter_, instance, frame),
                  ToolOutput(folder_, width, height, frame,
                             {"--color", "FF8040", "--intensity", "300", "--opacity", "100",
                              "--mode", c.toolMode}));
    }
    filter_.destruct(instance);
}

// The tool's --opacity takes decimals and rounds PERCENT / 100 as the filter
// rounds its Opacity, halves included, where the double nearest a fraction
// may lie on either side of it: a keyframed opacity can be checked frame by
// frame against the tool.
TEST_F(OwnHostTest, ToolOpacityDecimalsRoundAsTheFilterDoes) {
    const int width = 21, height = 15;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    const std::vector<std::string> settings = {"--color", "FFFFFF", "--blur",
                                               "6",       "--mode", "normal"};
    auto tool = [&](const char *percent) {
        std::vector<std::string> options = settings;
        options.insert(options.end(), {"--opacity", percent});
        return ToolOutput(folder_, width, height, frame, options);
    };
    ASSERT_NE(tool("28"), tool("29")) << "the frame must show one percent";
    struct Case {
        double fraction;
        const char *percent;
    };
    const Case cases[] = {{0.285, "28.5"}, {0.575, "57.5"},   {0.125, "12.5"}, {0.025, "2.5"},
                          {0.005, "0.5"},  {0.3333, "33.33"}, {0.995, "99.5"}, {0.0049, ".49"}};
    f0r_instance_t instance = filter_.construct(width, height);
    ASSERT_NE(instance, nullptr);
    FilterValues values;
    values.color = {1.0f, 1.0f, 1.0f};
    values.blur = 6.0 / 50.0;
    values.screen = 0.0;
    for (const Case &c : cases) {
        values.opacity = c.fraction;
        SetValues(filter_, instance, values);
        EXPECT_EQ(UpdateFrame(filter_, instance, frame), tool(c.percent)) << c.percent;
    }
    filter_.destruct(instance);
}

class OwnHostFrameTest : public OwnHostTest, public testing::WithParamInterface<SettingsCase> {};

// Any width: frei0r rows are packed, which a real host like ffmpeg 5.1 does
// not give a filter for widths that are not a multiple of 16.
TEST_P(OwnHostFrameTest, EqualsTheToolAtEveryWidth) {
    const SettingsCase &c = GetParam();
    const int sizes[][2] = {{1, 1}, {3, 1}, {1, 7}, {2, 3}, {17, 5}, {31, 9}, {63, 4}, {40, 40}};
    for (const auto &size : sizes) {
        int width = size[0], height = size[1];
        std::vector<uint8_t> frame = ShapeFrame(width, height);
        f0r_instance_t instance = filter_.construct(width, height);
        ASSERT_NE(instance, nullptr);
        SetValues(filter_, instance, c.values);
        std::vector<uint8_t> out = UpdateFrame(filter_, instance, frame);
        filter_.destruct(instance);
        EXPECT_EQ(out, ToolOutput(folder_, width, height, frame, c.toolOptions))
            << width << " x " << height;
    }
}

INSTANTIATE_TEST_SUITE_P(Settings, OwnHostFrameTest, testing::ValuesIn(SettingsCases()),
                         [](const testing::TestParamInfo<SettingsCase> &info) {
                             return std::string(info.param.name);
                         });

TEST_F(OwnHostTest, RendersInPlaceWhenTheOutputIsTheInput) {
    const int width = 21, height = 13;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    f0r_instance_t instance = filter_.construct(width, height);
    ASSERT_NE(instance, nullptr);
    std::vector<uint8_t> separate = UpdateFrame(filter_, instance, frame);
    std::vector<uint32_t> words(size_t(width) * height);
    std::memcpy(words.data(), frame.data(), frame.size());
    filter_.update(instance, 0.0, words.data(), words.data());
    filter_.destruct(instance);
    EXPECT_EQ(std::memcmp(words.data(), separate.data(), separate.size()), 0);
    EXPECT_NE(separate, frame);
}

int ThreadsOfThisProcess() {
    int threads = 0;
    for (const auto &entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++threads;
    }
    return threads;
}

// An instance's host runs on the CPUs the process may use: with the
// affinity narrowed (as taskset or a batch job's binding does), a frame is
// rendered on that many threads, the caller and the workers it starts.
TEST_F(OwnHostTest, RendersOnTheCpusOfTheAffinityMask) {
    if (std::getenv("INNERGLOW_THREADS") != nullptr) GTEST_SKIP() << "INNERGLOW_THREADS is set";
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    if (CPU_COUNT(&all) < 3) GTEST_SKIP() << "needs 3 CPUs to narrow the mask to 1 and 2";
    // A sanitizer's runtime starts a thread of its own along with the first
    // one a program starts: that happens here, outside the counts.
    std::thread([] {}).join();
    const int width = 320, height = 240;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    for (int count : {1, 2}) {
        SCOPED_TRACE(std::to_string(count) + " CPUs allowed");
        cpu_set_t narrowed;
        CPU_ZERO(&narrowed);
        for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < count; ++cpu)
            if (CPU_ISSET(cpu, &all)) {
                CPU_SET(cpu, &narrowed);
                ++taken;
            }
        ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
        int before = ThreadsOfThisProcess();
        f0r_instance_t instance = filter_.construct(width, height);
        ASSERT_NE(instance, nullptr);
        UpdateFrame(filter_, instance, frame);
        int started = ThreadsOfThisProcess() - before;
        filter_.destruct(instance);
        sched_setaffinity(0, sizeof all, &all);
        EXPECT_EQ(started, count - 1);
    }
}

// ffmpeg: init, construct, ..., destruct, deinit per instance, so one
// instance's deinit comes while another one still runs; it also closes the
// filter file and opens it again for the next graph.
TEST_F(OwnHostTest, SurvivesInitAndDeinitPerInstance) {
    const int width = 16, height = 16;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    std::vector<uint8_t> expected = ToolOutput(folder_, width, height, frame, {});
    f0r_instance_t first = filter_.construct(width, height);
    ASSERT_EQ(filter_.init(), 1);
    f0r_instance_t second = filter_.construct(width, height);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(UpdateFrame(filter_, first, frame), expected);
    filter_.destruct(first);
    filter_.deinit();
    EXPECT_EQ(UpdateFrame(filter_, second, frame), expected);
    filter_.destruct(second);

    filter_.deinit();
    CloseFilter(&filter_);
    std::string error;
    ASSERT_TRUE(OpenFilter(INNERGLOW_FREI0R_FILTER_PATH, &filter_, &error)) << error;
    ASSERT_EQ(filter_.init(), 1);
    f0r_instance_t again = filter_.construct(width, height);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(UpdateFrame(filter_, again, frame), expected);
    filter_.destruct(again);
}

// MLT 7 calls deinit before it destructs its instances.
TEST_F(OwnHostTest, SurvivesDeinitBeforeDestruct) {
    const int width = 24, height = 10;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    std::vector<uint8_t> expected = ToolOutput(folder_, width, height, frame, {});
    f0r_instance_t first = filter_.construct(width, height);
    f0r_instance_t second = filter_.construct(width, height);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(UpdateFrame(filter_, first, frame), expected);
    filter_.deinit();
    EXPECT_EQ(UpdateFrame(filter_, second, frame), expected);
    filter_.destruct(first);
    filter_.destruct(second);
    ASSERT_EQ(filter_.init(), 1);
}

// MLT's threads property updates one instance from several threads at
// once, and its render threads run several instances side by side: every
// frame must come out as if rendered alone.
TEST_F(OwnHostTest, InstancesAndThreadsDoNotDisturbEachOther) {
    const int width = 37, height = 23;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    const SettingsCase &other = SettingsCases()[1];
    std::vector<uint8_t> expectedDefault = ToolOutput(folder_, width, height, frame, {});
    std::vector<uint8_t> expectedOther =
        ToolOutput(folder_, width, height, frame, other.toolOptions);
    f0r_instance_t shared = filter_.construct(width, height);
    f0r_instance_t own = filter_.construct(width, height);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(own, nullptr);
    SetValues(filter_, own, other.values);

    constexpr int kThreads = 4, kFrames = 6;
    std::vector<int> wrong(kThreads + 1, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kFrames; ++i) {
                // Setting the values it already has, while others update.
                SetValues(filter_, shared, FilterValues{});
                if (UpdateFrame(filter_, shared, frame, i) != expectedDefault) ++wrong[t];
            }
        });
    for (int i = 0; i < kFrames; ++i)
        if (UpdateFrame(filter_, own, frame, i) != expectedOther) ++wrong[kThreads];
    for (std::thread &thread : threads) thread.join();
    for (int t = 0; t <= kThreads; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
    filter_.destruct(shared);
    filter_.destruct(own);
}

// The filter's passes and the host's callbacks run in bands on the
// instance's threads (the cores, or INNERGLOW_THREADS): no count may change
// a byte, also where the rows do not divide evenly into bands.
TEST_F(OwnHostTest, ThreadCountChangesNoByte) {
    const int width = 700, height = 229;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    const SettingsCase &c = SettingsCases()[1];
    std::vector<uint8_t> expected = ToolOutput(folder_, width, height, frame, c.toolOptions);
    for (const char *threads : {"1", "2", "3", "7", "", "0", "junk"}) {
        setenv("INNERGLOW_THREADS", threads, 1);
        f0r_instance_t instance = filter_.construct(width, height);
        ASSERT_NE(instance, nullptr);
        SetValues(filter_, instance, c.values);
        EXPECT_EQ(UpdateFrame(filter_, instance, frame), expected) << "threads '" << threads << "'";
        filter_.destruct(instance);
    }
    unsetenv("INNERGLOW_THREADS");
}

// A module of the tests' own that declares other ranges and defaults (Blur
// 0 to 20, default 3; Intensity 0 to 100; colour 0A141E) and echoes what it
// was given into its matte: the filter's scales and defaults must follow it,
// and its frames must still equal the tool's with that module.
TEST_F(OwnHostTest, ScalesAndDefaultsAreTheModulesOwn) {
    setenv("INNERGLOW_MODULE", FIXTURE_ECHO_PATH, 1);
    const int width = 19, height = 7;
    std::vector<uint8_t> frame = ShapeFrame(width, height);
    f0r_instance_t instance = filter_.construct(width, height);
    unsetenv("INNERGLOW_MODULE");
    ASSERT_NE(instance, nullptr);
    f0r_param_color_t color{};
    filter_.getParam(instance, &color, 0);
    EXPECT_FLOAT_EQ(color.r, 10 / 255.0f);
    EXPECT_FLOAT_EQ(color.g, 20 / 255.0f);
    EXPECT_FLOAT_EQ(color.b, 30 / 255.0f);
    EXPECT_DOUBLE_EQ(Get(instance, 1), 0.15);  // 3 of 20
    EXPECT_DOUBLE_EQ(Get(instance, 2), 0.0);
    EXPECT_DOUBLE_EQ(Get(instance, 3), 1.0);
    std::vector<std::string> module = {"--module", FIXTURE_ECHO_PATH};
    EXPECT_EQ(UpdateFrame(filter_, instance, frame),
              ToolOutput(folder_, width, height, frame, module));

    FilterValues values;
    values.blur = 0.5;        // 10 of 20 px
    values.intensity = 0.35;  // 35 of 100
    values.opacity = 1.0;
    values.screen = 0.0;
    SetValues(filter_, instance, values);
    std::vector<std::string> options = module;
    options.insert(options.end(), {"--blur", "10", "--intensity", "35", "--color", "FAFABE",
                                   "--opacity", "100", "--mode", "normal"});
    EXPECT_EQ(UpdateFrame(filter_, instance, frame),
              ToolOutput(folder_, width, height, frame, options));
    filter_.destruct(instance);
}

TEST_F(OwnHostTest, EveryEntryPointAcceptsANullInstance) {
    double value = 0.5;
    f0r_param_color_t color{0.1f, 0.2f, 0.3f};
    uint32_t in[4] = {0xFFFFFFFFu, 0, 0, 0}, out[4] = {0, 0, 0, 0};
    filter_.setParam(nullptr, &value, 1);
    filter_.setParam(nullptr, &color, 0);
    filter_.getParam(nullptr, &value, 1);
    filter_.update(nullptr, 0.0, in, out);
    filter_.destruct(nullptr);
    filter_.getPluginInfo(nullptr);
    filter_.getParamInfo(nullptr, 0);
    EXPECT_DOUBLE_EQ(value, 0.5);
    EXPECT_EQ(out[0], 0u);

    f0r_instance_t instance = filter_.construct(2, 2);
    ASSERT_NE(instance, nullptr);
    filter_.setParam(instance, nullptr, 1);
    filter_.getParam(instance, nullptr, 1);
    filter_.update(instance, 0.0, nullptr, out);
    filter_.update(instance, 0.0, in, nullptr);
    filter_.destruct(instance);
}

TEST_F(OwnHostTest, AcceptsEmptyFrames) {
    for (auto size : {std::pair<unsigned, unsigned>{0, 0}, {0, 5}, {5, 0}}) {
        f0r_instance_t instance = filter_.construct(size.first, size.second);
        ASSERT_NE(instance, nullptr);
        uint32_t word = 0x12345678u, out = 0x9ABCDEF0u;
        filter_.update(instance, 0.0, &word, &out);
        EXPECT_EQ(out, 0x9ABCDEF0u);
        filter_.destruct(instance);
    }
}

// Without the module there is no instance, and the reason is said once
// however often a host tries (MLT tries on every frame).
TEST(OwnHostDeathTest, MissingModuleGivesNoInstanceAndOneMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto tryThreeTimes = [] {
        setenv("INNERGLOW_MODULE", "/nonexistent/innerglow.so", 1);
        Frei0rFilter filter;
        std::string error;
        if (!OpenFilter(INNERGLOW_FREI0R_FILTER_PATH, &filter, &error)) std::exit(2);
        if (filter.init() != 1) std::exit(3);
        for (int i = 0; i < 3; ++i)
            if (filter.construct(8, 8) != nullptr) std::exit(4);
        std::exit(0);
    };
    EXPECT_EXIT(tryThreeTimes(), testing::ExitedWithCode(0),
                "^innerglow frei0r filter: no instance: [^\n]*/nonexistent/innerglow.so[^\n]*\n$");
}

// A frame whose glow the module's output cannot hold (a side near the
// module's limit, the largest blur) is not rendered with its glow cut off:
// it passes through unchanged, with one message for the instance.
TEST(OwnHostDeathTest, FrameWhoseGlowDoesNotFitPassesThroughWithOneMessage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto updateTwice = [] {
        Frei0rFilter filter;
        std::string error;
        if (!OpenFilter(INNERGLOW_FREI0R_FILTER_PATH, &filter, &error)) std::exit(2);
        const unsigned width = 29990, height = 2;
        f0r_instance_t instance = filter.construct(width, height);
        if (instance == nullptr) std::exit(3);
        FilterValues values;
        values.blur = 1.0;
        SetValues(filter, instance, values);
        std::vector<uint8_t> frame = ShapeFrame(width, height);
        for (int i = 0; i < 2; ++i)
            if (UpdateFrame(filter, instance, frame) != frame) std::exit(4);
        filter.destruct(instance);
        std::exit(0);
    };
    EXPECT_EXIT(updateTwice(), testing::ExitedWithCode(0),
                "^innerglow frei0r filter: 29990 x 2 frames pass through unchanged: [^\n]*limit"
                "[^\n]*\n$");
}

// A module whose ParamsSetup fails gives no instance and one message with
// the module's reason; one that leaks leaves its complaints on standard
// error when the instance ends.
TEST(OwnHostDeathTest, BrokenModulesAreReported) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto construct = [](const char *module, bool update) {
        setenv("INNERGLOW_MODULE", module, 1);
        Frei0rFilter filter;
        std::string error;
        if (!OpenFilter(INNERGLOW_FREI0R_FILTER_PATH, &filter, &error)) std::exit(2);
        f0r_instance_t instance = filter.construct(4, 4);
        if (instance == nullptr) std::exit(update ? 3 : 0);
        if (!update) std::exit(4);
        UpdateFrame(filter, instance, ShapeFrame(4, 4));
        filter.destruct(instance);
        std::exit(0);
    };
    EXPECT_EXIT(construct(FIXTURE_PARAMS_FAIL_PATH, false), testing::ExitedWithCode(0),
                "^innerglow frei0r filter: no instance: [^\n]*ParamsSetup failed[^\n]*\n$");
    EXPECT_EXIT(construct(FIXTURE_LEAKS_PATH, true), testing::ExitedWithCode(0),
                "innerglow frei0r filter: handle [0-9]+ of 16 bytes was never disposed\n");
}

}  // namespace
