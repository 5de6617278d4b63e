// innerglow_bench_frame: what the tool spends on one frame without its PNG
// coding, Render plus the composite, as the tool runs them (its host's
// options, the layer read in place, the composite on the host's threads),
// for the Python module's benchmark (bench/python_apply.py) to compare
// with. Writes the frame it renders as raw RGBA, so that the other side
// renders the same pixels, and prints one line per render: milliseconds.
//
// usage: innerglow_bench_frame MODULE WIDTH HEIGHT RENDERS BLUR INTENSITY FRAME.rgba
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/realistic_alpha.h"
#include "composite/composite.h"
#include "session/declared_effect.h"
#include "session/effect_session.h"
#include "session/glow_frame.h"

namespace {

struct CompositePass {
    const Pixel8 *layer;
    PixelBuffer matte;
    const minihost::FrameResult *result;
    CompositeSettings settings;
    int32_t width;
    uint8_t *out;
};

void CompositeBand(void *state, int64_t first, int64_t end) {
    const CompositePass &pass = *static_cast<const CompositePass *>(state);
    for (int64_t y = first; y < end; ++y)
        CompositeLayerRow(pass.matte, pass.result->originX, pass.result->originY + int32_t(y),
                          pass.settings, pass.layer + y * pass.width, pass.width,
                          pass.out + y * pass.width * 4);
}

std::vector<uint8_t> Frame(int32_t width, int32_t height) {
    std::vector<uint8_t> alpha = RealisticAlpha(width, height);
    std::vector<uint8_t> rgba(size_t(width) * height * 4);
    for (size_t i = 0; i < alpha.size(); ++i) {
        size_t x = i % size_t(width), y = i / size_t(width);
        rgba[4 * i] = uint8_t(x * 255 / size_t(width));
        rgba[4 * i + 1] = uint8_t(y * 255 / size_t(height));
        rgba[4 * i + 2] = uint8_t((x ^ y) & 0xFF);
        rgba[4 * i + 3] = alpha[i];
    }
    return rgba;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: innerglow_bench_frame MODULE WIDTH HEIGHT RENDERS BLUR INTENSITY "
                     "FRAME.rgba\n");
        return 2;
    }
    const int32_t width = std::atoi(argv[2]), height = std::atoi(argv[3]);
    const int renders = std::atoi(argv[4]);
    minihost::Options options;
    options.keepCallHistory = false;  // as the tool sets its host
    minihost::HostPtr host = minihost::NewHost(options);
    std::string reason;
    DeclaredEffect declared;
    if (!OpenEffect(*host, argv[1], &reason) || !ReadDeclaredEffect(*host, &declared, &reason)) {
        std::fprintf(stderr, "%s\n", reason.c_str());
        return 1;
    }
    EffectSettings settings = DeclaredDefaults(declared);
    settings.blur = std::atoi(argv[5]) << 16;
    settings.intensity = std::atoi(argv[6]) << 16;
    ApplyParameters(*host, settings, &reason);

    std::vector<uint8_t> rgba = Frame(width, height);
    if (FILE *file = std::fopen(argv[7], "wb")) {
        std::fwrite(rgba.data(), 1, rgba.size(), file);
        std::fclose(file);
    }
    // The tool decodes straight into layer pixels; the conversion is not
    // part of what is timed.
    std::vector<Pixel8> layer(size_t(width) * height);
    FrameRowsToLayer(RgbaView{rgba.data(), width, height}, 0, height, layer.data());
    std::vector<uint8_t> out(rgba.size());
    minihost::FrameResult result;
    for (int i = 0; i < renders; ++i) {
        auto start = std::chrono::steady_clock::now();
        GlowGeometry geometry;
        if (!CheckGlowFits(*host, settings, width, height, &geometry, &reason) ||
            !RenderGlowMatteOfLayer(*host, settings, layer.data(), width, height, &result,
                                    &reason)) {
            std::fprintf(stderr, "%s\n", reason.c_str());
            return 1;
        }
        CompositePass pass{layer.data(), MatteView(result), &result, CompositeSettings(),
                           width,        out.data()};
        minihost::RunRowBands(*host, height, width, 32 * 1024, CompositeBand, &pass);
        double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        std::printf("%.3f\n", ms);
    }
    CloseEffect(*host);
    return 0;
}
