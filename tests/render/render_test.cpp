// The complete effect through our host and the built module file: the
// declared parameters, the output geometry, Render's output against the
// reference for every Blur and Glow Type setting, clipping, progress, and the
// glow stage's out-of-memory message. The order of the glow stage's
// allocations and its failure paths are in the host's call-order tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "minihost/inspection.h"
#include "tests/render/render_fixture.h"
#include "tests/support/scratch_folder.h"

namespace {

// Alpha comes first: these are the bytes FF FA FA BE that the parameter test reads back from the
// Color slot.
constexpr Pixel8 kDefaultColor = {255, 250, 250, 190};

using RenderTest = RenderFixture;

// A soft-edged disc with a hole, and some noise, so every alpha value occurs.
std::vector<Pixel8> MakeLayer(int32_t width, int32_t height, uint32_t seed) {
    // The standard fixes this generator's output for a given seed, so a failing layer can be made
    // again from its size and seed.
    std::mt19937 random(seed);
    std::vector<Pixel8> pixels(size_t(width) * height);
    // The outer radius follows the shorter side, which keeps a clear border around the disc: a 37
    // x 29 layer gives 29 x 0.45 = 13.05 pixels.
    const double cx = width / 2.0, cy = height / 2.0, outer = std::min(width, height) * 0.45;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            const double d = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
            // Two ramps, each three pixels wide, are multiplied: one falls to 0 at the outer
            // radius, the other rises from 0 at the hole's edge. With an outer radius of 13.05 the
            // hole ends at about 3.9, and the product is 1 from about 6.9 to 10.05.
            double a = std::clamp((outer - d) / 3.0, 0.0, 1.0) *
                       std::clamp((d - outer * 0.3) / 3.0, 0.0, 1.0);
            // A plain remainder gives -20 to 19. A standard distribution object would not do here,
            // since its results may differ between libraries.
            const int noise = int(random() % 40) - 20;
            // Noise is added just where the shape has some coverage, so the hole and the
            // surroundings stay exactly 0; the outer clamp catches sums such as 255 + 19.
            const int alpha = std::clamp(int(a * 255.0 + 0.5) + (a > 0 ? noise : 0), 0, 255);
            // Braced initialisers are evaluated left to right, so the three colour draws land in
            // the same channels with every compiler.
            pixels[size_t(y) * width + x] = {uint8_t(alpha), uint8_t(random()), uint8_t(random()),
                                             uint8_t(random())};
        }
    }
    return pixels;
}

// ---------------------------------------------------------------- parameters

TEST_F(RenderTest, FreshInstanceDeclaresTheFourParametersWithTheirDefaults) {
    // The count includes slot 0, the input layer, so four declared parameters make five.
    EXPECT_EQ(host.reportedParamCount, 5);
    // Fatal on a mismatch, because the checks below index slots up to kGlowType.
    ASSERT_EQ(host.params.size(), 5u);

    const ParamSlot &color = host.params[kColor];
    EXPECT_EQ(color.type, ParamTypeColor);
    EXPECT_STREQ(color.name, "Color");
    uint8_t bytes[4];
    // Copied out as raw bytes, so the test pins the channel order in memory and not just the
    // values.
    std::memcpy(bytes, &color.u.color.value, 4);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFA);
    EXPECT_EQ(bytes[2], 0xFA);
    EXPECT_EQ(bytes[3], 0xBE);
    EXPECT_EQ(std::memcmp(&color.u.color.defaultValue, bytes, 4), 0);

    struct SliderCase {
        int32_t index;
        const char *name;
        int32_t value, max;
    };
    // The values are 16.16 fixed point: Blur starts at 327680 / 65536 = 5 and ends at 50,
    // Intensity starts at 0 and ends at 600.
    for (const SliderCase &c : {SliderCase{kBlur, "Blur", 327680, 3276800},
                                SliderCase{kIntensity, "Intensity", 0, 39321600}}) {
        const ParamSlot &slot = host.params[c.index];
        SCOPED_TRACE(c.name);
        EXPECT_EQ(slot.type, ParamTypeSlider);
        EXPECT_STREQ(slot.name, c.name);
        EXPECT_EQ(slot.u.slider.value, c.value);
        EXPECT_EQ(slot.u.slider.defaultValue, c.value);
        EXPECT_EQ(slot.u.slider.validMin, 0);
        EXPECT_EQ(slot.u.slider.validMax, c.max);
        EXPECT_EQ(slot.u.slider.sliderMin, 0);
        EXPECT_EQ(slot.u.slider.sliderMax, c.max);
        EXPECT_EQ(slot.u.slider.precision, 1);
    }

    const ParamSlot &glow = host.params[kGlowType];
    EXPECT_EQ(glow.type, ParamTypePopup);
    EXPECT_STREQ(glow.name, "Glow Type");
    // Popup choices count from 1, so 2 selects Edge, the second entry of the choice string.
    EXPECT_EQ(glow.u.popup.value, 2);
    EXPECT_EQ(glow.u.popup.choiceCount, 2);
    EXPECT_EQ(glow.u.popup.defaultChoice, 2);
    EXPECT_EQ(host.popupChoices[kGlowType], "Center|Edge");
}

TEST_F(RenderTest, FailingAddParamStopsTheDeclarationsAndKeepsTheCount) {
    // The fixture has already set the effect up with five slots, so finding three afterwards shows
    // that the command began the list anew and stopped at the failure.
    minihost::ClearRecord(host);
    host.faults.failAddParamAt = 2;  // the third call: Intensity
    host.faults.addParamCode = 77;
    // A marker no successful setup would report (that gives 5); if it survives, the effect left
    // the reply's count alone on failure.
    host.reply.paramCount = 42;
    // The host's own error code has to come back unchanged, not replaced by a general one.
    EXPECT_EQ(minihost::RunCommand(host, CommandParamsSetup), 77);
    EXPECT_EQ(host.params.size(), 3u);  // the layer, Color, Blur
    EXPECT_EQ(host.reply.paramCount, 42);
}

// Loads the module into a host whose string service reads one localized row
// from a file, and sets the effect up.
void LoadLocalized(minihost::Host &host, const std::string &fileName, int row,
                   const std::string &text) {
    const std::string path = ScratchFolder() + "/" + fileName;
    FILE *file = std::fopen(path.c_str(), "w");
    // A fatal assertion in a helper leaves just the helper, so callers wrap the call in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_NE(file, nullptr);
    // The row is padded to four digits, 8 becoming 0008, and the text goes in through %s, so
    // percent signs in it reach the file as they are.
    std::fprintf(file, "$$$/Vela/OrvaneLayerStyleSupport/LStr/%04d=%s\n", row, text.c_str());
    std::fclose(file);
    std::string error;
    // The strings are in place before the module is loaded and set up, so a lookup made as early
    // as setup can already find the row.
    ASSERT_TRUE(minihost::LoadLocalization(host, path, &error)) << error;
    ASSERT_TRUE(minihost::LoadModule(host, INNERGLOW_MODULE_PATH, &error)) << error;
    ASSERT_EQ(minihost::SetupEffect(host), 0);
}

// ---------------------------------------------------------------- geometry

struct GeometryCase {
    const char *what;
    int32_t layerWidth, layerHeight, blur;
    DownsampleFactor x, y;
    int32_t width, height, origin;
};

// Away from the caps, with b the blur times the mean downsample factor, each side grows by
// floor(2b + 1) and the origin is floor(b). Blur 5 at mixed resolution has b = 5 x 0.75 = 3.75, so
// 40 becomes 48 and the origin is 3. The size cap is 30000 times the factor, hence 15000 at half
// resolution.
TEST_F(RenderTest, FrameSetupSizesAndPlacesTheOutput) {
    const GeometryCase cases[] = {
        {"blur 0, full", 40, 30, 0, {1, 1}, {1, 1}, 41, 31, 0},
        {"blur 5, full", 40, 30, 5 << 16, {1, 1}, {1, 1}, 51, 41, 5},
        {"blur 5, half", 40, 30, 5 << 16, {1, 2}, {1, 2}, 46, 36, 2},
        {"blur 5, mixed", 40, 30, 5 << 16, {1, 1}, {1, 2}, 48, 38, 3},
        {"blur 0.3, full", 40, 30, 19660, {1, 1}, {1, 1}, 41, 31, 0},
        {"cap at full resolution", 30000, 1, 0, {1, 1}, {1, 1}, 30000, 2, 0},
        {"exactly the cap", 29999, 1, 0, {1, 1}, {1, 1}, 30000, 2, 0},
        {"cap at half resolution", 15000, 1, 0, {1, 2}, {1, 2}, 15000, 2, 0},
        {"exactly the cap at half", 14999, 1, 0, {1, 2}, {1, 2}, 15000, 2, 0},
        {"cap of the height", 1, 30000, 0, {1, 1}, {1, 1}, 2, 30000, 0},
        // width 2 times 2^31 wraps to 0 in 32 bits; it must still be capped.
        {"product beyond 32 bits", 1, 1, 0, {1, 2147483648u}, {1, 2147483648u}, 0, 0, 0},
        {"blur above 50 acts as 50", 10, 10, 80 << 16, {1, 1}, {1, 1}, 111, 111, 50},
        {"negative blur acts as 0", 10, 10, -(5 << 16), {1, 1}, {1, 1}, 11, 11, 0},
    };
    for (const GeometryCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The pixels stay zero because this test looks at sizes and origins alone.
        std::vector<Pixel8> layer(size_t(c.layerWidth) * c.layerHeight);
        minihost::FrameRequest request = Request(layer, c.layerWidth, c.layerHeight);
        request.downsampleX = c.x;
        request.downsampleY = c.y;
        // Just Blur is changed, and it is set again for each case, so no case depends on the one
        // before it.
        ASSERT_TRUE(minihost::SetSliderValue(host, kBlur, c.blur));
        minihost::FrameResult frame;
        ASSERT_EQ(minihost::RunFrameSetup(host, request, &frame), 0) << frame.error;
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        EXPECT_EQ(frame.originX, c.origin);
        EXPECT_EQ(frame.originY, c.origin);
    }
}

TEST_F(RenderTest, ZeroOrNegativeDownsampleFactorsAreRefusedByBothCommands) {
    std::vector<Pixel8> layer(16, Pixel8{255, 0, 0, 0});
    for (DownsampleFactor bad :
         {DownsampleFactor{1, 0}, DownsampleFactor{0, 1}, DownsampleFactor{-1, 2}}) {
        minihost::FrameRequest request = Request(layer, 4, 4);
        // The horizontal factor stays usable, so the refusal has to come from checking the
        // vertical one by itself.
        request.downsampleY = bad;
        minihost::FrameResult frame;
        EXPECT_EQ(minihost::RunFrameSetup(host, request, &frame), ErrInvalidArgument);

        // Render is refused too, whatever size the host chose for the output.
        std::vector<Pixel8> out(25);
        // The second field is the row length in bytes, five pixels of four bytes. This buffer and
        // the slot list below are locals that hide the fixture's members of the same names.
        PixelBuffer output = {out.data(), 5 * 4, 5, 5, {0, 0, 5, 5}};
        // Render is called directly here, without a frame request, so the factors have to be put
        // into the host's context by hand.
        host.context.downsampleX = {1, 1};
        host.context.downsampleY = bad;
        host.params[0].u.layer = {layer.data(), 16, 4, 4, {0, 0, 4, 4}};
        std::vector<ParamSlot *> slots;
        // The array holds pointers to the host's own slots, so the command sees the layer just
        // stored in slot 0.
        for (ParamSlot &slot : host.params) slots.push_back(&slot);
        EXPECT_EQ(minihost::CallFilterMain(host, CommandRender, &host.reply, slots.data(), &output),
                  ErrInvalidArgument);
    }
}

// ---------------------------------------------------------------- render

struct MatteCase {
    const char *what;
    int32_t blur, intensity, glowType;
    DownsampleFactor x, y;
    Pixel8 color;
};

TEST_F(RenderTest, MatteEqualsTheReferenceForEverySetting) {
    const int32_t width = 37, height = 29;
    const std::vector<Pixel8> layer = MakeLayer(width, height, 7);
    // The second and third colours have alpha 0 and 77; the glow colour's alpha is to be ignored,
    // so neither may weaken the matte.
    const Pixel8 plain = kDefaultColor, odd = {0, 12, 34, 56}, other = {77, 200, 0, 255};
    const MatteCase cases[] = {
        {"blur 0, center", 0, 0, 1, {1, 1}, {1, 1}, plain},
        {"blur 0, edge", 0, 50 << 16, 2, {1, 1}, {1, 1}, plain},
        {"blur 0, edge, a colour of alpha 0", 0, 0, 2, {1, 1}, {1, 1}, odd},
        {"blur 5, center", 5 << 16, 0, 1, {1, 1}, {1, 1}, plain},
        {"blur 5, edge", 5 << 16, 0, 2, {1, 1}, {1, 1}, plain},
        {"blur 5, center, another colour", 5 << 16, 0, 1, {1, 1}, {1, 1}, other},
        {"blur 12.5, intensity 150, center", 819200, 150 << 16, 1, {1, 1}, {1, 1}, plain},
        {"blur 30, intensity 600, edge", 30 << 16, 600 << 16, 2, {1, 1}, {1, 1}, plain},
        {"blur 50, intensity 37.3, center", 50 << 16, 2444493, 1, {1, 1}, {1, 1}, plain},
        {"blur 1/65536 takes the smallest radius", 1, 0, 2, {1, 1}, {1, 1}, plain},
        {"blur 9 at half resolution", 9 << 16, 100 << 16, 1, {1, 2}, {1, 2}, plain},
        {"blur 7 at mixed resolution", 7 << 16, 20 << 16, 2, {1, 1}, {1, 2}, odd},
        {"blur 20 at 3/4", 20 << 16, 0, 2, {3, 4}, {3, 4}, plain},
    };
    for (const MatteCase &c : cases) {
        SCOPED_TRACE(c.what);
        // The slots must be filled before Glow is called below, because it reads their current
        // values.
        SetParams(c.blur, c.intensity, c.glowType);
        SetColor(c.color);
        minihost::FrameRequest request = Request(layer, width, height);
        // The factors scale the blur before it is rounded up to a whole tent radius: 9 at half
        // resolution is 4.5, a tent of 5, and 7 at mixed resolution is 5.25, a tent of 6.
        request.downsampleX = c.x;
        request.downsampleY = c.y;
        minihost::FrameResult frame;
        ASSERT_EQ(minihost::RenderFrame(host, request, &frame), 0) << frame.error;
        // The reference takes its size and origin from the frame itself, so this checks pixels
        // only; the geometry test covers the placement.
        ExpectPixels(frame.pixels, ReferenceFrame(layer, width, height, frame, Glow(c.x, c.y)),
                     frame.width);
    }
}

// The module is compared with itself, since the reference glow is defined for values inside the
// declared ranges. Each case renders the out-of-range pair and then the pair it should act as.
TEST_F(RenderTest, ValuesOutsideTheDeclaredRangesActAsTheNearestValidOnes) {
    const int32_t width = 20, height = 16;
    const std::vector<Pixel8> layer = MakeLayer(width, height, 3);
    struct Case {
        int32_t blur, intensity, sameBlur, sameIntensity;
    };
    // Negative settings are written as a negated shift, because shifting a negative number left is
    // undefined before C++20. The INT32 limits also exercise clamping at the ends of the type.
    for (const Case &c :
         {Case{-(3 << 16), 0, 0, 0}, Case{90 << 16, 0, 50 << 16, 0},
          Case{6 << 16, -(40 << 16), 6 << 16, 0}, Case{6 << 16, INT32_MAX, 6 << 16, 600 << 16},
          Case{INT32_MIN, INT32_MIN, 0, 0}}) {
        minihost::FrameResult odd, valid;
        SetParams(c.blur, c.intensity, 2);
        ASSERT_EQ(minihost::RenderFrame(host, Request(layer, width, height), &odd), 0);
        SetParams(c.sameBlur, c.sameIntensity, 2);
        ASSERT_EQ(minihost::RenderFrame(host, Request(layer, width, height), &valid), 0);
        ASSERT_EQ(odd.width, valid.width);
        EXPECT_EQ(
            std::memcmp(odd.pixels.data(), valid.pixels.data(), odd.pixels.size() * sizeof(Pixel8)),
            0)
            << "blur " << c.blur << " intensity " << c.intensity;
    }
}

TEST_F(RenderTest, RowBytesOfEitherSignAndPaddingGiveTheSameMatte) {
    const int32_t width = 31, height = 23;
    const std::vector<Pixel8> layer = MakeLayer(width, height, 11);
    SetParams(6 << 16, 80 << 16, 1);
    minihost::FrameResult plain;
    ASSERT_EQ(minihost::RenderFrame(host, Request(layer, width, height), &plain), 0);
    // This one frame is held to the reference, so the byte comparisons below tie every other
    // layout to it too.
    ExpectPixels(plain.pixels, ReferenceFrame(layer, width, height, plain, Glow()), plain.width);
    for (bool negativeLayer : {false, true}) {
        for (bool negativeOutput : {false, true}) {
            minihost::FrameRequest request = Request(layer, width, height);
            // The layer and the output get their layouts separately, so all four sign combinations
            // run, each with extra bytes set for both buffers.
            request.layerLayout = {negativeLayer, 12};
            request.outputLayout = {negativeOutput, 20};
            minihost::FrameResult frame;
            ASSERT_EQ(minihost::RenderFrame(host, request, &frame), 0) << frame.error;
            // A whole-buffer comparison works because the frame's pixels come back packed and in
            // the same row order whatever layout was requested.
            EXPECT_EQ(std::memcmp(frame.pixels.data(), plain.pixels.data(),
                                  plain.pixels.size() * sizeof(Pixel8)),
                      0)
                << "negative layer " << negativeLayer << ", negative output " << negativeOutput;
        }
    }
}

TEST_F(RenderTest, RealSizedFrameEqualsTheReference) {
    const int32_t width = 1920, height = 1080;
    const std::vector<Pixel8> layer = MakeLayer(width, height, 1);
    // Blur and Intensity are both at their maximum, giving the widest tent, 50, and the largest
    // gain, 7.0, on a frame of realistic size.
    SetParams(50 << 16, 600 << 16, 2);
    minihost::FrameResult frame;
    ASSERT_EQ(minihost::RenderFrame(host, Request(layer, width, height), &frame), 0);
    // Blur 50 at full resolution adds 2 x 50 + 1 = 101 columns.
    EXPECT_EQ(frame.width, width + 101);
    ExpectPixels(frame.pixels, ReferenceFrame(layer, width, height, frame, Glow()), frame.width);
}

TEST_F(RenderTest, LayerReachingPastAnySideIsCopiedClipped) {
    const int32_t lw = 8, lh = 6, ow = 12, oh = 10;
    std::vector<Pixel8> layer(size_t(lw) * lh);
    // Alpha runs from 1 to 48, so no layer pixel can pass for a cleared one, and the next channel
    // reaches 5 x 47 = 235 without wrapping. A row or column copied to the wrong place therefore
    // shows.
    for (int32_t i = 0; i < lw * lh; ++i) layer[i] = {uint8_t(i + 1), uint8_t(5 * i), 7, 9};
    struct Case {
        const char *what;
        int32_t ox, oy;
    };
    // With origin -3, layer columns 3 to 7 land in output columns 0 to 4; with origin 12 the layer
    // starts just past the last column. In the far case INT32_MAX + 6 does not fit 32 bits, so the
    // clipping has to cope with sums beyond that range.
    const Case cases[] = {{"inside", 2, 2},          {"past the left", -3, 1},
                          {"past the top", 1, -4},   {"past the right", 7, 2},
                          {"past the bottom", 2, 7}, {"past all sides at once", -1, -1},
                          {"wholly left", -20, 0},   {"wholly below", 0, 30},
                          {"wholly right", 12, 0},   {"far away", INT32_MIN, INT32_MAX}};
    struct Setting {
        const char *what;
        int32_t blur, glowType;
    };
    // With Edge and Blur 0 the pixels around the layer are fully covered.
    const Setting settings[] = {
        {"blur 0, center", 0, 1}, {"blur 0, edge", 0, 2}, {"blur 3, edge", 3 << 16, 2}};
    for (const Case &c : cases) {
        for (const Setting &setting : settings) {
            SCOPED_TRACE(std::string(c.what) + ", " + setting.what);
            SetParams(setting.blur, 0, setting.glowType);
            const ReferenceOutput placement = {ow, oh, c.ox, c.oy};
            std::vector<Pixel8> out;
            // The output size and origin are given by the test, not by FrameSetup, which is what
            // lets the layer hang over the edges.
            ASSERT_EQ(RenderInto(layer, lw, lh, {0, 0, lw, lh}, placement, &out), 0);
            ExpectPixels(
                out, ReferenceRender(ReferenceLayerAtZero(layer, lw, lh), placement, Glow()), ow);
        }
    }
}

TEST_F(RenderTest, OutputWithoutPixelsOrWithoutDataIsNotTouched) {
    const std::vector<Pixel8> layer(4, Pixel8{255, 1, 2, 3});
    // A Blur above zero means the glow stage would have work to do, so the empty and refused
    // renders below are not passing merely because it was switched off.
    SetParams(5 << 16, 0, 2);
    std::vector<Pixel8> out;
    // An output with no columns or no rows counts as success, while the calls below, which lack
    // data, a buffer or the parameters, must report an error.
    EXPECT_EQ(RenderInto(layer, 2, 2, {0, 0, 2, 2}, {0, 7, 0, 0}, &out), 0);
    EXPECT_EQ(RenderInto(layer, 2, 2, {0, 0, 2, 2}, {7, 0, 0, 0}, &out), 0);
    PixelBuffer noData = {nullptr, 16, 4, 4, {0, 0, 4, 4}};
    EXPECT_NE(minihost::CallFilterMain(host, CommandRender, &host.reply, Slots(), &noData), 0);
    EXPECT_NE(minihost::CallFilterMain(host, CommandRender, &host.reply, Slots(), nullptr), 0);
    EXPECT_NE(minihost::CallFilterMain(host, CommandRender, &host.reply, nullptr, &noData), 0);
    // A handle taken by one of the renders above and not given back would raise this count.
    EXPECT_EQ(minihost::LiveHandleCount(host), 1);  // GlobalData only
}

TEST_F(RenderTest, LayerWithoutDataIsRefusedUnlessItHasNoPixels) {
    SetParams(5 << 16, 0, 2);
    // Preset to 9 in every channel, so a clear, which writes zeros, can be seen.
    std::vector<Pixel8> out(49, Pixel8{9, 9, 9, 9});
    PixelBuffer output = {out.data(), 7 * 4, 7, 7, {0, 0, 7, 7}};

    // The layer claims 2 x 2 pixels but has no data, so there is nothing valid to copy from.
    host.params[0].u.layer = {nullptr, 8, 2, 2, {0, 0, 2, 2}};
    EXPECT_EQ(minihost::CallFilterMain(host, CommandRender, &host.reply, Slots(), &output),
              ErrInvalidArgument);
    EXPECT_EQ(out[0].alpha, 9);  // refused before anything was written

    // With Blur 0 the alpha is inverted by the colouring pass itself: the cleared output has alpha
    // 0 everywhere, which Edge turns into 255.
    SetParams(0, 0, 2);
    host.params[0].u.layer = {nullptr, 0, 0, 0, {0, 0, 0, 0}};
    EXPECT_EQ(minihost::CallFilterMain(host, CommandRender, &host.reply, Slots(), &output), 0);
    for (const Pixel8 &p : out) ASSERT_EQ(p.alpha, 255);  // Edge, Blur 0, empty layer: all glow
}

// The progress range of the colouring pass: H units of its own after W + H
// for a best-quality host and W + H for the glow stage, each counted only
// where it applies. A 10 x 7 layer grows to 11 x 8 with Blur 0 or 1/65536
// and to 17 x 14 with Blur 3.
TEST_F(RenderTest, ProgressBaseAndTotalFollowBlurAndQuality) {
    const int32_t width = 10, height = 7;
    const std::vector<Pixel8> layer = MakeLayer(width, height, 5);
    struct Case {
        const char *what;
        int32_t blur, quality, glowType;
        int32_t outputWidth, outputHeight, base, total;
    };
    // For blur 3 the output is 17 x 14, so W + H = 31: quality 0 has base 31 for the glow stage,
    // and quality 1 adds another 31 for 62. The total is the base plus the 14 rows of the
    // colouring pass, 45 or 76. Just quality 1 counts as best; -1 and 2 do not.
    const Case cases[] = {
        {"blur 0, quality 0", 0, 0, 1, 11, 8, 0, 8},
        {"blur 0, quality 1", 0, 1, 1, 11, 8, 19, 27},
        {"blur 0, edge, quality 1", 0, 1, 2, 11, 8, 19, 27},
        {"blur 0, quality -1 is not best", 0, -1, 2, 11, 8, 0, 8},
        {"blur 1/65536 still counts the glow stage", 1, 0, 1, 11, 8, 19, 27},
        {"blur 3, quality 0", 3 << 16, 0, 1, 17, 14, 31, 45},
        {"blur 3, quality 1", 3 << 16, 1, 1, 17, 14, 62, 76},
        {"blur 3, edge, quality 2 is not best", 3 << 16, 2, 2, 17, 14, 31, 45},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetParams(c.blur, 0, c.glowType);
        minihost::FrameRequest request = Request(layer, width, height);
        request.quality = c.quality;
        // Clears what setup and the previous case recorded, so that the single progress entry
        // expected below belongs to this render.
        minihost::ClearRecord(host);
        minihost::FrameResult frame;
        ASSERT_EQ(minihost::RenderFrame(host, request, &frame), 0);
        // The sizes are checked first because the expected base and total are worked out from
        // them.
        ASSERT_EQ(frame.width, c.outputWidth);
        ASSERT_EQ(frame.height, c.outputHeight);
        ASSERT_EQ(host.record.progress.size(), 1u);
        EXPECT_EQ(host.record.progress[0].base, c.base);
        EXPECT_EQ(host.record.progress[0].total, c.total);
    }
}

// ---------------------------------------------------------------- out-of-memory message

TEST(RenderMessages, LocalizedOutOfMemoryTextIsCopiedNotFormatted) {
    // The test builds its own host, since the string file has to be loaded before the effect is
    // set up; it therefore also has to shut the effect down itself.
    minihost::Host host;
    ASSERT_NO_FATAL_FAILURE(LoadLocalized(host, "oom_message.txt", 8, "Kein Speicher: %ld %ld"));
    const std::vector<Pixel8> layer(16);
    // Blur is left at its default of 5, so the glow stage runs and asks for memory; the very next
    // handle request then fails.
    minihost::FailNthNewHandleFromNow(host, 1);
    minihost::FrameResult frame;
    EXPECT_EQ(minihost::RenderFrame(host, Request(layer, 4, 4), &frame), 4);
    // The text contains %ld on purpose: used as a format string it would read arguments that do
    // not exist, so the two markers must arrive unchanged.
    EXPECT_EQ(minihost::ReplyMessage(frame.reply), "Kein Speicher: %ld %ld");
    // The setdown command runs code inside the module, so it has to come before the unload.
    minihost::RunCommand(host, CommandGlobalSetdown);
    minihost::UnloadModule(host);
    // Read after the unload, so that problems recorded during shutdown count as well.
    EXPECT_TRUE(host.record.problems.empty());
}

TEST(RenderWithoutSetup, OutOfMemoryMessageFallsBackToTheBuiltInText) {
    minihost::Host host;
    std::string error;
    ASSERT_TRUE(minihost::LoadModule(host, INNERGLOW_MODULE_PATH, &error)) << error;
    // Declaring the parameters gives the render its slots and defaults, while the state that
    // global setup would create stays absent.
    ASSERT_EQ(minihost::RunCommand(host, CommandParamsSetup), 0);  // no GlobalSetup
    const std::vector<Pixel8> layer(16);
    // The first handle is granted and the second refused, so the message must also appear when an
    // allocation has already succeeded.
    minihost::FailNthNewHandleFromNow(host, 2);
    minihost::FrameResult frame;
    EXPECT_EQ(minihost::RenderFrame(host, Request(layer, 4, 4), &frame), 4);
    EXPECT_EQ(minihost::ReplyMessage(frame.reply),
              "Not enough memory to create blur for Orvane Layer Effect.");
    // The popup's choices, too, must be complete without global setup.
    EXPECT_EQ(host.popupChoices[kGlowType], "Center|Edge");
    // Global setup never ran, so there is no setdown command before the unload.
    minihost::UnloadModule(host);
    EXPECT_TRUE(host.record.problems.empty());
}

}  // namespace
