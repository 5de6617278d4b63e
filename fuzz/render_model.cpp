// The output and progress Render must give for the values fuzz_filtermain
// handed over. The output is the tests' reference render; only the
// translation of the fuzzer's records into its inputs is here.
#include "fuzz/frame_model.h"
#include "tests/reference/matte_reference.h"

std::vector<Pixel8> ExpectedRender(const FrameValues &v, const LayerPixels &layer, int32_t width,
                                   int32_t height, int32_t originX, int32_t originY) {
    const ReferenceLayer placed = {layer.pixels.data(), layer.width, layer.height, layer.extent};
    const ReferenceGlow glow =
        ReferenceGlowFor(v.color, v.blur, v.intensity, v.glowType, v.downsampleX, v.downsampleY);
    return ReferenceRender(placed, ReferenceOutput{width, height, originX, originY}, glow);
}

void ExpectedProgress(const FrameValues &v, int32_t width, int32_t height, int32_t *base,
                      int32_t *total) {
    *base = (v.quality == 1 ? width + height : 0) + (v.blur != 0 ? width + height : 0);
    *total = *base + height;
}
