// The fixture the render tests share: the built module loaded into our host
// and set up, the parameter values a test renders with, a Render into an
// output of the test's own size and placement, and the comparison of an
// output with the reference render.
#ifndef INNERGLOW_TESTS_RENDER_RENDER_FIXTURE_H
#define INNERGLOW_TESTS_RENDER_RENDER_FIXTURE_H

#include <gtest/gtest.h>

#include <vector>

#include "minihost/inspection.h"
#include "tests/reference/matte_reference.h"

// The parameter slots in the order the effect declares them.
constexpr int32_t kColor = 1, kBlur = 2, kIntensity = 3, kGlowType = 4;

// Every pixel of an output is preset to this before RenderInto, so that an
// untouched output can be told from a cleared one.
constexpr Pixel8 kUntouched = {9, 8, 7, 6};

class RenderFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    void SetParams(int32_t blur, int32_t intensity, int32_t glowType);
    void SetColor(Pixel8 color);

    // The glow the reference renders with the slots' current values.
    ReferenceGlow Glow(DownsampleFactor x = {1, 1}, DownsampleFactor y = {1, 1});

    // The parameter array as a host hands it.
    ParamSlot **Slots();

    // Render, at full resolution, of a packed layer with the given extent
    // into out, an output of the given size with the layer's (0, 0) at the
    // given origin.
    int32_t RenderInto(const std::vector<Pixel8> &layer, int32_t layerWidth, int32_t layerHeight,
                       HostRect extent, const ReferenceOutput &placement, std::vector<Pixel8> *out);

    minihost::Host host;
    PixelBuffer output{};
    std::vector<ParamSlot *> slots;
};

// The request RenderFrame needs for a packed layer.
minihost::FrameRequest Request(const std::vector<Pixel8> &layer, int32_t width, int32_t height);

// The reference output for a frame FrameSetup placed: the packed layer at
// the reported origin of an output of the reported size.
std::vector<Pixel8> ReferenceFrame(const std::vector<Pixel8> &layer, int32_t width, int32_t height,
                                   const minihost::FrameResult &frame, const ReferenceGlow &glow);

// Every pixel of got equals want; the first one that does not is named.
void ExpectPixels(const std::vector<Pixel8> &got, const std::vector<Pixel8> &want, int32_t width);

#endif
