// What a long-running host (the frei0r filter) asks of our host beyond a
// test's: the frame's own memory as the layer, the output left where Render
// wrote it, and the blocks of disposed handles kept for the next frame. Each
// must give exactly the frame the plain copying host gives.
#include <gtest/gtest.h>

#include <iterator>
#include <vector>

#include "tests/host/loaded_module.h"

namespace {

using namespace minihost;

// Pixels as bytes, so whole frames compare with ==.
std::vector<uint8_t> Bytes(const std::vector<Pixel8> &pixels) {
    const uint8_t *first = reinterpret_cast<const uint8_t *>(pixels.data());
    return std::vector<uint8_t>(first, first + pixels.size() * sizeof(Pixel8));
}

// Alpha is 255 in a middle block and x * 7 elsewhere; at width 37 that reaches at most 36 * 7 =
// 252, so the block stays distinct. The same sizes give the same pixels, which lets a test build
// the layer again for comparison.
std::vector<Pixel8> Layer(int32_t width, int32_t height) {
    std::vector<Pixel8> pixels(size_t(width) * height);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            bool inside =
                x > width / 4 && x < 3 * width / 4 && y > height / 4 && y < 3 * height / 4;
            pixels[size_t(y) * width + x] =
                Pixel8{uint8_t(inside ? 255 : x * 7), uint8_t(x), uint8_t(y), uint8_t(x ^ y)};
        }
    return pixels;
}

class LongRunningHostTest : public LoadedModule {
  protected:
    void SetUp() override {
        LoadedModule::SetUp();
        ASSERT_EQ(SetupEffect(host), 0) << Problems();
        // Values in 16.16 fixed point: 7 for parameter 2 and 120 for parameter 3.
        ASSERT_TRUE(SetSliderValue(host, 2, 7 << 16));
        ASSERT_TRUE(SetSliderValue(host, 3, 120 << 16));
    }
    // The request keeps a pointer to the caller's pixels, so the vector must outlive it.
    FrameRequest Request(const std::vector<Pixel8> &layer) {
        FrameRequest request;
        request.layer = layer.data();
        request.width = kWidth;
        request.height = kHeight;
        return request;
    }
    // The output as packed pixels, wherever the result describes it.
    static std::vector<Pixel8> Pixels(const FrameResult &result) {
        // A null data pointer means the output was copied into pixels. Otherwise the rows are
        // gathered by rowBytes, which leaves out padding and follows either row order.
        if (result.hostOutput.data == nullptr) return result.pixels;
        std::vector<Pixel8> pixels;
        for (int32_t y = 0; y < result.hostOutput.height; ++y) {
            const Pixel8 *row = reinterpret_cast<const Pixel8 *>(
                reinterpret_cast<const uint8_t *>(result.hostOutput.data) +
                int64_t(y) * result.hostOutput.rowBytes);
            pixels.insert(pixels.end(), row, row + result.hostOutput.width);
        }
        return pixels;
    }
    static constexpr int32_t kWidth = 37, kHeight = 23;
};

TEST_F(LongRunningHostTest, LayerInPlaceAndOutputKeptGiveTheCopiedFrame) {
    std::vector<Pixel8> layer = Layer(kWidth, kHeight);
    FrameResult copied;
    ASSERT_EQ(RenderFrame(host, Request(layer), &copied), 0) << copied.error << Problems();
    EXPECT_NE(host.params[0].u.layer.data, layer.data());

    FrameRequest request = Request(layer);
    request.layerInPlace = true;
    request.keepOutputInHost = true;
    FrameResult kept;
    ASSERT_EQ(RenderFrame(host, request, &kept), 0) << kept.error << Problems();
    EXPECT_EQ(host.params[0].u.layer.data, layer.data());
    EXPECT_TRUE(kept.pixels.empty());
    ASSERT_NE(kept.hostOutput.data, nullptr);
    // The kept output lies in storage owned by the host, so it has to be read before the host's
    // next frame.
    EXPECT_EQ(reinterpret_cast<uint8_t *>(kept.hostOutput.data), host.outputStorage.data());
    EXPECT_EQ(kept.hostOutput.width, copied.width);
    EXPECT_EQ(kept.hostOutput.height, copied.height);
    EXPECT_EQ(Bytes(Pixels(kept)), Bytes(copied.pixels));
    // With the layer in place the module works on the caller's memory, so a stray write would
    // change it. A freshly built layer is the comparison.
    EXPECT_EQ(Bytes(layer), Bytes(Layer(kWidth, kHeight))) << "the module wrote into the layer";
    EXPECT_TRUE(host.record.problems.empty()) << Problems();
}

TEST_F(LongRunningHostTest, LayersThatAreNotPackedAreStillCopied) {
    std::vector<Pixel8> layer = Layer(kWidth, kHeight);
    FrameResult copied;
    ASSERT_EQ(RenderFrame(host, Request(layer), &copied), 0) << copied.error;
    // The caller's pixels are packed top-down, so a bottom-up layer or one with 12 padding bytes
    // per row has to be built in host memory. layerInPlace then has no effect, and the frame must
    // not change.
    for (RowLayout layout : {RowLayout{true, 0}, RowLayout{false, 12}}) {
        FrameRequest request = Request(layer);
        request.layerInPlace = true;
        request.layerLayout = layout;
        FrameResult result;
        ASSERT_EQ(RenderFrame(host, request, &result), 0) << result.error;
        EXPECT_NE(host.params[0].u.layer.data, layer.data());
        EXPECT_EQ(Bytes(result.pixels), Bytes(copied.pixels));
    }
}

TEST_F(LongRunningHostTest, ReusedHandleBlocksGiveTheSameFrames) {
    std::vector<Pixel8> layer = Layer(kWidth, kHeight);
    FrameResult first;
    ASSERT_EQ(RenderFrame(host, Request(layer), &first), 0) << first.error;
    EXPECT_TRUE(host.spareBlocks.empty());

    host.options.reuseHandleBlocks = true;
    // The first frame fills the spare list and the later ones draw on it. Blocks that were not
    // taken again would raise the count from 3 to 6 and 9. Reused blocks may hold old bytes, so
    // equal frames also show that the output does not depend on them.
    for (int frame = 0; frame < 3; ++frame) {
        FrameResult again;
        ASSERT_EQ(RenderFrame(host, Request(layer), &again), 0) << again.error << Problems();
        EXPECT_EQ(Bytes(again.pixels), Bytes(first.pixels)) << "frame " << frame;
        // The glow stage's three blocks, given back and taken again.
        EXPECT_EQ(host.spareBlocks.size(), 3u) << "frame " << frame;
    }
    EXPECT_EQ(LiveHandleCount(host), 1);  // GlobalData
    EXPECT_TRUE(host.record.problems.empty()) << Problems();
    // GlobalSetdown comes first so that the module can dispose of GlobalData; UnloadModule reports
    // handles still live and releases the spare blocks.
    RunCommand(host, CommandGlobalSetdown);
    UnloadModule(host);
    EXPECT_TRUE(host.spareBlocks.empty());
}

// Frames of one size with blurs a few pixels apart, as filters with other
// settings sharing one host give it: their blocks differ a little in size,
// and the host reuses the blocks it keeps rather than keeping more.
TEST_F(LongRunningHostTest, BlocksOfFramesALittleDifferentAreReused) {
    const int32_t width = 400, height = 300;
    std::vector<Pixel8> layer = Layer(width, height);
    FrameRequest request = Request(layer);
    request.width = width;
    request.height = height;
    const int32_t blurs[] = {14, 10, 12, 11, 13, 10, 14};
    std::vector<std::vector<uint8_t>> plain;
    for (int32_t blur : blurs) {
        ASSERT_TRUE(SetSliderValue(host, 2, blur << 16));
        FrameResult result;
        ASSERT_EQ(RenderFrame(host, request, &result), 0) << result.error;
        plain.push_back(Bytes(result.pixels));
    }
    host.options.reuseHandleBlocks = true;
    for (int round = 0; round < 2; ++round)
        for (size_t i = 0; i < std::size(blurs); ++i) {
            ASSERT_TRUE(SetSliderValue(host, 2, blurs[i] << 16));
            FrameResult result;
            ASSERT_EQ(RenderFrame(host, request, &result), 0) << result.error << Problems();
            EXPECT_EQ(Bytes(result.pixels), plain[i]) << "blur " << blurs[i];
            EXPECT_EQ(host.spareBlocks.size(), 3u) << "blur " << blurs[i];
        }
    EXPECT_TRUE(host.record.problems.empty()) << Problems();
}

}  // namespace
