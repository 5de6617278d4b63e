// The blur radius Render hands the glow stage is Blur times the mean
// downsample factor rounded half away from zero, not truncated. The cases
// are chosen where the two differ by one 16.16 unit and that unit changes
// the tent radius, so a truncating module renders a different matte.
#include <gtest/gtest.h>

#include <vector>

#include "minihost/inspection.h"
#include "tests/render/render_fixture.h"

namespace {

struct RadiusCase {
    const char *what;
    int32_t blur;
    DownsampleFactor x, y;
    int32_t rounded;  // scale * blur, rounded half away from zero
};

using RenderRadius = RenderFixture;

TEST_F(RenderRadius, IsRoundedHalfAwayFromZero) {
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
        SetParams(c.blur, 0, 1);
        minihost::FrameRequest request = Request(layer, width, height);
        request.downsampleX = c.x;
        request.downsampleY = c.y;
        minihost::FrameResult frame;
        ASSERT_EQ(minihost::RenderFrame(host, request, &frame), 0) << frame.error;

        // The radius given by hand, not by the reference's own rounding.
        ReferenceGlow glow = Glow(c.x, c.y);
        glow.radius = c.rounded;
        ExpectPixels(frame.pixels, ReferenceFrame(layer, width, height, frame, glow), frame.width);
    }
}

}  // namespace
