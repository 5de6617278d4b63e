// The row stream: a caller fills the 8-bit plane and takes the result row
// by row through two hooks, and must get exactly the plane that the blur
// gives when the whole plane is there before the call. Rows the blur reads
// before they are filled hold poison, so a fill that comes too late changes
// the result; a row taken and then written again shows up as a difference
// between its copy at take time and the final plane.
#include "blur/blur_engine.h"
#include "blur/blur_dispatch.h"
#include "blur/blur_driver.h"
#include "blur_test_support.h"
#include "tests/reference/blur_reference.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

constexpr uint8_t kPoison = 0xA5;

struct StreamLog {
    const std::vector<uint8_t> *alpha = nullptr;  // what the caller fills rows with
    std::vector<uint8_t> *plane = nullptr;        // the plane being blurred in place
    int32_t width = 0;
    int32_t filledTo = 0;  // rows filled so far, or -1 once out of order
    int32_t takenTo = 0;   // rows taken so far, or -1 once out of order
    bool tookUnfilled = false;
    std::vector<uint8_t> taken;  // every row's copy at the time it was taken
};

StreamLog StartLog(const std::vector<uint8_t> &alpha, std::vector<uint8_t> &plane, int32_t width) {
    StreamLog log;
    log.alpha = &alpha;
    log.plane = &plane;
    log.width = width;
    log.taken.assign(plane.size(), kPoison);
    return log;
}

void FillFromAlpha(void *context, int32_t first, int32_t end) {
    StreamLog &log = *static_cast<StreamLog *>(context);
    log.filledTo = (first == log.filledTo && end > first) ? end : -1;
    const size_t from = static_cast<size_t>(first) * log.width;
    const size_t to = static_cast<size_t>(end) * log.width;
    for (size_t i = from; i < to && log.filledTo != -1; ++i) { (*log.plane)[i] = (*log.alpha)[i]; }
}

void TakeCopy(void *context, int32_t first, int32_t end) {
    StreamLog &log = *static_cast<StreamLog *>(context);
    log.takenTo = (first == log.takenTo && end > first) ? end : -1;
    log.tookUnfilled = log.tookUnfilled || end > log.filledTo;
    const size_t from = static_cast<size_t>(first) * log.width;
    const size_t to = static_cast<size_t>(end) * log.width;
    for (size_t i = from; i < to && log.takenTo != -1; ++i) { log.taken[i] = (*log.plane)[i]; }
}

TEST(RowStreamTest, FilledAndTakenRowsGiveTheReferencePlaneInEveryVariant) {
    TestRandom random{0x5EED1234u};
    // Short and normal plans on both axes; heights past the banded path's
    // ring, with and without a partial last band; rows longer than the row
    // pass's window.
    const int32_t sizes[][2] = {{1, 1},    {9, 5},     {300, 7},    {6, 100},   {257, 131},
                                {64, 203}, {101, 300}, {1100, 141}, {1031, 122}};
    for (const int32_t r : {2, 17, 50}) {
        for (const auto &size : sizes) {
            const int32_t width = size[0], height = size[1];
            const size_t pixels = static_cast<size_t>(width) * height;
            const std::vector<uint8_t> alpha = RandomAlpha(random, width, height);
            const int32_t intensity = random.Below(600 * 65536 + 1);
            const std::vector<uint8_t> expected =
                ReferenceBlurAlphaFor(alpha, width, height, r << 16, intensity);
            for (const BlurVariant variant : AvailableVariants()) {
                const std::string where = std::string(BlurVariantName(variant)) + " r " +
                                          std::to_string(r) + " " + std::to_string(width) + "x" +
                                          std::to_string(height);
                std::vector<uint8_t> plane(pixels, kPoison);
                std::vector<uint16_t> wide(pixels, 0xBEEF);
                std::vector<unsigned char> scratch(
                    static_cast<size_t>(8) * (width > height ? width : height), 0xCD);
                StreamLog log = StartLog(alpha, plane, width);
                const BlurRowStream stream = {FillFromAlpha, TakeCopy, &log};
                const PlaneRect area = {0, 0, static_cast<int16_t>(height),
                                        static_cast<int16_t>(width)};
                const PlaneRef source = {plane.data(), width};
                const PlaneRef widePlane = {wide.data(), 2 * width};
                RunBlurPassesWith(variant, r << 16, intensity, source, widePlane, source, area,
                                  area, scratch.data(), &stream);

                ASSERT_EQ(log.filledTo, height) << where << ": rows filled out of order";
                ASSERT_EQ(log.takenTo, height) << where << ": rows taken out of order";
                EXPECT_FALSE(log.tookUnfilled) << where;
                ASSERT_EQ(plane, expected) << where;
                ASSERT_EQ(log.taken, expected) << where << ": a row changed after it was taken";
            }
        }
    }
}

TEST(RowStreamTest, StreamedEntryMatchesThePlainEntry) {
    TestRandom random{0xC0FFEEu};
    const int32_t width = 97, height = 211;
    const size_t pixels = static_cast<size_t>(width) * height;
    const std::vector<uint8_t> alpha = RandomAlpha(random, width, height);
    const PlaneRect area = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    std::vector<uint16_t> wide(pixels);
    std::vector<unsigned char> scratch(static_cast<size_t>(8) * height);

    std::vector<uint8_t> plain(alpha);
    EXPECT_EQ(BlurAlphaPlane(9 << 16, 250 << 16, &area, &area, plain.data(), width, wide.data(),
                             2 * width, scratch.data()),
              0);

    std::vector<uint8_t> streamed(pixels, kPoison);
    StreamLog log = StartLog(alpha, streamed, width);
    const BlurRowStream stream = {FillFromAlpha, TakeCopy, &log};
    EXPECT_EQ(BlurAlphaPlaneStreamed(9 << 16, 250 << 16, &area, &area, streamed.data(), width,
                                     wide.data(), 2 * width, scratch.data(), &stream),
              0);
    EXPECT_EQ(streamed, plain);
    EXPECT_EQ(log.taken, plain);
}

}  // namespace
