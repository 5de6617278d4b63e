// Render and FrameSetup at the edges of what they accept: outputs at the
// widest side the glow stage's plane rectangles can hold and one past it,
// outputs of a few pixels, a host call that refuses, a layer whose extent
// does not start at 0, and records that are missing altogether.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "minihost/inspection.h"
#include "tests/render/render_fixture.h"

namespace {

using RenderLimits = RenderFixture;

// Builds a layer whose pixels differ along a run, so a pixel read from the wrong place shows. 37
// is odd and so shares no factor with 256: any 256 pixels in a row carry all 256 alpha values, 11,
// 48, 85 and so on, and red holds the low byte of the index.
std::vector<Pixel8> Ramp(int32_t width, int32_t height) {
    std::vector<Pixel8> pixels(size_t(width) * height);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = {uint8_t((i * 37 + 11) % 256), uint8_t(i), 2, 3};
    return pixels;
}

// Render of a layer at (0, 0) of an output of its own size, checked against
// the reference.
void ExpectReferenceMatte(const std::vector<Pixel8> &layer, int32_t width, int32_t height,
                          const std::vector<Pixel8> &out, const ReferenceGlow &glow) {
    // The output has the layer's own size and origin (0, 0), so no cleared border surrounds the
    // layer and the blur meets the output's edges at once.
    const ReferenceOutput placement = {width, height, 0, 0};
    ExpectPixels(out, ReferenceRender(ReferenceLayerAtZero(layer, width, height), placement, glow),
                 width);
}

// ---------------------------------------------------------------- sizes

struct SizeCase {
    // Printed by SCOPED_TRACE, so a failure names the case it came from.
    const char *what;
    int32_t width, height;
};

// Blur and Intensity stand at their declared maxima, 50 and 600 in 16.16. The shorter side is 4
// pixels at most, so the blur reaches past both ends of it for each pixel; 101 is 2 * 50 + 1, just
// long enough for the middle pixel to have 50 neighbours on either side.
TEST_F(RenderLimits, OutputsOfAFewPixelsGetTheReferenceMatte) {
    const SizeCase cases[] = {{"1 x 1", 1, 1},     {"2 x 1", 2, 1},    {"1 x 2", 1, 2},
                              {"3 x 3", 3, 3},     {"1 x 9", 1, 9},    {"9 x 1", 9, 1},
                              {"4 x 101", 4, 101}, {"101 x 4", 101, 4}};
    for (const SizeCase &c : cases) {
        // Popup choices count from 1: 1 is Center, 2 is Edge.
        for (int32_t glowType : {1, 2}) {
            SCOPED_TRACE(std::string(c.what) + (glowType == 2 ? ", edge" : ", center"));
            SetParams(50 << 16, 600 << 16, glowType);
            std::vector<Pixel8> layer = Ramp(c.width, c.height), out;
            // A failing ASSERT here leaves the whole test, so an output Render gave up on is not
            // compared.
            ASSERT_EQ(RenderInto(layer, c.width, c.height, {0, 0, c.width, c.height},
                                 {c.width, c.height, 0, 0}, &out),
                      0);
            ExpectReferenceMatte(layer, c.width, c.height, out, Glow());
        }
    }
}

// 32767 is the largest signed 16-bit value and 32768 the first that does not fit. 65537 is there
// because its low 16 bits are 1: a side cut to 16 bits before the range check would pass for an
// output one pixel wide. The other side stays at 1 to keep the buffers small.
TEST_F(RenderLimits, SidesUpTo32767AreRenderedAndLongerOnesRefused) {
    SetParams(50 << 16, 300 << 16, 2);
    for (const SizeCase &c : {SizeCase{"32767 wide", 32767, 1}, SizeCase{"32767 high", 1, 32767}}) {
        SCOPED_TRACE(c.what);
        std::vector<Pixel8> layer = Ramp(c.width, c.height), out;
        ASSERT_EQ(RenderInto(layer, c.width, c.height, {0, 0, c.width, c.height},
                             {c.width, c.height, 0, 0}, &out),
                  0);
        ExpectReferenceMatte(layer, c.width, c.height, out, Glow());
    }
    for (const SizeCase &c : {SizeCase{"32768 wide", 32768, 1}, SizeCase{"32768 high", 1, 32768},
                              SizeCase{"65537 wide", 65537, 1}}) {
        SCOPED_TRACE(c.what);
        // The layer is a single valid pixel, so the refusal can come only from the size of the
        // output.
        std::vector<Pixel8> layer(1, Pixel8{255, 0, 0, 0}), out;
        // Drops what earlier calls left in the record; the two empty() checks below then speak for
        // this Render alone.
        minihost::ClearRecord(host);
        EXPECT_EQ(RenderInto(layer, 1, 1, {0, 0, 1, 1}, {c.width, c.height, 0, 0}, &out),
                  ErrInvalidArgument);
        // No handle event means the size was refused before the glow stage asked the host for
        // memory.
        EXPECT_TRUE(host.record.handleEvents.empty());
        EXPECT_TRUE(host.record.progress.empty());
        EXPECT_EQ(std::memcmp(&out[0], &kUntouched, 4), 0);  // not even cleared
    }
}

// ---------------------------------------------------------------- host refusals

TEST_F(RenderLimits, ARefusedCopyEndsRenderWithTheHostsCode) {
    // An extent wider than the layer's pixels: the host refuses the copy.
    SetParams(5 << 16, 0, 2);
    std::vector<Pixel8> layer = Ramp(4, 4), out;
    minihost::ClearRecord(host);
    // The host's own code has to come back as it is, not turned into one of the effect's.
    EXPECT_EQ(RenderInto(layer, 4, 4, {0, 0, 6, 4}, {10, 10, 0, 0}, &out),
              minihost::HostErrBadRect);
    EXPECT_TRUE(host.record.handleEvents.empty());  // no glow stage
    EXPECT_TRUE(host.record.progress.empty());      // no colouring pass
    // The clear comes before the copy, so it has already happened when the copy is refused. An
    // untouched pixel would give 9 | 8 | 7 | 6 = 15 here.
    for (const Pixel8 &p : out) ASSERT_EQ(p.alpha | p.red | p.green | p.blue, 0);  // cleared
    // TearDown reports each recorded problem as a failure, so what the deliberate bad rectangle
    // left there has to go.
    host.record.problems.clear();
}

// ---------------------------------------------------------------- placement

TEST_F(RenderLimits, TheLayerLandsAtItsExtentMovedByTheOrigin) {
    // With Blur 0 and Center the copied alpha reaches the output unchanged, so a layer placed one
    // pixel off shows directly.
    SetParams(0, 0, 1);
    const int32_t lw = 5, lh = 4, ow = 12, oh = 9;
    std::vector<Pixel8> layer = Ramp(lw, lh), out;
    struct Case {
        HostRect extent;
        int32_t ox, oy;
    };
    // Left and top are the extent's plus the origin's. The first lands at (3 + 1, 2 + 1) = (4, 3)
    // and the second at (-2 + 4, -1 + 3) = (2, 2), both wholly inside 12 x 9. The third lands at
    // (9, 6), where 3 of its 5 columns and 3 of its 4 rows remain.
    for (const Case &c : {Case{{3, 2, 3 + lw, 2 + lh}, 1, 1}, Case{{-2, -1, lw - 2, lh - 1}, 4, 3},
                          Case{{6, 0, 6 + lw, lh}, 3, 6}}) {
        SCOPED_TRACE("extent " + std::to_string(c.extent.left) + "," +
                     std::to_string(c.extent.top) + " origin " + std::to_string(c.ox) + "," +
                     std::to_string(c.oy));
        const ReferenceOutput placement = {ow, oh, c.ox, c.oy};
        ASSERT_EQ(RenderInto(layer, lw, lh, c.extent, placement, &out), 0);
        const ReferenceLayer placed = {layer.data(), lw, lh, c.extent};
        ExpectPixels(out, ReferenceRender(placed, placement, Glow()), ow);
    }
}

// ---------------------------------------------------------------- missing records

TEST_F(RenderLimits, MissingRecordsAreRefusedByEveryCommandThatReadsThem) {
    std::vector<Pixel8> out(4);
    PixelBuffer buffer = {out.data(), 8, 2, 2, {0, 0, 2, 2}};
    // The calls below go straight to filterMain instead of through CallFilterMain, so the test
    // itself holds the host scope while they run.
    minihost::CurrentHostScope scope(host);
    for (int32_t command : {CommandAbout, CommandGlobalSetup, CommandGlobalSetdown,
                            CommandParamsSetup, CommandFrameSetup, CommandRender}) {
        SCOPED_TRACE("command " + std::to_string(command));
        // One record is null at a time and the rest are valid, so each refusal is due to that one
        // record.
        EXPECT_EQ(host.filterMain(command, nullptr, &host.reply, Slots(), &buffer),
                  ErrInvalidArgument);
        EXPECT_EQ(host.filterMain(command, &host.context, nullptr, Slots(), &buffer),
                  ErrInvalidArgument);
    }
    // One missing parameter slot is as bad as no array.
    ParamSlot **withHole = Slots();
    // The hole is made in the fixture's own vector. Another call of Slots() would rebuild the
    // array and fill it again, which is why withHole is kept and passed on.
    withHole[kIntensity] = nullptr;
    for (int32_t command : {CommandFrameSetup, CommandRender}) {
        SCOPED_TRACE("command " + std::to_string(command));
        EXPECT_EQ(host.filterMain(command, &host.context, &host.reply, withHole, &buffer),
                  ErrInvalidArgument);
        EXPECT_EQ(host.filterMain(command, &host.context, &host.reply, nullptr, &buffer),
                  ErrInvalidArgument);
    }
    EXPECT_EQ(host.pluginDataEntry(nullptr, nullptr), ErrInvalidArgument);
}

}  // namespace
