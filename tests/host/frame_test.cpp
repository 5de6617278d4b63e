// Frames through our host: the declared parameter values (or a caller's
// overrides) reach FrameSetup and Render, the layer is handed with its
// extent in any row layout, the output is allocated at the reported size
// with the reported origin, and sizes the host will not allocate are refused
// before Render runs.
//
// Pixel checks use Blur 0, whose output follows from the layer alone: the
// output is one pixel larger on each axis, the layer's alpha sits at the
// origin (0, 0), inverted for Edge, and every pixel has the glow colour.
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>

#include <vector>

#include "loaded_module.h"

using namespace minihost;

namespace {

constexpr int32_t ParamColor = 1;
constexpr int32_t ParamBlur = 2;
constexpr int32_t ParamGlowType = 4;
constexpr int32_t GlowCenter = 1;
constexpr int32_t GlowEdge = 2;
// Slider values are 16.16 fixed point, so a blur of 50 is passed as 50 * 65536 = 3276800.
constexpr int32_t Fixed = 65536;

// Alpha is 1 + x + 16 * y, so in the 7 x 5 layer used here it runs from 1 to 71 without repeating:
// a shifted row or column shows up as a wrong alpha, and 0 stays free to mean outside the layer.
// Widths above 16 would repeat values.
std::vector<Pixel8> NumberedLayer(int32_t width, int32_t height) {
    std::vector<Pixel8> pixels;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            pixels.push_back(Pixel8{uint8_t(1 + x + 16 * y), uint8_t(x), uint8_t(y), 9});
    return pixels;
}

class Frames : public LoadedModule {
  protected:
    void SetUp() override {
        LoadedModule::SetUp();
        // The parameters must be declared before a frame can run; without this step RenderFrame
        // returns HostErrNotReady, as the last test of the file shows.
        ASSERT_EQ(SetupEffect(host), 0) << Problems();
        request.layer = layer.data();
        request.width = LayerWidth;
        request.height = LayerHeight;
    }

    // The output Blur 0 gives: (LayerWidth + 1) x (LayerHeight + 1).
    void ExpectBlurZeroOutput(const FrameResult &result, Pixel8 color, bool edge) {
        // The sizes are checked first because the loop below indexes result.pixels with them. A
        // failed ASSERT leaves this helper only, and the calling test goes on.
        ASSERT_EQ(result.width, LayerWidth + 1);
        ASSERT_EQ(result.height, LayerHeight + 1);
        ASSERT_EQ(result.pixels.size(), size_t(result.width) * size_t(result.height));
        for (int32_t y = 0; y < result.height; ++y)
            for (int32_t x = 0; x < result.width; ++x) {
                const Pixel8 &pixel = result.pixels[size_t(y) * size_t(result.width) + size_t(x)];
                // The added last column and row lie outside the layer and count as alpha 0. Layer
                // pixel (2, 1) has alpha 1 + 2 + 16 = 19, so the output holds 19, or 236 for Edge;
                // pixel (7, 0) holds 0, or 255 for Edge. The alpha of the colour argument is not
                // compared.
                bool inLayer = x < LayerWidth && y < LayerHeight;
                uint8_t alpha = inLayer ? layer[size_t(y) * LayerWidth + size_t(x)].alpha : 0;
                ASSERT_EQ(pixel.alpha, edge ? uint8_t(255 - alpha) : alpha) << x << "," << y;
                ASSERT_EQ(pixel.red, color.red) << x << "," << y;
                ASSERT_EQ(pixel.green, color.green) << x << "," << y;
                ASSERT_EQ(pixel.blue, color.blue) << x << "," << y;
            }
    }

    static constexpr int32_t LayerWidth = 7;
    static constexpr int32_t LayerHeight = 5;
    std::vector<Pixel8> layer = NumberedLayer(LayerWidth, LayerHeight);
    FrameRequest request;
    FrameResult result;
};

}  // namespace

TEST_F(Frames, DeclaredDefaultsReachFrameSetup) {
    EXPECT_EQ(RunFrameSetup(host, request, &result), 0) << result.error;

    // The output grows by twice the blur plus one: the default blur of 5 gives 2 * 5 + 1 = 11 on
    // each axis, with the layer 5 pixels in.
    EXPECT_EQ(result.width, LayerWidth + 11);
    EXPECT_EQ(result.height, LayerHeight + 11);
    EXPECT_EQ(result.originX, 5);
    EXPECT_EQ(result.originY, 5);
}

TEST_F(Frames, DownsampleFactorsReachFrameSetup) {
    request.downsampleX = DownsampleFactor{1, 2};
    request.downsampleY = DownsampleFactor{1, 2};

    EXPECT_EQ(RunFrameSetup(host, request, &result), 0) << result.error;

    // These numbers fit a blur halved from 5 to 2.5: the output grows by 2 * 2.5 + 1 = 6, and the
    // origin is 2, without the fraction.
    EXPECT_EQ(result.width, LayerWidth + 6);
    EXPECT_EQ(result.originX, 2);
}

TEST_F(Frames, OverriddenValuesReachRender) {
    Pixel8 color{0xFF, 10, 20, 30};
    ASSERT_TRUE(SetSliderValue(host, ParamBlur, 0));
    ASSERT_TRUE(SetColorValue(host, ParamColor, color));
    ASSERT_TRUE(SetPopupValue(host, ParamGlowType, GlowCenter));

    EXPECT_EQ(RenderFrame(host, request, &result), 0) << result.error << Problems();

    ExpectBlurZeroOutput(result, color, false);
    EXPECT_EQ(LiveHandleCount(host), 1);  // GlobalData only
    EXPECT_TRUE(host.record.problems.empty()) << Problems();
}

TEST_F(Frames, DefaultColourAndGlowTypeReachRender) {
    ASSERT_TRUE(SetSliderValue(host, ParamBlur, 0));

    EXPECT_EQ(RenderFrame(host, request, &result), 0) << result.error << Problems();

    ExpectBlurZeroOutput(result, Pixel8{0xFF, 0xFA, 0xFA, 0xBE}, true);
}

struct LayoutCase {
    const char *name;
    // A RowLayout holds a bottom-up flag and then the padding bytes per row: {true, 12} on a 7
    // pixel layer gives rows 4 * 7 + 12 = 40 bytes apart, running backwards in memory.
    RowLayout layer;
    RowLayout output;
    friend void PrintTo(const LayoutCase &c, std::ostream *os) { *os << c.name; }
};

class FrameLayout : public Frames, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(FrameLayout, RowsInAnyLayoutGiveTheSameOutput) {
    ASSERT_TRUE(SetSliderValue(host, ParamBlur, 0));
    ASSERT_TRUE(SetPopupValue(host, ParamGlowType, GlowEdge));
    request.layerLayout = GetParam().layer;
    request.outputLayout = GetParam().output;

    EXPECT_EQ(RenderFrame(host, request, &result), 0) << result.error << Problems();

    // The helper indexes the result as packed top-down rows, so this also checks that the host
    // undoes the output's own flip and padding when it copies the pixels out.
    ExpectBlurZeroOutput(result, Pixel8{0xFF, 0xFA, 0xFA, 0xBE}, true);
    EXPECT_TRUE(host.record.problems.empty()) << Problems();
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, FrameLayout,
    ::testing::Values(LayoutCase{"TopDown", {false, 0}, {false, 0}},
                      LayoutCase{"BottomUpLayer", {true, 0}, {false, 0}},
                      LayoutCase{"PaddedLayer", {false, 12}, {false, 0}},
                      LayoutCase{"BottomUpPaddedLayer", {true, 12}, {false, 0}},
                      LayoutCase{"BottomUpPaddedOutput", {false, 0}, {true, 8}}),
    [](const ::testing::TestParamInfo<LayoutCase> &info) { return info.param.name; });

TEST_F(Frames, TheLayerIsHandedWithItsExtentAndRowBytes) {
    request.layerLayout = RowLayout{true, 12};
    ASSERT_EQ(RunFrameSetup(host, request, &result), 0);

    const PixelBuffer &handed = host.params[0].u.layer;
    EXPECT_EQ(handed.width, LayerWidth);
    EXPECT_EQ(handed.height, LayerHeight);
    EXPECT_EQ(handed.rowBytes, -(4 * LayerWidth + 12));
    EXPECT_EQ(handed.extent.left, 0);
    EXPECT_EQ(handed.extent.top, 0);
    EXPECT_EQ(handed.extent.right, LayerWidth);
    EXPECT_EQ(handed.extent.bottom, LayerHeight);
    // The data pointer is at the top row, so with rowBytes -40 row 4 starts 160 bytes before it.
    // Its pixel 2 must carry the layer's alpha 1 + 2 + 16 * 4 = 67.
    auto *lastRow =
        reinterpret_cast<const uint8_t *>(handed.data) + int64_t(LayerHeight - 1) * handed.rowBytes;
    EXPECT_EQ(reinterpret_cast<const Pixel8 *>(lastRow)[2].alpha,
              layer[size_t(LayerHeight - 1) * LayerWidth + 2].alpha);
}

TEST_F(Frames, AnOutputTooLargeToAllocateIsRefusedBeforeRender) {
    host.options.maxOutputPixels = 1000;
    // Blur 50 asks for (7 + 101) x (5 + 101) = 108 x 106 = 11448 pixels, well over the limit of
    // 1000.
    ASSERT_TRUE(SetSliderValue(host, ParamBlur, 50 * Fixed));
    ClearRecord(host);

    EXPECT_EQ(RenderFrame(host, request, &result), HostErrTooLarge);

    // FrameSetup did run, so the refused size is still reported to the caller.
    EXPECT_EQ(result.width, LayerWidth + 101);
    EXPECT_FALSE(result.error.empty());
    EXPECT_TRUE(result.pixels.empty());
    EXPECT_TRUE(host.record.progress.empty());
    EXPECT_TRUE(host.record.handleEvents.empty());
}

TEST_F(Frames, FrameSetupForASizeHandsALayerWithoutPixels) {
    FrameResult withPixels;
    ASSERT_EQ(RunFrameSetup(host, request, &withPixels), 0) << withPixels.error;
    request.layer = nullptr;

    ASSERT_EQ(RunFrameSetupForSize(host, request, &result), 0) << result.error;

    const PixelBuffer &handed = host.params[0].u.layer;
    EXPECT_EQ(handed.data, nullptr);
    EXPECT_EQ(handed.width, LayerWidth);
    EXPECT_EQ(handed.height, LayerHeight);
    EXPECT_EQ(handed.extent.right, LayerWidth);
    EXPECT_EQ(handed.extent.bottom, LayerHeight);
    EXPECT_EQ(result.width, withPixels.width);
    EXPECT_EQ(result.height, withPixels.height);
    EXPECT_EQ(result.originX, withPixels.originX);
    EXPECT_EQ(result.originY, withPixels.originY);
    EXPECT_TRUE(host.record.problems.empty()) << Problems();
}

// What a frame asks after FrameSetup on its size, and whether RenderFrame may
// take that answer: only for the same question, with no value changed.
struct ReuseCase {
    const char *name;
    void (*between)(Host &host, FrameRequest &request);
    int32_t frameSetupsAsked;  // by RenderFrame
};

class FrameSetupReuse : public Frames, public ::testing::WithParamInterface<ReuseCase> {};

TEST_P(FrameSetupReuse, RenderFrameAsksAgainOnlyWhenTheQuestionChanged) {
    // A copy without the pixels, so request keeps its layer for the render. The missing layer does
    // not make it a different question: the Unchanged case expects no second FrameSetup.
    FrameRequest sizeOnly = request;
    sizeOnly.layer = nullptr;
    ASSERT_EQ(RunFrameSetupForSize(host, sizeOnly, &result), 0) << result.error;
    GetParam().between(host, request);
    // Clearing after the change restarts frameSetupCalls, so the count below covers RenderFrame
    // alone and not the size question or a command run in between.
    ClearRecord(host);
    request.reuseFrameSetup = true;

    ASSERT_EQ(RenderFrame(host, request, &result), 0) << result.error << Problems();

    EXPECT_EQ(host.record.frameSetupCalls, GetParam().frameSetupsAsked);
    // A second render that must ask FrameSetup serves as the reference: an outdated answer used by
    // the first one would differ in size, origin or pixels.
    request.reuseFrameSetup = false;
    FrameResult asked;
    ASSERT_EQ(RenderFrame(host, request, &asked), 0) << asked.error;
    EXPECT_EQ(result.width, asked.width);
    EXPECT_EQ(result.height, asked.height);
    EXPECT_EQ(result.originX, asked.originX);
    EXPECT_EQ(result.originY, asked.originY);
    ASSERT_EQ(result.pixels.size(), asked.pixels.size());
    EXPECT_EQ(std::memcmp(result.pixels.data(), asked.pixels.data(),
                          asked.pixels.size() * sizeof(Pixel8)),
              0);
    EXPECT_TRUE(host.record.problems.empty()) << Problems();
}

// WidthChanged narrows the layer from 7 to 5, which still fits the 35 pixels behind it; widening
// would read past them. AnotherCommandRan changes no value and no request field, yet RenderFrame
// has to ask again after it.
INSTANTIATE_TEST_SUITE_P(
    Questions, FrameSetupReuse,
    ::testing::Values(
        ReuseCase{"Unchanged", [](Host &, FrameRequest &) {}, 0},
        ReuseCase{"BlurChanged",
                  [](Host &host, FrameRequest &) { SetSliderValue(host, ParamBlur, 9 * Fixed); },
                  1},
        ReuseCase{"WidthChanged", [](Host &, FrameRequest &request) { request.width -= 2; }, 1},
        ReuseCase{"Downsampled",
                  [](Host &, FrameRequest &request) {
                      request.downsampleY = {1, 2};
                  },
                  1},
        ReuseCase{"QualityChanged", [](Host &, FrameRequest &request) { request.quality = 1; }, 1},
        ReuseCase{"AnotherCommandRan",
                  [](Host &host, FrameRequest &) { RunCommand(host, CommandAbout); }, 1}),
    [](const ::testing::TestParamInfo<ReuseCase> &info) { return info.param.name; });

// Uses the base fixture, which loads the module but does not run SetupEffect, so no parameter is
// declared yet.
TEST_F(LoadedModule, FramesNeedTheParametersDeclaredFirst) {
    std::vector<Pixel8> pixels(4);
    FrameRequest request;
    request.layer = pixels.data();
    request.width = 2;
    request.height = 2;
    FrameResult result;

    EXPECT_EQ(RenderFrame(host, request, &result), HostErrNotReady);
    EXPECT_FALSE(result.error.empty());
    EXPECT_EQ(RunFrameSetupForSize(host, request, &result), HostErrNotReady);
    EXPECT_FALSE(result.error.empty());

    // An injected AddParam failure makes ParamsSetup return 31, and a setup that failed this way
    // must not count as done: RenderFrame still refuses.
    host.faults.failAddParamAt = 2;
    host.faults.addParamCode = 31;
    EXPECT_EQ(RunCommand(host, CommandParamsSetup), 31);
    EXPECT_EQ(RenderFrame(host, request, &result), HostErrNotReady);
}
