// The blur driver: turns the 16.16 radius and Intensity into a tent radius
// and a gain, plans each axis and runs the row pass, then the column pass.
//
// The row pass reads the whole 8-bit plane before the column pass writes
// any of it, which is what lets the destination be the source plane. The
// vector variants may instead take the two passes in turns, band by band
// (vector_bands.h), where a destination row is written only once the row
// pass is done with it. A caller's row stream is then served band by band
// too; otherwise it fills the whole plane first and takes it all at the end.
#include "blur/blur_engine.h"
#include "blur/blur_kernels.h"
#include "blur/blur_variants.h"

#include <cstdint>

namespace {

constexpr int32_t kSmallestRadius = 2;
constexpr int32_t kLargestRadius = 50;

// Intensity's declared range, 0 to 600.0 in 16.16: the column pass's
// arithmetic stays inside 32 bits only for gains up to 7.0.
constexpr int32_t kLargestIntensity = 600 * 65536;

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

// The plain kernels hand the plan's counts to the routines one by one, in
// the order of each routine's zone table.
void PlainRows(const uint8_t *source, uint16_t *wide, int32_t lineCount, int32_t sourceRowBytes,
               int32_t wideRowBytes, const SpanPlan &plan, int32_t divisor, void *) {
    BlurPass8To16(source, wide, lineCount, sourceRowBytes, wideRowBytes, plan.preLead,
                  plan.preLeadCenter, plan.outLead, plan.outLeadCenter, plan.outMiddle,
                  plan.outCenterTail, plan.outTail, divisor);
}

void PlainColumns(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                  int32_t wideRowBytes, int32_t destinationRowBytes, const SpanPlan &plan,
                  void *scratch) {
    BlurPass16To8(wide, destination, lineCount, wideRowBytes, destinationRowBytes, plan.preLead,
                  plan.preLeadCenter, plan.outLead, plan.outLeadCenter, plan.outMiddle,
                  plan.outCenterTail, plan.outTail, plan.scaleMultiplier, scratch);
}

void PlainColumnsShort(const uint16_t *wide, uint8_t *destination, int32_t lineCount,
                       int32_t wideRowBytes, int32_t destinationRowBytes, const SpanPlan &plan,
                       void *scratch) {
    BlurPass16To8Short(wide, destination, lineCount, wideRowBytes, destinationRowBytes,
                       plan.preLead, plan.preGap, plan.preLeadCenter, plan.preCenter,
                       plan.preGapLate, plan.outLead, plan.outLeadCenter, plan.outGap,
                       plan.outMiddle, plan.outGapLate, plan.outCenterTail, plan.outTail,
                       plan.scaleMultiplier, scratch);
}

}  // namespace

void PlainRowsShort(const uint8_t *source, uint16_t *wide, int32_t lineCount,
                    int32_t sourceRowBytes, int32_t wideRowBytes, const SpanPlan &plan,
                    int32_t divisor, void *) {
    BlurPass8To16Short(source, wide, lineCount, sourceRowBytes, wideRowBytes, plan.preLead,
                       plan.preGap, plan.preLeadCenter, plan.preCenter, plan.preGapLate,
                       plan.outLead, plan.outLeadCenter, plan.outGap, plan.outMiddle,
                       plan.outGapLate, plan.outCenterTail, plan.outTail, divisor);
}

const BlurKernels kPlainBlurKernels = {PlainRows, PlainRowsShort, PlainColumns, PlainColumnsShort,
                                       nullptr};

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
    const BlurKernels &kernels = BlurKernelsFor(variant);
    const int32_t r = TentRadius(radius);
    SpanPlan rowPlan{};
    SpanPlan columnPlan{};
    PlanSpan(0, width, 0, width, r, 65536, &rowPlan);
    PlanSpan(0, height, 0, height, r, IntensityGain(intensity), &columnPlan);
    const uint8_t *sourceBase = static_cast<const uint8_t *>(source.base);
    uint16_t *wideBase = static_cast<uint16_t *>(wide.base);
    uint8_t *destinationBase = static_cast<uint8_t *>(destination.base);

    if (kernels.banded != nullptr &&
        kernels.banded(sourceBase, source.rowBytes, wideBase, wide.rowBytes, destinationBase,
                       destination.rowBytes, width, height, rowPlan, columnPlan, r, scratch,
                       hooks)) {
        return;
    }
    FillStreamRows(hooks, 0, height);
    const RowPassRoutine rows = rowPlan.isShort ? kernels.rowsShort : kernels.rows;
    rows(sourceBase, wideBase, height, source.rowBytes, wide.rowBytes, rowPlan, r * r, scratch);
    const ColumnPassRoutine columns = columnPlan.isShort ? kernels.columnsShort : kernels.columns;
    columns(wideBase, destinationBase, width, wide.rowBytes, destination.rowBytes, columnPlan,
            scratch);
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
