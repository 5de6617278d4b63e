// The host's own checks, called through its utility table without a module:
// CopyBuffer's refusals and coordinates, FillBuffer, IteratePixels8's order,
// early stop and progress, and the tracking of memory handles.
#include <gtest/gtest.h>

#include <ostream>

#include <climits>
#include <vector>

#include "minihost/inspection.h"

using namespace minihost;

namespace {

// A buffer over its own pixels, rows top-down or bottom-up. Pixel (x, y) in
// buffer coordinates is numbered so each one can be told apart.
struct TestImage {
    // Rows lie packed in storage, and bottom-up order exists only in buffer.data and
    // buffer.rowBytes. The buffer points into this vector, so a copied TestImage would still point
    // at the original's pixels.
    std::vector<Pixel8> storage;
    PixelBuffer buffer{};

    // The third value is the extent's left edge, so pixels of a layer starting at 10 differ from
    // those of an output starting at 0 even at equal x and y. The last value, 0x77, lets a test
    // see that a pixel was left alone.
    TestImage(HostRect extent, bool bottomUp) {
        int32_t width = extent.right - extent.left;
        int32_t height = extent.bottom - extent.top;
        storage.resize(size_t(width) * size_t(height));
        int32_t rowBytes = width * int32_t(sizeof(Pixel8));
        // A bottom-up buffer starts at the last stored row and steps backwards. With 4 columns and
        // 3 rows, row 0 begins at storage[8] and row 2 at storage[0].
        buffer.data =
            bottomUp ? storage.data() + size_t(height - 1) * size_t(width) : storage.data();
        buffer.rowBytes = bottomUp ? -rowBytes : rowBytes;
        buffer.width = width;
        buffer.height = height;
        buffer.extent = extent;
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x)
                At(x, y) = Pixel8{uint8_t(x), uint8_t(y), uint8_t(extent.left), 0x77};
    }

    // Pixel at column x of row y of the data (not buffer coordinates).
    Pixel8 &At(int32_t x, int32_t y) {
        // The step is taken on a byte pointer because rowBytes counts bytes, and it may be
        // negative.
        auto *row = reinterpret_cast<uint8_t *>(buffer.data) + int64_t(y) * buffer.rowBytes;
        return reinterpret_cast<Pixel8 *>(row)[x];
    }
};

bool SamePixel(const Pixel8 &a, const Pixel8 &b) {
    return a.alpha == b.alpha && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Member order matters: the scope, the ref and the utilities reference are all built from host, so
// host must be declared first. It is also destroyed last, after the scope has ended.
class HostChecks : public ::testing::Test {
  protected:
    Host host;
    CurrentHostScope scope{host};
    EffectRef ref = host.context.effectRef;
    const HostUtilities &utilities = host.utilities;
};

}  // namespace

// --- CopyBuffer -------------------------------------------------------

struct CopyCase {
    // Also used as the suffix of the generated test's name, so it must be unique in the suite and
    // made of letters, digits or underscores.
    const char *name;
    HostRect source;       // in the layer's coordinates: its extent is {10, 20, 14, 23}
    HostRect destination;  // in the output's: {0, 0, 6, 5}
    int32_t expectedCode;
    // GoogleTest finds this by argument lookup and prints the case's name in place of its raw
    // bytes.
    friend void PrintTo(const CopyCase &c, std::ostream *os) { *os << c.name; }
};

class CopyBufferCase : public HostChecks, public ::testing::WithParamInterface<CopyCase> {};

// Each case runs twice, with the layer and the output in opposite row orders, so a copy that
// ignored the sign of rowBytes would put rows in the wrong place. The whole output is compared,
// which also shows that a refused copy writes nothing.
TEST_P(CopyBufferCase, CopiesOnlyAPairInsideBothBuffersOfEqualSize) {
    for (bool bottomUp : {false, true}) {
        SCOPED_TRACE(bottomUp ? "bottom-up rows" : "top-down rows");
        TestImage layer({10, 20, 14, 23}, bottomUp);
        TestImage output({0, 0, 6, 5}, !bottomUp);
        // Built exactly like output and not passed to the copy, it supplies the expected value of
        // the pixels outside the destination.
        TestImage untouched({0, 0, 6, 5}, !bottomUp);
        const CopyCase &c = GetParam();

        EXPECT_EQ(
            utilities.CopyBuffer(ref, &layer.buffer, &output.buffer, &c.source, &c.destination),
            c.expectedCode);

        // Code 0 alone does not mean pixels moved: an empty or inverted pair succeeds without
        // copying. InvertedPair has source right 11 below left 14, so the output must stay as it
        // was.
        bool copied =
            c.expectedCode == 0 && c.source.right > c.source.left && c.source.bottom > c.source.top;
        for (int32_t y = 0; y < 5; ++y)
            for (int32_t x = 0; x < 6; ++x) {
                bool inside = copied && x >= c.destination.left && x < c.destination.right &&
                              y >= c.destination.top && y < c.destination.bottom;
                // Subtracting 10 and 20, the layer's extent origin, turns layer coordinates into a
                // column and row for At. In the first case output (4, 4) expects layer.At(4 - 1 +
                // 10 - 10, 4 - 2 + 20 - 20), which is At(3, 2). Outside the destination that arm
                // is not evaluated, so At stays within the layer.
                Pixel8 expected = inside ? layer.At(x - c.destination.left + c.source.left - 10,
                                                    y - c.destination.top + c.source.top - 20)
                                         : untouched.At(x, y);
                ASSERT_TRUE(SamePixel(output.At(x, y), expected)) << "at " << x << "," << y;
            }
    }
}

// Rectangles are left, top, right, bottom, with right and bottom exclusive. Most refusals break
// one condition: SourceLeftOfItsBuffer is still 4 by 3 on both sides, but starts at 9 where the
// extent starts at 10. In WrappingCoordinates the width is 2^32 - 1, which wraps to -1 in int32
// arithmetic and could pass for an inverted pair, so the code must be the refusal and not 0.
INSTANTIATE_TEST_SUITE_P(
    Rectangles, CopyBufferCase,
    ::testing::Values(
        CopyCase{"WholeLayerMapsExtentLeftToColumnZero", {10, 20, 14, 23}, {1, 2, 5, 5}, 0},
        CopyCase{"PartOfLayer", {12, 21, 14, 23}, {0, 0, 2, 2}, 0},
        CopyCase{"EmptyPair", {12, 21, 12, 23}, {3, 3, 3, 5}, 0},
        CopyCase{"InvertedPair", {14, 20, 11, 23}, {6, 0, 3, 3}, 0},
        CopyCase{"SourceLeftOfItsBuffer", {9, 20, 13, 23}, {0, 0, 4, 3}, HostErrBadRect},
        CopyCase{"SourceBelowItsBuffer", {10, 21, 14, 24}, {0, 0, 4, 3}, HostErrBadRect},
        CopyCase{"SourceInOutputCoordinates", {0, 0, 4, 3}, {0, 0, 4, 3}, HostErrBadRect},
        CopyCase{"DestinationPastRight", {10, 20, 14, 23}, {3, 0, 7, 3}, HostErrBadRect},
        CopyCase{"DestinationAboveTop", {10, 20, 14, 23}, {0, -1, 4, 2}, HostErrBadRect},
        CopyCase{"UnequalWidths", {10, 20, 14, 23}, {0, 0, 3, 3}, HostErrBadRect},
        CopyCase{"UnequalHeights", {10, 20, 14, 23}, {0, 0, 4, 4}, HostErrBadRect},
        CopyCase{"EmptySourceFullDestination", {10, 20, 10, 23}, {0, 0, 4, 3}, HostErrBadRect},
        CopyCase{"WrappingCoordinates",
                 {INT32_MIN, 20, INT32_MAX, 23},
                 {INT32_MIN, 0, INT32_MAX, 3},
                 HostErrBadRect}),
    [](const ::testing::TestParamInfo<CopyCase> &info) { return info.param.name; });

TEST_F(HostChecks, CopyBufferRefusesMissingRecordsAndBuffersWithoutMemory) {
    TestImage image({0, 0, 2, 2}, false);
    HostRect all{0, 0, 2, 2};
    PixelBuffer noData = image.buffer;
    noData.data = nullptr;
    PixelBuffer shortRows = image.buffer;
    // Two pixels of four channels each need at least 8 bytes, so rows 4 bytes apart would overlap.
    shortRows.rowBytes = 4;

    EXPECT_EQ(utilities.CopyBuffer(ref, nullptr, &image.buffer, &all, &all), HostErrBadArgument);
    EXPECT_EQ(utilities.CopyBuffer(ref, &image.buffer, &image.buffer, nullptr, &all),
              HostErrBadArgument);
    // The null pixels are tried on the source side and the short rows on the destination side.
    // Both rectangles fit, so the code can only come from the buffer.
    EXPECT_EQ(utilities.CopyBuffer(ref, &noData, &image.buffer, &all, &all), HostErrBadBuffer);
    EXPECT_EQ(utilities.CopyBuffer(ref, &image.buffer, &shortRows, &all, &all), HostErrBadBuffer);

    // Pixels whose coordinates would not be int32 values.
    PixelBuffer pastInt32 = image.buffer;
    // The width stays 2 while the extent is 1 wide, so the right edge by width is INT32_MAX - 1 +
    // 2, one more than int32 can hold.
    pastInt32.extent = HostRect{INT32_MAX - 1, 0, INT32_MAX, 2};
    // This lies inside the declared extent, so the refusal expected below is about the buffer and
    // not the rectangle.
    HostRect lastColumn{INT32_MAX - 1, 0, INT32_MAX, 2};
    HostRect firstColumn{0, 0, 1, 2};
    EXPECT_EQ(utilities.CopyBuffer(ref, &pastInt32, &image.buffer, &lastColumn, &firstColumn),
              HostErrBadBuffer);
    EXPECT_EQ(utilities.FillBuffer(ref, nullptr, nullptr, &pastInt32), HostErrBadBuffer);
}

// --- FillBuffer -------------------------------------------------------

TEST_F(HostChecks, FillBufferClearsEverythingOrColoursOnlyItsArea) {
    TestImage image({0, 0, 3, 3}, true);
    // With no area the whole buffer is filled, and with no colour the fill is all zeros, alpha
    // included.
    EXPECT_EQ(utilities.FillBuffer(ref, nullptr, nullptr, &image.buffer), 0);
    for (const Pixel8 &pixel : image.storage) ASSERT_TRUE(SamePixel(pixel, Pixel8{0, 0, 0, 0}));

    Pixel8 color{1, 2, 3, 4};
    // Right and bottom are exclusive, so this covers just (1, 1) and (2, 1), which is what the
    // condition x >= 1 && y == 1 below selects.
    HostRect area{1, 1, 3, 2};
    EXPECT_EQ(utilities.FillBuffer(ref, &area, &color, &image.buffer), 0);
    for (int32_t y = 0; y < 3; ++y)
        for (int32_t x = 0; x < 3; ++x)
            EXPECT_TRUE(SamePixel(image.At(x, y), x >= 1 && y == 1 ? color : Pixel8{0, 0, 0, 0}))
                << x << "," << y;

    // The area reaches column 4 of a buffer 3 wide. Pixel (2, 0) lies in both, so finding it still
    // zero shows that the area is refused whole, not clipped and partly filled.
    HostRect outside{2, 0, 4, 1};
    EXPECT_EQ(utilities.FillBuffer(ref, &outside, &color, &image.buffer), HostErrBadRect);
    EXPECT_TRUE(SamePixel(image.At(2, 0), Pixel8{0, 0, 0, 0}));
}

// --- IteratePixels8 ---------------------------------------------------

namespace {

// Passed to VisitPixel as refcon, so one object both sets where the walk fails and records the
// calls made.
struct Walk {
    std::vector<std::pair<int32_t, int32_t>> visited;
    // The default cannot be reached by a real call count, so a plain Walk does not fail.
    size_t failAt = SIZE_MAX;  // the call (0-based) that returns 3
};

// The tests pass no source buffer, and then input and output must be the same pixel. The code 99
// differs from both 0 and 3, so a mismatch fails whichever result a test expects.
int32_t VisitPixel(void *refcon, int32_t x, int32_t y, const Pixel8 *in, Pixel8 *out) {
    auto *walk = static_cast<Walk *>(refcon);
    if (in != out) return 99;
    // Written before the call is recorded, so blue holds the call's 0-based number: the first
    // pixel gets 0.
    out->blue = uint8_t(walk->visited.size());
    walk->visited.emplace_back(x, y);
    return walk->visited.size() - 1 == walk->failAt ? 3 : 0;
}

}  // namespace

TEST_F(HostChecks, IteratePixelsVisitsEveryPixelInPlaceRowByRowAndReportsProgress) {
    host.options.threads = 1;  // the order of the calls is one thread's
    // Rows of 9: two steps of four calls and one call after them.
    constexpr int32_t width = 9;
    // Bottom-up rows show that the walk follows row numbers and not memory order.
    TestImage image({0, 0, width, 2}, true);
    std::vector<std::pair<int32_t, int32_t>> progress;
    host.progressObserver = [&](int32_t current, int32_t total) {
        progress.emplace_back(current, total);
    };
    Walk walk;

    // The 5 and 7 are the progress base and total. The two rows account for the difference between
    // them.
    EXPECT_EQ(utilities.IteratePixels8(&host.context, 5, 7, nullptr, nullptr, &walk, VisitPixel,
                                       &image.buffer),
              0);

    std::vector<std::pair<int32_t, int32_t>> order;
    for (int32_t y = 0; y < 2; ++y)
        for (int32_t x = 0; x < width; ++x) order.emplace_back(x, y);
    EXPECT_EQ(walk.visited, order);
    // The last of the 18 calls is number 17, at (8, 1). Together with the two checks below, this
    // shows that each write reached the pixel whose coordinates were passed.
    EXPECT_EQ(image.At(width - 1, 1).blue, 2 * width - 1);
    EXPECT_EQ(image.At(5, 0).blue, 5);
    EXPECT_EQ(image.At(0, 0).blue, 0);
    ASSERT_EQ(host.record.progress.size(), 1u);
    EXPECT_EQ(host.record.progress[0].base, 5);
    EXPECT_EQ(host.record.progress[0].total, 7);
    // One report at the base, then one after each finished row: 5, 5 + 1 and 5 + 2, all out of 7.
    std::vector<std::pair<int32_t, int32_t>> reported{{5, 7}, {6, 7}, {7, 7}};
    EXPECT_EQ(progress, reported);
}

TEST_F(HostChecks, IteratePixelsStopsAtAndReturnsTheFirstNonzeroCode) {
    host.options.threads = 1;
    // Rows of 6 are walked four calls at a time and then two: a failure at
    // each place in a step, in the calls after the steps and in the second
    // row makes no call after it.
    constexpr int32_t width = 6;
    // Covers all 12 calls. For example, failAt 4 fails in the pair after the first row's step of
    // four, and failAt 6 on the first pixel of the second row.
    for (size_t failAt = 0; failAt < 2 * width; ++failAt) {
        SCOPED_TRACE("failing call " + std::to_string(failAt));
        TestImage image({0, 0, width, 2}, false);
        Walk walk;
        walk.failAt = failAt;

        EXPECT_EQ(utilities.IteratePixels8(&host.context, 0, 2, nullptr, nullptr, &walk, VisitPixel,
                                           &image.buffer),
                  3);
        // VisitPixel records the call before returning its code, so the failing call is counted as
        // well.
        EXPECT_EQ(walk.visited.size(), failAt + 1);
        // The last pixel must keep its initial 0x77, except when the last call, number 11, is the
        // failing one, since that call writes the pixel first.
        if (failAt + 1 < 2 * width) { EXPECT_EQ(image.At(width - 1, 1).blue, 0x77); }
    }
}

TEST_F(HostChecks, IteratePixelsRefusesAMissingFunctionOrAnAreaOutsideTheDestination) {
    TestImage image({0, 0, 3, 2}, false);
    Walk walk;
    HostRect outside{0, 0, 4, 2};

    EXPECT_EQ(utilities.IteratePixels8(&host.context, 0, 2, nullptr, nullptr, &walk, nullptr,
                                       &image.buffer),
              HostErrBadArgument);
    EXPECT_EQ(utilities.IteratePixels8(&host.context, 0, 2, nullptr, &outside, &walk, VisitPixel,
                                       &image.buffer),
              HostErrBadRect);
    // The bad area overlaps the image in all 6 pixels, so an empty list shows it was refused
    // before the first call and not after walking the valid part.
    EXPECT_TRUE(walk.visited.empty());
}

// --- Handles ----------------------------------------------------------

TEST_F(HostChecks, HandlesAreRecordedInOrderWithTheirSizes) {
    HostHandle first = utilities.NewHandle(16);
    // A handle of zero bytes is still a real handle, with its own id and events, and not a null
    // result.
    HostHandle second = utilities.NewHandle(0);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    void *block = utilities.LockHandle(first);
    EXPECT_EQ(block, *first);
    // Writes the last of the 16 bytes, so a block shorter than requested can show up under a
    // memory checker.
    static_cast<uint8_t *>(block)[15] = 1;
    utilities.DisposeHandle(first);
    utilities.DisposeHandle(second);

    // Ids count up from 1 in order of creation, and each later event repeats the handle's id and
    // size. The first handle is disposed after a lock with no unlock, and that is not reported as
    // a problem.
    std::vector<HandleEvent> expected{{HandleEventKind::Made, 1, 16},
                                      {HandleEventKind::Made, 2, 0},
                                      {HandleEventKind::Locked, 1, 16},
                                      {HandleEventKind::Disposed, 1, 16},
                                      {HandleEventKind::Disposed, 2, 0}};
    ASSERT_EQ(host.record.handleEvents.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(host.record.handleEvents[i].kind, expected[i].kind) << i;
        EXPECT_EQ(host.record.handleEvents[i].id, expected[i].id) << i;
        EXPECT_EQ(host.record.handleEvents[i].size, expected[i].size) << i;
    }
    EXPECT_EQ(LiveHandleCount(host), 0);
    EXPECT_TRUE(host.record.problems.empty());
}

TEST_F(HostChecks, MisusedHandlesAreReportedNotFollowed) {
    HostHandle handle = utilities.NewHandle(8);
    utilities.DisposeHandle(handle);
    void *stranger = nullptr;

    // The handle is stale from here on, so the host has to recognise it by its address without
    // reading through it.
    utilities.DisposeHandle(handle);
    EXPECT_EQ(utilities.LockHandle(handle), nullptr);
    // A valid address that NewHandle did not return, which separates the "never made" report from
    // the "already disposed" one.
    utilities.DisposeHandle(&stranger);
    utilities.DisposeHandle(nullptr);

    ASSERT_EQ(host.record.problems.size(), 4u);
    EXPECT_NE(host.record.problems[0].find("already disposed"), std::string::npos);
    EXPECT_NE(host.record.problems[1].find("already disposed"), std::string::npos);
    EXPECT_NE(host.record.problems[2].find("never made"), std::string::npos);
    EXPECT_NE(host.record.problems[3].find("null"), std::string::npos);
    // Just the Made and Disposed events of the proper use: the four misuses add problems but no
    // events.
    EXPECT_EQ(host.record.handleEvents.size(), 2u);
}

// Uses its own Host rather than the fixture so that the scope can end before UnloadModule runs. No
// module is loaded, yet unloading still reports the leak.
TEST(HostHandles, ALeakIsReportedWithItsIdAndSizeAtUnload) {
    Host host;
    {
        CurrentHostScope scope(host);
        // Takes id 1 and gives it back, so the leaked handle below is number 2 and the message
        // must name the right one.
        host.utilities.DisposeHandle(host.utilities.NewHandle(4));
        ASSERT_NE(host.utilities.NewHandle(24), nullptr);
    }
    EXPECT_EQ(LiveHandleCount(host), 1);

    UnloadModule(host);

    ASSERT_EQ(host.record.problems.size(), 1u);
    EXPECT_EQ(host.record.problems[0], "handle 2 of 24 bytes was never disposed");
    // The leaked handle is no longer counted once it has been reported.
    EXPECT_EQ(LiveHandleCount(host), 0);
}

TEST_F(HostChecks, InjectedAndOversizedAllocationsAreRefusedWithNull) {
    host.options.maxHandleBytes = 1000;
    // Counts calls from here: the first succeeds, the second is refused and the third succeeds
    // again.
    FailNthNewHandleFromNow(host, 2);

    HostHandle first = utilities.NewHandle(10);
    HostHandle second = utilities.NewHandle(10);
    HostHandle third = utilities.NewHandle(10);
    // One byte over the limit of 1000 set above.
    HostHandle huge = utilities.NewHandle(1001);

    EXPECT_NE(first, nullptr);
    EXPECT_EQ(second, nullptr);
    EXPECT_NE(third, nullptr);
    EXPECT_EQ(huge, nullptr);
    ASSERT_EQ(host.record.handleEvents.size(), 4u);
    EXPECT_EQ(host.record.handleEvents[1].kind, HandleEventKind::Refused);
    // A refused request uses up no id, so the third call's handle is number 2.
    EXPECT_EQ(host.record.handleEvents[2].id, 2);
    EXPECT_EQ(host.record.handleEvents[3].kind, HandleEventKind::Refused);
    utilities.DisposeHandle(first);
    utilities.DisposeHandle(third);
}
