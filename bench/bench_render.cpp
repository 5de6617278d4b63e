// The whole Render command through our host, with and without the glow, so
// that their difference shows what the glow stage adds to a frame: Blur 50,
// Intensity 100, Edge against Blur 0 on outputs of the same size. The host
// is set up once; each iteration is one Render call and nothing else.
// BM_Render and BM_RenderNoBlur run the host's callbacks on one thread, so
// their figures compare over time; BM_RenderParallel is BM_Render with the
// host's callbacks on all cores (the module itself runs on one thread).
#include "bench/bench_options.h"
#include "bench/realistic_alpha.h"
#include "minihost/inspection.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace {

// Slots as the module declares them.
constexpr int32_t kSlotBlur = 2;
constexpr int32_t kSlotIntensity = 3;
constexpr int32_t kSlotGlowType = 4;
constexpr int32_t kGlowEdge = 2;

// A layer whose alpha is the soft matte and whose colour varies, sized so
// that FrameSetup's output is width x height for the given Blur.
std::vector<Pixel8> LayerFor(int32_t width, int32_t height) {
    const std::vector<uint8_t> alpha = RealisticAlpha(width, height);
    std::vector<Pixel8> layer(alpha.size());
    for (size_t i = 0; i < layer.size(); ++i) {
        layer[i].alpha = alpha[i];
        layer[i].red = static_cast<uint8_t>(i * 7);
        layer[i].green = static_cast<uint8_t>(i >> 5);
        layer[i].blue = 200;
    }
    return layer;
}

// A host with the module loaded, the parameters set, the layer placed by
// FrameSetup and an output buffer of the size it reported.
struct RenderSetup {
    minihost::Host host;
    std::vector<Pixel8> layer;
    std::vector<Pixel8> output;
    std::string error;
};

// Host threads: 1, or 0 for the machine's cores.
bool Prepare(RenderSetup &setup, int32_t outputWidth, int32_t outputHeight, int32_t blur,
             int32_t threads) {
    minihost::Host &host = setup.host;
    host.options.poisonNewMemory = false;  // a host hands out memory as it comes
    host.options.threads = threads;
    if (!minihost::LoadModule(host, INNERGLOW_MODULE_PATH, &setup.error)) { return false; }
    if (minihost::SetupEffect(host) != 0 ||
        !minihost::SetSliderValue(host, kSlotBlur, blur << 16) ||
        !minihost::SetSliderValue(host, kSlotIntensity, 100 << 16) ||
        !minihost::SetPopupValue(host, kSlotGlowType, kGlowEdge)) {
        setup.error = "the effect could not be set up";
        return false;
    }
    // Output = layer + 1 + 2 x Blur on each axis.
    const int32_t layerWidth = outputWidth - 1 - 2 * blur;
    const int32_t layerHeight = outputHeight - 1 - 2 * blur;
    setup.layer = LayerFor(layerWidth, layerHeight);
    minihost::FrameRequest request;
    request.layer = setup.layer.data();
    request.width = layerWidth;
    request.height = layerHeight;
    minihost::FrameResult result;
    if (minihost::RunFrameSetup(host, request, &result) != 0 || result.width != outputWidth ||
        result.height != outputHeight) {
        setup.error = "FrameSetup did not report the expected output";
        return false;
    }
    setup.output.assign(static_cast<size_t>(outputWidth) * outputHeight, Pixel8{});
    PixelBuffer &buffer = host.output;
    buffer.data = setup.output.data();
    buffer.rowBytes = outputWidth * static_cast<int32_t>(sizeof(Pixel8));
    buffer.width = outputWidth;
    buffer.height = outputHeight;
    buffer.extent = HostRect{0, 0, outputWidth, outputHeight};
    host.context.outputOriginX = result.originX;
    host.context.outputOriginY = result.originY;
    return true;
}

void RenderLoop(benchmark::State &state, int32_t width, int32_t height, int32_t blur,
                int32_t threads) {
    auto setup = std::make_unique<RenderSetup>();
    if (!Prepare(*setup, width, height, blur, threads)) {
        state.SkipWithError(setup->error.c_str());
        return;
    }
    for (auto _ : state) {
        if (minihost::RunCommand(setup->host, CommandRender) != 0) {
            state.SkipWithError("Render failed");
            break;
        }
        minihost::ClearRecord(setup->host);
        benchmark::DoNotOptimize(setup->output.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * width * height);
}

void RegisterRenderBenchmarks() {
    const int32_t sizes[][2] = {{1920, 1080}, {3840, 2160}};
    for (const auto &size : sizes) {
        const int32_t width = size[0], height = size[1];
        const std::string suffix = "/" + std::to_string(width) + "x" + std::to_string(height);
        benchmark::RegisterBenchmark(
            ("BM_Render" + suffix).c_str(),
            [=](benchmark::State &state) { RenderLoop(state, width, height, 50, 1); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(kRenderRepetitions);
        benchmark::RegisterBenchmark(
            ("BM_RenderNoBlur" + suffix).c_str(),
            [=](benchmark::State &state) { RenderLoop(state, width, height, 0, 1); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(kRenderRepetitions);
        benchmark::RegisterBenchmark(
            ("BM_RenderParallel" + suffix).c_str(),
            [=](benchmark::State &state) { RenderLoop(state, width, height, 50, 0); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Repetitions(kRenderRepetitions);
    }
}

const bool kRegistered = (RegisterRenderBenchmarks(), true);

}  // namespace
