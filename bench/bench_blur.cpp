// innerglow_bench: the blur engine on a 3840 x 2160 matte against the
// memory floor and the peers a user would pick instead, all single-threaded
// and on the same plane, then a summary of the ratios measured in this run.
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

const std::vector<uint8_t> &Matte()
{
    static const std::vector<uint8_t> matte = RealisticAlpha(kWidth, kHeight);
    return matte;
}

// The glow stage's three blocks, gain 1.0. The blur works in place, so the
// matte is restored before every iteration, outside the timed region.
void BM_BlurAlphaPlane(benchmark::State &state)
{
    const int32_t r = static_cast<int32_t>(state.range(0));
    std::vector<uint8_t> plane(Matte());
    std::vector<uint16_t> wide(kPixels);
    std::vector<unsigned char> scratch(static_cast<size_t>(8) * kWidth);
    const PlaneRect area = {0, 0, kHeight, kWidth};
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(plane.data(), Matte().data(), kPixels);
        state.ResumeTiming();
        BlurAlphaPlane(r << 16, 0, &area, &area, plane.data(), kWidth, wide.data(), 2 * kWidth,
                       scratch.data());
        benchmark::DoNotOptimize(plane.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels);
}
BENCHMARK(BM_BlurAlphaPlane)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// The least traffic of the engine: one read and one write of the 6 bytes
// per pixel that pass between the planes, as one memcpy of 3 x W x H bytes.
void BM_MemoryFloor(benchmark::State &state)
{
    std::vector<uint8_t> from(3 * kPixels, 1);
    std::vector<uint8_t> to(3 * kPixels);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), from.size());
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kPixels);
}
BENCHMARK(BM_MemoryFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

#ifdef INNERGLOW_BENCH_OPENCV

cv::Mat MatteMat()
{
    return cv::Mat(kHeight, kWidth, CV_8UC1, const_cast<uint8_t *>(Matte().data()));
}

// The same tent as two boxes of width r, one after the other, zero border.
void BM_OpenCVBoxTwice(benchmark::State &state)
{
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
BENCHMARK(BM_OpenCVBoxTwice)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

// The tent as one separable kernel of 2r - 1 taps, weights (r - |k|) / r^2.
void BM_OpenCVSepTent(benchmark::State &state)
{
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
BENCHMARK(BM_OpenCVSepTent)->Arg(2)->Arg(10)->Arg(50)->Unit(benchmark::kMillisecond)->UseRealTime();

#endif

} // namespace

int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintSummary(reporter.Times());
    benchmark::Shutdown();
    return 0;
}
