// The blur driver: turns the 16.16 radius and Intensity into a tent radius
// and a gain, plans each axis and runs the row pass, then the column pass.
//
// The row pass reads the whole 8-bit plane before the column pass writes
// any of it, which is what lets the destination be the source plane. The
// vector variants may instead take the two passes in turns, band by band
// (simd/vector_passes.inc), where a destination row is written only once
// the row pass is done with it. A caller's row stream is then served band by band
// too; otherwise it fills the whole plane first and takes it all at the end.
#include "blur/blur_driver.h"
#include "blur/blur_dispatch.h"
#include "blur/blur_engine.h"
#include "blur/blur_limits.h"
#include "blur/pass_table.h"
#include "blur/row_stream.h"
#include "blur/span_plan.h"

#include <cstdint>

namespace {

// Whole pixels, a fraction above 1/65536 rounding up. The sum is formed
// in 64 bits so that a radius near the int32 limit still clamps to 50.
int32_t TentRadius(int32_t radius) {
    const int64_t whole = (static_cast<int64_t>(radius) + 65534) >> 16;
    if (whole < kSmallestRadius) { return kSmallestRadius; }
    return whole > kLargestRadius ? kLargestRadius : static_cast<int32_t>(whole);
}

// 1.0 + Intensity / 100 in 16.16; for Intensity within its range this is
// 65536 + floor(intensity / 100).
int32_t IntensityGain(int32_t intensity) {
    int32_t limited = intensity < 0 ? 0 : intensity;
    if (limited > kLargestIntensity) { limited = kLargestIntensity; }
    const int32_t quotient = static_cast<int32_t>(static_cast<double>(limited) / -100.0);
    return 65536 - quotient;
}

// The extent of a rectangle along one axis; zero when empty or reversed.
int32_t Extent(int16_t start, int16_t end) {
    const int32_t extent = static_cast<int32_t>(end) - static_cast<int32_t>(start);
    return extent > 0 ? extent : 0;
}

int32_t Smaller(int32_t a, int32_t b) { return a < b ? a : b; }

}  // namespace

// Both axes are planned with equal spans over the area that the source and
// destination rectangles share (the glow stage passes one rectangle twice),
// so no pass can read what the other did not write. An empty area touches
// nothing.
void RunBlurPassesWith(BlurVariant variant, int32_t radius, int32_t intensity, PlaneRef source,
                       PlaneRef wide, PlaneRef destination, PlaneRect sourceRect,
                       PlaneRect destRect, void *scratch, const BlurRowStream *stream) {
    const BlurRowStream none = {nullptr, nullptr, nullptr};
    const BlurRowStream &hooks = stream != nullptr ? *stream : none;
    const int32_t width =
        Smaller(Extent(sourceRect.left, sourceRect.right), Extent(destRect.left, destRect.right));
    const int32_t height =
        Smaller(Extent(sourceRect.top, sourceRect.bottom), Extent(destRect.top, destRect.bottom));
    if (width == 0 || height == 0) { return; }
    const BlurPassTable &passes = BlurPassesOf(variant);
    const int32_t r = TentRadius(radius);
    SpanPlan rowPlan{};
    SpanPlan columnPlan{};
    PlanSpan(0, width, 0, width, r, 65536, &rowPlan);
    PlanSpan(0, height, 0, height, r, IntensityGain(intensity), &columnPlan);

    if (passes.banded != nullptr &&
        passes.banded(source, wide, destination, rowPlan, columnPlan, r, scratch, hooks)) {
        return;
    }
    FillStreamRows(hooks, 0, height);
    const RowPassRoutine rows = rowPlan.isShort ? passes.rowsShort : passes.rows;
    rows(static_cast<const uint8_t *>(source.base), static_cast<uint16_t *>(wide.base), height,
         source.rowBytes, wide.rowBytes, rowPlan, r * r);
    const ColumnPassRoutine columns = columnPlan.isShort ? passes.columnsShort : passes.columns;
    columns(static_cast<const uint16_t *>(wide.base), static_cast<uint8_t *>(destination.base),
            width, wide.rowBytes, destination.rowBytes, columnPlan, scratch);
    TakeStreamRows(hooks, 0, height);
}

void RunBlurPasses(int32_t radius, int32_t intensity, PlaneRef source, PlaneRef wide,
                   PlaneRef destination, PlaneRect sourceRect, PlaneRect destRect, void *scratch,
                   const BlurRowStream *stream) {
    RunBlurPassesWith(BestBlurVariant(), radius, intensity, source, wide, destination, sourceRect,
                      destRect, scratch, stream);
}

int32_t BlurAlphaPlane(int32_t radius, int32_t intensity, const PlaneRect *sourceRect,
                       const PlaneRect *destRect, uint8_t *plane8Base, int32_t plane8RowBytes,
                       uint16_t *plane16Base, int32_t plane16RowBytes, void *scratch) {
    return BlurAlphaPlaneStreamed(radius, intensity, sourceRect, destRect, plane8Base,
                                  plane8RowBytes, plane16Base, plane16RowBytes, scratch, nullptr);
}

// The destination is the source plane: the result replaces it.
int32_t BlurAlphaPlaneStreamed(int32_t radius, int32_t intensity, const PlaneRect *sourceRect,
                               const PlaneRect *destRect, uint8_t *plane8Base,
                               int32_t plane8RowBytes, uint16_t *plane16Base,
                               int32_t plane16RowBytes, void *scratch,
                               const BlurRowStream *stream) {
    const PlaneRef source = {plane8Base, plane8RowBytes};
    const PlaneRef wide = {plane16Base, plane16RowBytes};
    const PlaneRef destination = source;
    RunBlurPasses(radius, intensity, source, wide, destination, *sourceRect, *destRect, scratch,
                  stream);
    return 0;
}
