// The composite alone: one 1920 x 1080 frame's rows mixed by
// CompositeLayerRow, the loop the processor runs, in each blend mode, so
// that every mode's figure compares with screen's in the same run; and the
// baseline instruction set's loops, which a processor without AVX2 runs. The
// layer's colour and alpha vary, the matte is one glow colour under a soft
// alpha, as the module leaves it.
#include "bench/bench_options.h"
#include "bench/realistic_alpha.h"
#include "composite/blend_targets.h"
#include "composite/composite.h"
#include "composite/simd/composite_mix.h"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

struct CompositeFrame {
    std::vector<Pixel8> layer, matte;
};

const CompositeFrame &Frame() {
    static const CompositeFrame frame = [] {
        CompositeFrame f;
        const std::vector<uint8_t> alpha = RealisticAlpha(kWidth, kHeight);
        f.layer.resize(alpha.size());
        f.matte.resize(alpha.size());
        for (size_t i = 0; i < alpha.size(); ++i) {
            f.layer[i] = Pixel8{alpha[i], uint8_t(i * 7), uint8_t(i >> 5), 200};
            f.matte[i] = Pixel8{uint8_t(255 - alpha[i]), 250, 250, 190};
        }
        return f;
    }();
    return frame;
}

void BM_Composite(benchmark::State &state) {
    const CompositeFrame &frame = Frame();
    std::vector<uint8_t> out(size_t(kWidth) * 4);
    std::vector<Pixel8> matteStorage = frame.matte;
    PixelBuffer matte{matteStorage.data(), kWidth * 4, kWidth, kHeight,
                      HostRect{0, 0, kWidth, kHeight}};
    CompositeSettings settings{75, BlendMode(state.range(0))};
    state.SetLabel(kBlendModeNames[settings.mode].word);
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y) {
            CompositeLayerRow(matte, 0, y, settings, &frame.layer[size_t(y) * kWidth], kWidth,
                              out.data());
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_Composite)
    ->DenseRange(0, BlendModeCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions);

void BM_CompositeBaseline(benchmark::State &state) {
    const CompositeFrame &frame = Frame();
    std::vector<uint8_t> out(size_t(kWidth) * 4);
    const BlendMode mode = BlendMode(state.range(0));
    const uint32_t *targets = BlendTargetTable(mode);
    state.SetLabel(kBlendModeNames[mode].word);
    for (auto _ : state) {
        for (int32_t y = 0; y < kHeight; ++y) {
            const size_t row = size_t(y) * kWidth;
            kBaselineCompositeMix.modes[mode](reinterpret_cast<const uint8_t *>(&frame.layer[row]),
                                              reinterpret_cast<const uint8_t *>(&frame.matte[row]),
                                              kWidth, 75, targets, out.data());
            benchmark::DoNotOptimize(out.data());
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kWidth) * kHeight);
}
BENCHMARK(BM_CompositeBaseline)
    ->DenseRange(0, BlendModeCount - 1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions);

}  // namespace
