// The blur radius Render hands the glow stage is Blur times the mean
// downsample factor rounded half away from zero, not truncated. The cases
// are chosen where the two differ by one 16.16 unit and that unit changes
// the tent radius, so a truncating module renders a different matte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "minihost/minihost.h"
#include "tests/reference/blur_reference.h"

namespace {

struct RadiusCase {
    const char *what;
    int32_t blur;
    DownsampleFactor x, y;
    int32_t rounded;  // scale * blur, rounded half away from zero
};

TEST(RenderRadius, IsRoundedHalfAwayFromZero) {
    minihost::Host host;
    std::string error;
    ASSERT_TRUE(minihost::LoadModule(host, INNERGLOW_MODULE_PATH, &error)) << error;
    ASSERT_EQ(minihost::SetupEffect(host), 0);

    // 393219 / 2 = 196609.5 and 262146 * 3 / 4 = 196609.5: both round to
    // 196610 = 3 pixels + 2 units, a tent of 4; truncated, 3 pixels + 1
    // unit keeps a tent of 3. 0.75 * 349527 = 262145.25 rounds down.
    const RadiusCase cases[] = {
        {"half resolution", 393219, {1, 2}, {1, 2}, 196610},
        {"three quarters", 262146, {3, 4}, {3, 4}, 196610},
        {"mixed, scale 0.75", 262146, {1, 1}, {1, 2}, 196610},
        {"a quarter unit rounds down", 349527, {3, 4}, {3, 4}, 262145},
    };
    const int32_t width = 23, height = 19;
    std::vector<Pixel8> layer(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            layer[size_t(y) * width + x].alpha = (x / 4 + y / 3) % 2 ? 255 : 0;

    for (const RadiusCase &c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(minihost::SetSliderValue(host, 2, c.blur));
        ASSERT_TRUE(minihost::SetSliderValue(host, 3, 0));
        ASSERT_TRUE(minihost::SetPopupValue(host, 4, 1));
        minihost::FrameRequest request;
        request.layer = layer.data();
        request.width = width;
        request.height = height;
        request.downsampleX = c.x;
        request.downsampleY = c.y;
        minihost::FrameResult frame;
        ASSERT_EQ(minihost::RenderFrame(host, request, &frame), 0) << frame.error;

        std::vector<uint8_t> plane(size_t(frame.width) * frame.height, 0);
        for (int32_t y = 0; y < height && y + frame.originY < frame.height; ++y)
            for (int32_t x = 0; x < width && x + frame.originX < frame.width; ++x)
                plane[size_t(y + frame.originY) * frame.width + x + frame.originX] =
                    layer[size_t(y) * width + x].alpha;
        const std::vector<uint8_t> expected =
            ReferenceBlurAlphaFor(plane, frame.width, frame.height, c.rounded, 0);
        ASSERT_EQ(frame.pixels.size(), expected.size());
        size_t wrong = 0;
        for (size_t i = 0; i < expected.size(); ++i) wrong += frame.pixels[i].alpha != expected[i];
        EXPECT_EQ(wrong, 0u) << "pixels whose alpha differs from a radius of " << c.rounded;
    }
    minihost::RunCommand(host, CommandGlobalSetdown);
    minihost::UnloadModule(host);
    EXPECT_TRUE(host.record.problems.empty());
}

}  // namespace
