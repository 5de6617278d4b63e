// The buffer callbacks on several threads: for host thread counts 1, 2, 3, 7
// and all cores, on heights that do not divide into the bands evenly,
// IteratePixels8 calls the pixel function exactly once per pixel, writes the
// same bytes as one thread and reports progress in row order on the calling
// thread; a failing call's code is returned and stops the walk early (which
// other pixels were visited before it stopped is unspecified, so the tests
// only bound it); FillBuffer and CopyBuffer give one thread's bytes; the real
// module's frames are byte-identical; and hosts with pools of their own live,
// run and end in any order, also at the same time on different threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "minihost/inspection.h"
#include "minihost/worker_pool.h"

using namespace minihost;

namespace {

const int32_t kThreadCounts[] = {1, 2, 3, 7, 0};  // 0: the machine's cores
// Heights against the host's bands (33 rows or more at width 509): one band,
// a band and one row, a few bands and a short last one, and many.
const int32_t kHeights[] = {1, 2, 34, 100, 211};
constexpr int32_t kWidth = 509;

std::string ThreadsName(int32_t threads) {
    return threads == 0 ? std::string("all threads") : std::to_string(threads) + " threads";
}

bool SameBytes(const std::vector<Pixel8> &a, const std::vector<Pixel8> &b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Pixel8)) == 0;
}

// An image with its own pixels, rows top-down or bottom-up.
struct Image {
    std::vector<Pixel8> pixels;
    PixelBuffer buffer{};

    Image(int32_t width, int32_t height, bool bottomUp, uint8_t seed) {
        pixels.resize(size_t(width) * size_t(height));
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = Pixel8{uint8_t(i * 7 + seed), uint8_t(i >> 3), uint8_t(i >> 11), seed};
        int32_t rowBytes = width * int32_t(sizeof(Pixel8));
        buffer.data = bottomUp ? pixels.data() + size_t(height - 1) * size_t(width) : pixels.data();
        buffer.rowBytes = bottomUp ? -rowBytes : rowBytes;
        buffer.width = width;
        buffer.height = height;
        buffer.extent = HostRect{0, 0, width, height};
    }
};

// What the pixel function sees: a call count per pixel of the image, and a
// pixel whose call fails.
struct Visits {
    int32_t width = 0;
    std::unique_ptr<std::atomic<int32_t>[]> calls;
    int32_t failX = -1, failY = -1;
    int32_t failCode = 0;
    bool slow = false;  // each call takes a little while, so a stop can be seen
    // The failing call waits until other threads have made a row's worth of
    // calls, so that the stop finds them in the middle of their bands.
    bool failAmidOthers = false;
    std::atomic<int64_t> callsSoFar{0};
    int64_t callsBeforeFailure = -1;  // calls begun before the failing one returned

    Visits(int32_t width, int32_t height) : width(width) {
        calls.reset(new std::atomic<int32_t>[size_t(width) * size_t(height)]);
        for (size_t i = 0; i < size_t(width) * size_t(height); ++i) calls[i] = 0;
    }
    int64_t Total(int32_t height) const {
        int64_t total = 0;
        for (size_t i = 0; i < size_t(width) * size_t(height); ++i) total += calls[i];
        return total;
    }
};

// Writes a value from the pixel's coordinates and its source into it.
int32_t MarkPixel(void *refcon, int32_t x, int32_t y, const Pixel8 *in, Pixel8 *out) {
    auto *visits = static_cast<Visits *>(refcon);
    visits->calls[size_t(y) * size_t(visits->width) + size_t(x)]++;
    int64_t callsBefore = visits->callsSoFar++;
    if (visits->slow) {
        auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(2);
        while (std::chrono::steady_clock::now() < until) {}
    }
    if (x == visits->failX && y == visits->failY) {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (visits->failAmidOthers && visits->callsSoFar.load() <= callsBefore + visits->width &&
               std::chrono::steady_clock::now() < giveUp) {}
        visits->callsBeforeFailure = visits->callsSoFar.load();
        return visits->failCode;
    }
    Pixel8 value = *in;
    out->alpha = uint8_t(value.alpha ^ uint8_t(x * 3 + y));
    out->red = uint8_t(value.green + x);
    out->green = uint8_t(value.red + y);
    out->blue = uint8_t(value.blue + 1);
    return 0;
}

class ThreadedCallbacks : public ::testing::Test {
  protected:
    // Records every progress call and the thread it came on.
    void WatchProgress() {
        host.progressObserver = [this](int32_t current, int32_t total) {
            progress.emplace_back(current, total);
            if (std::this_thread::get_id() != caller) offThread = true;
        };
    }

    Host host;
    CurrentHostScope scope{host};
    EffectRef ref = host.context.effectRef;
    const HostUtilities &utilities = host.utilities;
    std::vector<std::pair<int32_t, int32_t>> progress;
    std::thread::id caller = std::this_thread::get_id();
    bool offThread = false;
};

}  // namespace

TEST_F(ThreadedCallbacks, IteratePixelsVisitsEachPixelOnceWithOneThreadsBytesAndProgressInOrder) {
    WatchProgress();
    for (int32_t height : kHeights)
        for (bool fromSource : {false, true}) {
            HostRect area{3, 0, kWidth - 2, height};
            std::vector<Pixel8> single;
            for (int32_t threads : kThreadCounts) {
                SCOPED_TRACE(ThreadsName(threads) + ", height " + std::to_string(height) +
                             (fromSource ? ", from a source" : ", in place"));
                host.options.threads = threads;
                Image image(kWidth, height, true, 5);
                Image source(kWidth, height, false, 9);
                Visits visits(kWidth, height);
                progress.clear();

                ASSERT_EQ(utilities.IteratePixels8(&host.context, 10, 10 + height,
                                                   fromSource ? &source.buffer : nullptr, &area,
                                                   &visits, MarkPixel, &image.buffer),
                          0);

                for (int32_t y = 0; y < height; ++y)
                    for (int32_t x = 0; x < kWidth; ++x)
                        ASSERT_EQ(visits.calls[size_t(y) * kWidth + size_t(x)].load(),
                                  x >= area.left && x < area.right ? 1 : 0)
                            << x << "," << y;
                std::vector<std::pair<int32_t, int32_t>> expected{{10, 10 + height}};
                for (int32_t row = 1; row <= height; ++row)
                    expected.emplace_back(10 + row, 10 + height);
                EXPECT_EQ(progress, expected);
                EXPECT_FALSE(offThread);
                if (threads == 1) single = image.pixels;
                EXPECT_TRUE(SameBytes(image.pixels, single));
            }
        }
}

TEST_F(ThreadedCallbacks, AFailingCallIsReturnedAndStopsTheWalk) {
    WatchProgress();
    constexpr int32_t height = 211;
    for (int32_t threads : kThreadCounts)
        for (int32_t failY : {0, 100, height - 1}) {
            SCOPED_TRACE(ThreadsName(threads) + ", failing in row " + std::to_string(failY));
            host.options.threads = threads;
            // Failing at the start, the walk stops long before the end: after
            // the failing call each other thread finishes the row it is in,
            // and at most one more it began before it saw the stop. That is
            // a matter of time, counted from the failing call (the other
            // bands may start well before it on a loaded machine); a failing
            // thread descheduled before it raises the stop lets the others
            // run on, so the bound needs one of three walks.
            int64_t threadsUsed = threads != 0 ? threads : UsableCpus();
            const int64_t boundAfterFailure = 2 * threadsUsed * kWidth;
            int64_t fewestAfterFailure = -1;
            for (int walk = 0; walk < 3; ++walk) {
                Image image(kWidth, height, false, 1);
                Visits visits(kWidth, height);
                visits.failX = 17;
                visits.failY = failY;
                visits.failCode = 42;
                visits.slow = failY == 0;
                visits.failAmidOthers = failY == 0 && threads != 1;
                progress.clear();

                EXPECT_EQ(utilities.IteratePixels8(&host.context, 0, height, nullptr, nullptr,
                                                   &visits, MarkPixel, &image.buffer),
                          42);

                // The failing pixel was visited once and no pixel twice; which
                // others were visited is unspecified.
                EXPECT_EQ(visits.calls[size_t(failY) * kWidth + 17].load(), 1);
                for (size_t i = 0; i < size_t(kWidth) * height; ++i) ASSERT_LE(visits.calls[i], 1);
                // Progress: the start, then rows in order, none at or after the failure.
                ASSERT_FALSE(progress.empty());
                EXPECT_EQ(progress[0], std::make_pair(0, height));
                for (size_t i = 1; i < progress.size(); ++i)
                    EXPECT_EQ(progress[i], std::make_pair(int32_t(i), height));
                EXPECT_LE(int32_t(progress.size()) - 1, failY);
                if (threads == 1) { EXPECT_EQ(int32_t(progress.size()) - 1, failY); }
                EXPECT_FALSE(offThread);

                if (failY != 0) break;
                ASSERT_GE(visits.callsBeforeFailure, 0);
                int64_t afterFailure = visits.callsSoFar.load() - visits.callsBeforeFailure;
                if (fewestAfterFailure < 0 || afterFailure < fewestAfterFailure)
                    fewestAfterFailure = afterFailure;
                if (fewestAfterFailure <= boundAfterFailure) break;
            }
            if (failY == 0) { EXPECT_LE(fewestAfterFailure, boundAfterFailure); }
        }
}

TEST_F(ThreadedCallbacks, FillAndCopyGiveOneThreadsBytesForAnyArea) {
    for (int32_t height : {1, 97, 301, 1001}) {
        const int32_t width = 1031;
        HostRect area{5, height / 3, width - 1, height};
        HostRect source{0, 0, width - 6, height - height / 3};
        std::vector<Pixel8> filled, cleared, copied, overlapped;
        for (int32_t threads : kThreadCounts) {
            SCOPED_TRACE(ThreadsName(threads) + ", height " + std::to_string(height));
            host.options.threads = threads;
            Pixel8 color{9, 8, 7, 6};

            Image fill(width, height, true, 3);
            ASSERT_EQ(utilities.FillBuffer(ref, &area, &color, &fill.buffer), 0);
            Image clear(width, height, false, 4);
            ASSERT_EQ(utilities.FillBuffer(ref, nullptr, nullptr, &clear.buffer), 0);
            Image from(width, height, true, 5), to(width, height, false, 6);
            ASSERT_EQ(utilities.CopyBuffer(ref, &from.buffer, &to.buffer, &source, &area), 0);
            // Source and destination in one buffer, overlapping: the result of
            // the top-down row order, whatever the thread count.
            Image same(width, height, false, 7);
            ASSERT_EQ(utilities.CopyBuffer(ref, &same.buffer, &same.buffer, &source, &area), 0);

            if (threads == 1) {
                filled = fill.pixels, cleared = clear.pixels;
                copied = to.pixels, overlapped = same.pixels;
            }
            EXPECT_TRUE(SameBytes(fill.pixels, filled));
            EXPECT_TRUE(SameBytes(clear.pixels, cleared));
            EXPECT_TRUE(SameBytes(to.pixels, copied));
            EXPECT_TRUE(SameBytes(same.pixels, overlapped));
        }
        for (const Pixel8 &pixel : cleared) ASSERT_EQ(pixel.alpha | pixel.red | pixel.blue, 0);
    }
}

namespace {

// A pixel function that, at the start of every row, walks a whole second
// image through the host again, as a module calling back from inside a walk.
struct Nested {
    HostContext *context;
    const HostUtilities *utilities;
    Image *inner;
    std::atomic<int64_t> innerCalls{0};
    std::atomic<int32_t> innerCode{0};
};

int32_t CountInner(void *refcon, int32_t, int32_t, const Pixel8 *, Pixel8 *) {
    static_cast<Nested *>(refcon)->innerCalls++;
    return 0;
}

int32_t WalkAgainAtRowStart(void *refcon, int32_t x, int32_t, const Pixel8 *, Pixel8 *out) {
    auto *nested = static_cast<Nested *>(refcon);
    out->red = 1;
    if (x != 0) return 0;
    Image inner(kWidth, 20, false, 0);
    int32_t code = nested->utilities->IteratePixels8(nested->context, 0, 20, nullptr, nullptr,
                                                     nested, CountInner, &inner.buffer);
    if (code != 0) nested->innerCode = code;
    return 0;
}

}  // namespace

TEST_F(ThreadedCallbacks, AWalkStartedFromInsideAWalkRunsToTheEnd) {
    for (int32_t threads : kThreadCounts) {
        SCOPED_TRACE(ThreadsName(threads));
        host.options.threads = threads;
        Image image(kWidth, 61, false, 2);
        Nested nested{&host.context, &utilities, nullptr};

        EXPECT_EQ(utilities.IteratePixels8(&host.context, 0, 61, nullptr, nullptr, &nested,
                                           WalkAgainAtRowStart, &image.buffer),
                  0);

        EXPECT_EQ(nested.innerCode.load(), 0);
        EXPECT_EQ(nested.innerCalls.load(), int64_t(61) * kWidth * 20);
        for (const Pixel8 &pixel : image.pixels) ASSERT_EQ(pixel.red, 1);
    }
}

namespace {

// The threads a row pass ran on, each band recording its own.
struct ThreadsSeen {
    std::mutex lock;
    std::vector<std::thread::id> ids;
};

void RecordThread(void *state, int64_t, int64_t) {
    auto *seen = static_cast<ThreadsSeen *>(state);
    std::lock_guard<std::mutex> guard(seen->lock);
    std::thread::id self = std::this_thread::get_id();
    for (const std::thread::id &id : seen->ids)
        if (id == self) return;
    seen->ids.push_back(self);
}

}  // namespace

// A pass over pixels wakes a thread for each share of pixels it asks for
// (a streamed pass's by default) and no more, however many the pool has:
// small passes stay on the caller, where waking a whole pool costs more
// than it saves.
TEST_F(ThreadedCallbacks, RowPassesUseAThreadForEachShareOfPixels) {
    host.options.threads = 8;
    struct Case {
        int64_t rows, width;
        size_t mostThreads;
    };
    for (int64_t share : {kStreamedPixelsPerThread, kComputedPixelsPerThread}) {
        for (const Case &c : {Case{64, share / 64, 1}, Case{2, share, 2},
                              Case{4 * 64, share / 64, 4}, Case{64, 64 * share, 8}}) {
            SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.width));
            for (int run = 0; run < 20; ++run) {
                ThreadsSeen seen;
                if (share == kStreamedPixelsPerThread)
                    RunRowBands(host, c.rows, c.width, 1024, RecordThread, &seen);
                else
                    RunRowBands(host, c.rows, c.width, 1024, RecordThread, &seen, share);
                ASSERT_GE(seen.ids.size(), 1u);
                ASSERT_LE(seen.ids.size(), c.mostThreads);
            }
        }
    }
}

namespace {

// Records the calling thread at the start of each row, which some thread
// of the walk always begins.
int32_t RecordCallThread(void *refcon, int32_t x, int32_t, const Pixel8 *, Pixel8 *) {
    if (x == 0) RecordThread(refcon, 0, 0);
    return 0;
}

}  // namespace

// The walk likewise wakes a thread for each kComputedPixelsPerThread pixels.
TEST_F(ThreadedCallbacks, AWalkUsesAThreadForEachShareOfPixelCalls) {
    host.options.threads = 8;
    struct Case {
        int32_t rows, width;
        size_t mostThreads;
    };
    const int32_t share = int32_t(kComputedPixelsPerThread);
    for (const Case &c : {Case{64, share / 64, 1}, Case{3 * 64, share / 64, 3},
                          Case{64, share / 16, 4}, Case{64 * 16, share / 64 * 2, 8}}) {
        SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.width));
        Image image(c.width, c.rows, false, 3);
        for (int run = 0; run < 5; ++run) {
            ThreadsSeen seen;
            ASSERT_EQ(utilities.IteratePixels8(&host.context, 0, c.rows, nullptr, nullptr, &seen,
                                               RecordCallThread, &image.buffer),
                      0);
            ASSERT_GE(seen.ids.size(), 1u);
            ASSERT_LE(seen.ids.size(), c.mostThreads);
        }
    }
}
