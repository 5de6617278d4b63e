// The composite a user sees: the glow colour blended over the layer's colour,
// row by row, as the hosts write their frames. The blend itself and its
// arithmetic are in simd/composite_mix.inc, built once per instruction set;
// here a row is split into the span under the matte, which is mixed, and the
// pixels outside it, which keep their colour.
#include "composite/composite.h"

#include <algorithm>

#include "cpu/processor_features.h"
#include "pixels/pixel_layout.h"
#include "composite/blend_targets.h"
#include "composite/simd/composite_mix.h"

namespace {

// The widest variant the processor runs, chosen once.
const CompositeMixTable &MixTable() {
#if defined(INNERGLOW_COMPOSITE_X86)
    static const CompositeMixTable &table =
        ProcessorRunsAvx2() ? kAvx2CompositeMix : kBaselineCompositeMix;
    return table;
#else
    return kBaselineCompositeMix;
#endif
}

// Pixels outside the matte keep their colour, reordered from the layer's
// alpha, red, green, blue to red, green, blue, alpha.
void CopySpan(const uint8_t *in, int32_t count, uint8_t *out) {
    ReorderPixels(in, size_t(count), OrderArgb, OrderRgba, out);
}

}  // namespace

void CompositeLayerRow(const PixelBuffer &matte, int32_t originX, int32_t matteY,
                       const CompositeSettings &settings, const Pixel8 *layerRow, int32_t width,
                       uint8_t *rgbaOut) {
    const uint8_t *in = reinterpret_cast<const uint8_t *>(layerRow);
    int32_t first = 0, end = 0;  // the span of x with x + originX inside the matte
    if (matteY >= 0 && matteY < matte.height) {
        first = std::clamp(-originX, 0, width);
        end = std::clamp(matte.width - originX, first, width);
    }
    CopySpan(in, first, rgbaOut);
    if (end > first) {
        const uint8_t *matteRow = reinterpret_cast<const uint8_t *>(matte.data) +
                                  int64_t(matteY) * matte.rowBytes + int64_t(first + originX) * 4;
        const CompositeMixTable &mix = MixTable();
        BlendMode mode =
            settings.mode >= 0 && settings.mode < BlendModeCount ? settings.mode : BlendScreen;
        mix.modes[mode](in + 4 * first, matteRow, end - first, uint32_t(settings.opacityPercent),
                        BlendTargetTable(mode), rgbaOut + 4 * first);
    }
    CopySpan(in + 4 * end, width - end, rgbaOut + 4 * end);
}
