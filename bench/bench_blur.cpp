// innerglow_bench: the blur engine on a 3840 x 2160 matte against the
// memory floor and the peers a user would pick instead, all single-threaded
// and on the same plane, then a summary of the ratios measured in this run.
#include "bench/bench_options.h"
#include "bench/bench_summary.h"
#include "bench/realistic_alpha.h"
#include "blur/blur_engine.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#ifdef INNERGLOW_BENCH_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#endif

namespace {

constexpr int32_t kWidth = 3840;
constexpr int32_t kHeight = 2160;
constexpr size_t kPixels = static_cast<size_t>(kWidth) * kHeight;

const std::vector<uint8_t> &Matte() {
    static const std::vector<uint8_t> matte = RealisticAlpha(kWidth, kHeight);
    return matte;
}

// The glow stage's three blocks, gain 1.0. The blur works in place, so the
// matte is restored before every iteration, outside the timed region.
void BlurPlaneLoop(benchmark::State &state, const std::vector<uint8_t> &matte, int32_t width,
                   int32_t height, int32_t r) {
    const size_t pixels = static_cast<size_t>(width) * height;
    std::vector<uint8_t> plane(matte);
    std::vector<uint16_t> wide(pixels);
    std::vector<unsigned char> scratch(static_cast<size_t>(8) * (width > height ? width : height));
    const PlaneRect area = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(plane.data(), matte.data(), pixels);
        state.ResumeTiming();
        BlurAlphaPlane(r << 16, 0, &area, &area, plane.data(), width, wide.data(), 2 * width,
                       scratch.data());
        benchmark::DoNotOptimize(plane.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * pixels);
}

void BM_BlurAlphaPlane(benchmark::State &state) {
    BlurPlaneLoop(state, Matte(), kWidth, kHeight, static_cast<int32_t>(state.range(0)));
}
BENCHMARK(BM_BlurAlphaPlane)
    ->Arg(2)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions);

// The same at 1920 x 1080, for the render benchmark's frame of that size.
void BlurAlphaPlaneHd(benchmark::State &state) {
    static const std::vector<uint8_t> matte = RealisticAlpha(1920, 1080);
    BlurPlaneLoop(state, matte, 1920, 1080, 50);
}
const bool kHdRegistered =
    (benchmark::RegisterBenchmark("BM_BlurAlphaPlane/50/1920x1080", BlurAlphaPlaneHd)
         ->Unit(benchmark::kMillisecond)
         ->UseRealTime()
         ->Repetitions(kRepetitions),
     true);

// The least traffic of the engine: one read and one write of the 6 bytes
// per pixel that pass between the planes, as one memcpy of 3 x W x H bytes.
void BM_MemoryFloor(benchmark::State &state) {
    std::vector<uint8_t> from(3 * kPixels, 1);
    std::vector<uint8_t> to(3 * kPixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels);
}
BENCHMARK(BM_MemoryFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(kRepetitions);

#ifdef INNERGLOW_BENCH_OPENCV

cv::Mat MatteMat() {
    return cv::Mat(kHeight, kWidth, CV_8UC1, const_cast<uint8_t *>(Matte().data()));
}

// The same tent as two boxes of width r, one after the other, zero border.
void BM_OpenCVBoxTwice(benchmark::State &state) {
    cv::setNumThreads(1);
    const int32_t r = static_cast<int32_t>(state.range(0));
    const cv::Mat source = MatteMat();
    cv::Mat once(kHeight, kWidth, CV_8UC1), twice(kHeight, kWidth, CV_8UC1);
    for (auto _ : state) {
        cv::blur(source, once, cv::Size(r, r), cv::Point(-1, -1), cv::BORDER_CONSTANT);
        cv::blur(once, twice, cv::Size(r, r), cv::Point(-1, -1), cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(twice.data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels);
}
BENCHMARK(BM_OpenCVBoxTwice)
    ->Arg(2)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions);

// The tent as one separable kernel of 2r - 1 taps, weights (r - |k|) / r^2.
void BM_OpenCVSepTent(benchmark::State &state) {
    cv::setNumThreads(1);
    const int32_t r = static_cast<int32_t>(state.range(0));
    cv::Mat kernel(1, 2 * r - 1, CV_32F);
    for (int32_t k = -(r - 1); k <= r - 1; ++k) {
        kernel.at<float>(0, k + r - 1) = static_cast<float>(r - (k < 0 ? -k : k)) / (r * r);
    }
    const cv::Mat source = MatteMat();
    cv::Mat blurred(kHeight, kWidth, CV_8UC1);
    for (auto _ : state) {
        cv::sepFilter2D(source, blurred, CV_8U, kernel, kernel, cv::Point(-1, -1), 0,
                        cv::BORDER_CONSTANT);
        benchmark::DoNotOptimize(blurred.data);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels);
}
BENCHMARK(BM_OpenCVSepTent)
    ->Arg(2)
    ->Arg(10)
    ->Arg(50)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(kRepetitions);

#endif

}  // namespace

int main(int argc, char **argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) { return 1; }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter.Times());
    benchmark::Shutdown();
    return 0;
}
