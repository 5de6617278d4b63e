// One frame through the shared session code on the built module: the fit
// check from the frame's size alone and the render of its layer ask the
// module's FrameSetup once between them, and again only when the settings
// changed in between.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "minihost/inspection.h"
#include "session/declared_effect.h"
#include "session/effect_session.h"
#include "session/glow_frame.h"

namespace {

// Starts a test with the module open and its own declared defaults already applied, so the host
// and the settings agree before the first frame. A fatal failure in SetUp makes gtest skip the
// test body, while TearDown still runs.
class GlowFrame : public testing::Test {
  protected:
    void SetUp() override {
        std::string reason;
        ASSERT_TRUE(OpenEffect(host, INNERGLOW_MODULE_PATH, &reason)) << reason;
        DeclaredEffect declared;
        ASSERT_TRUE(ReadDeclaredEffect(host, &declared, &reason)) << reason;
        settings = DeclaredDefaults(declared);
        ASSERT_TRUE(ApplyParameters(host, settings, &reason)) << reason;
    }
    void TearDown() override {
        CloseEffect(host);
        // Read after CloseEffect, so a complaint recorded during the close fails the test as well.
        EXPECT_TRUE(minihost::TakeComplaints(host).empty());
    }

    static constexpr int32_t Width = 24;
    static constexpr int32_t Height = 10;
    minihost::Host host;
    EffectSettings settings;
    std::vector<Pixel8> layer = std::vector<Pixel8>(Width * Height, Pixel8{200, 10, 20, 30});
    minihost::FrameResult result;
    std::string reason;
};

TEST_F(GlowFrame, TheFitCheckAndTheRenderAskFrameSetupOnce) {
    GlowGeometry geometry;
    ASSERT_TRUE(CheckGlowFits(host, settings, Width, Height, &geometry, &reason)) << reason;
    ASSERT_TRUE(
        RenderGlowMatteOfLayer(host, settings, layer.data(), Width, Height, &result, &reason))
        << reason;

    // The counter covers the whole life of the host. A value of 1 therefore also shows that
    // opening the module and applying the defaults in SetUp asked for no frame setup of their own.
    EXPECT_EQ(host.record.frameSetupCalls, 1);
    EXPECT_EQ(result.width, geometry.width);
    EXPECT_EQ(result.height, geometry.height);
    EXPECT_EQ(result.originX, geometry.originX);
    EXPECT_EQ(result.originY, geometry.originY);
    EXPECT_EQ(MatteView(result).width, geometry.width);
}

TEST_F(GlowFrame, SettingsChangedAfterTheFitCheckAreAskedAgain) {
    GlowGeometry before;
    ASSERT_TRUE(CheckGlowFits(host, settings, Width, Height, &before, &reason)) << reason;
    // Blur is a 16.16 value, so 3 << 16 adds exactly 3.0. The new value reaches the module through
    // ApplyParameters; changing the struct alone would leave the two out of step.
    settings.blur += 3 << 16;
    ASSERT_TRUE(ApplyParameters(host, settings, &reason)) << reason;
    ASSERT_TRUE(
        RenderGlowMatteOfLayer(host, settings, layer.data(), Width, Height, &result, &reason))
        << reason;

    EXPECT_EQ(host.record.frameSetupCalls, 2);
    // Three more units of blur move the origin by 3 and widen the result by 6, that is 3 on the
    // left and 3 on the right.
    EXPECT_EQ(result.originX, before.originX + 3);
    EXPECT_EQ(result.width, before.width + 6);
}

}  // namespace
