// Whole frames of the real module through hosts on several threads: for host
// thread counts 1, 2, 3, 7 and all cores, on sizes whose heights do not
// divide into the bands evenly, every frame is byte-identical to one thread's
// and its progress reports are the same, in order. Hosts own their pools:
// made, changed and destroyed in any order, and run at the same time on
// threads of their own, each still gives one thread's frames.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "minihost/inspection.h"

using namespace minihost;

namespace {

const int32_t kThreadCounts[] = {1, 2, 3, 7, 0};  // 0: the machine's cores
constexpr int32_t ParamBlur = 2, ParamIntensity = 3, ParamGlowType = 4;
constexpr int32_t GlowCenter = 1, GlowEdge = 2, Fixed = 65536;

struct Settings {
    int32_t blur;
    int32_t intensity;
    int32_t glowType;
};

const Settings kSettings[] = {
    {7 * Fixed, 80 * Fixed, GlowEdge}, {0, 0, GlowCenter}, {50 * Fixed, 300 * Fixed, GlowEdge}};

struct Size {
    int32_t width, height;
};

// Output heights 1 + 2 Blur more: none divides evenly into bands.
const Size kSizes[] = {{300, 97}, {257, 173}, {64, 1}, {1200, 409}};

std::vector<Pixel8> SoftLayer(const Size &size) {
    std::vector<Pixel8> pixels;
    for (int32_t y = 0; y < size.height; ++y)
        for (int32_t x = 0; x < size.width; ++x) {
            int32_t inside = (x * 5 + y * 3) % 97 < 60 ? 255 : (x * y) & 255;
            pixels.push_back(Pixel8{uint8_t(inside), uint8_t(x), uint8_t(y), 33});
        }
    return pixels;
}

bool Open(Host &host, const Settings &settings) {
    std::string error;
    return LoadModule(host, INNERGLOW_MODULE_PATH, &error) && SetupEffect(host) == 0 &&
           SetSliderValue(host, ParamBlur, settings.blur) &&
           SetSliderValue(host, ParamIntensity, settings.intensity) &&
           SetPopupValue(host, ParamGlowType, settings.glowType);
}

// The frame's bytes, and its progress reports.
struct Frame {
    int32_t code = -1;
    std::vector<Pixel8> pixels;
    std::vector<std::pair<int32_t, int32_t>> progress;
};

Frame Render(Host &host, const std::vector<Pixel8> &layer, const Size &size) {
    Frame frame;
    host.progressObserver = [&frame](int32_t current, int32_t total) {
        frame.progress.emplace_back(current, total);
    };
    FrameRequest request;
    request.layer = layer.data();
    request.width = size.width;
    request.height = size.height;
    FrameResult result;
    frame.code = RenderFrame(host, request, &result);
    frame.pixels = std::move(result.pixels);
    host.progressObserver = nullptr;
    return frame;
}

bool SameBytes(const std::vector<Pixel8> &a, const std::vector<Pixel8> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Pixel8)) == 0;
}

// One thread's frame of the first settings, the reference of the lifetime tests.
Frame SingleThreadFrame(const std::vector<Pixel8> &layer, const Size &size) {
    Host host;
    host.options.threads = 1;
    EXPECT_TRUE(Open(host, kSettings[0]));
    return Render(host, layer, size);
}

}  // namespace

TEST(ThreadedFrames, EveryThreadCountGivesOneThreadsBytesAndProgress) {
    for (const Settings &settings : kSettings) {
        Host host;
        ASSERT_TRUE(Open(host, settings));
        for (const Size &size : kSizes) {
            std::vector<Pixel8> layer = SoftLayer(size);
            host.options.threads = 1;
            Frame single = Render(host, layer, size);
            ASSERT_EQ(single.code, 0);
            ASSERT_GT(single.progress.size(), 1u);
            for (int32_t threads : kThreadCounts) {
                SCOPED_TRACE("blur " + std::to_string(settings.blur / Fixed) + ", " +
                             std::to_string(size.width) + " x " + std::to_string(size.height) +
                             ", threads " + std::to_string(threads));
                host.options.threads = threads;
                Frame frame = Render(host, layer, size);
                ASSERT_EQ(frame.code, 0);
                EXPECT_TRUE(SameBytes(frame.pixels, single.pixels));
                EXPECT_EQ(frame.progress, single.progress);
            }
        }
        RunCommand(host, CommandGlobalSetdown);
        UnloadModule(host);
        EXPECT_TRUE(host.record.problems.empty());
    }
}

TEST(ThreadedFrames, HostsMadeAndDestroyedInAnyOrderKeepTheirOwnPools) {
    const Size size{1200, 409};
    std::vector<Pixel8> layer = SoftLayer(size);
    Frame reference = SingleThreadFrame(layer, size);
    ASSERT_EQ(reference.code, 0);

    auto a = std::make_unique<Host>(), b = std::make_unique<Host>(), c = std::make_unique<Host>();
    a->options.threads = 3;
    b->options.threads = 0;
    c->options.threads = 2;
    for (Host *host : {a.get(), b.get(), c.get()}) ASSERT_TRUE(Open(*host, kSettings[0]));
    EXPECT_TRUE(SameBytes(Render(*b, layer, size).pixels, reference.pixels));
    EXPECT_TRUE(SameBytes(Render(*a, layer, size).pixels, reference.pixels));
    b.reset();  // the first made ends after one made later
    auto d = std::make_unique<Host>();
    d->options.threads = 7;
    ASSERT_TRUE(Open(*d, kSettings[0]));
    EXPECT_TRUE(SameBytes(Render(*c, layer, size).pixels, reference.pixels));
    a.reset();
    EXPECT_TRUE(SameBytes(Render(*d, layer, size).pixels, reference.pixels));
    // A thread count changed between frames restarts the pool.
    for (int32_t threads : {1, 7, 2, 0, 3}) {
        d->options.threads = threads;
        EXPECT_TRUE(SameBytes(Render(*d, layer, size).pixels, reference.pixels)) << threads;
    }
    d.reset();
    EXPECT_TRUE(SameBytes(Render(*c, layer, size).pixels, reference.pixels));
}

TEST(ThreadedFrames, HostsOnThreadsOfTheirOwnRunAtTheSameTime) {
    const Size size{300, 97};
    std::vector<Pixel8> layer = SoftLayer(size);
    Frame reference = SingleThreadFrame(layer, size);
    ASSERT_EQ(reference.code, 0);

    constexpr int kHosts = 4, kFrames = 6;
    std::vector<int> sameFrames(kHosts, 0);
    std::vector<std::thread> runners;
    for (int index = 0; index < kHosts; ++index)
        runners.emplace_back([&, index] {
            Host host;
            host.options.threads = 1 + index * 2;  // 1, 3, 5, 7
            if (!Open(host, kSettings[0])) return;
            for (int frame = 0; frame < kFrames; ++frame)
                sameFrames[index] += SameBytes(Render(host, layer, size).pixels, reference.pixels);
        });
    for (std::thread &runner : runners) runner.join();

    for (int index = 0; index < kHosts; ++index) EXPECT_EQ(sameFrames[index], kFrames) << index;
}
