// fuzz_blur: BlurAlphaPlane, and each instruction-set variant of the passes
// that this processor runs, against the plain whole-blur formula, bit for
// bit, on any plane size from 1 to 130 on each axis, any 16.16 radius and
// Intensity (the declared ranges and everything outside them), and planes
// laid out with padded, positive or negative row bytes. The working planes
// hold exactly their rows' footprint inside canary margins and start out as
// garbage, so a read or write outside them, a write into row padding, or a
// reliance on zeroed working memory shows up as a report or a mismatch.
// The variants may also take the plane through a row stream, whose rows
// must be asked for and handed back once each, in order.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "blur/blur_engine.h"
#include "blur/blur_dispatch.h"
#include "blur/blur_driver.h"
#include "fuzz/pick_values.h"
#include "fuzz/strided_plane.h"
#include "tests/reference/blur_reference.h"

namespace {

constexpr int32_t kMaxSide = 130;

struct BlurCase {
    int32_t width = 1;
    int32_t height = 1;
    int32_t radius = 0;
    int32_t intensity = 0;
    RowLayout8 alphaLayout;
    RowLayout8 wideLayout;
    bool streamed = false;       // the variants fill and take the rows through a stream
    std::vector<uint8_t> alpha;  // width * height, packed
};

// Plane contents: the input's bytes, a constant, or hard 0/255 shapes (the
// gain saturates them at once).
void FillAlpha(FuzzedDataProvider &data, BlurCase *c) {
    const size_t count = static_cast<size_t>(c->width) * c->height;
    c->alpha.assign(count, 0);
    const int mode = data.ConsumeIntegralInRange<int>(0, 2);
    if (mode == 1) {
        c->alpha.assign(count, data.ConsumeIntegral<uint8_t>());
        return;
    }
    const std::vector<uint8_t> bytes = data.ConsumeRemainingBytes<uint8_t>();
    if (bytes.empty()) return;
    for (size_t i = 0; i < count; ++i) {
        const uint8_t value = bytes[i % bytes.size()];
        c->alpha[i] = mode == 0 ? value : (value & 1 ? 255 : 0);
    }
}

BlurCase DecodeCase(const uint8_t *bytes, size_t size) {
    FuzzedDataProvider data(bytes, size);
    BlurCase c;
    c.width = data.ConsumeIntegralInRange<int32_t>(1, kMaxSide);
    c.height = data.ConsumeIntegralInRange<int32_t>(1, kMaxSide);
    c.radius = PickFixed(data, 50 << 16);
    c.intensity = PickFixed(data, 600 << 16);
    c.alphaLayout = PickLayout(data, 1);
    c.wideLayout = PickLayout(data, 2);
    c.streamed = data.ConsumeBool();
    FillAlpha(data, &c);
    return c;
}

[[noreturn]] void Mismatch(const BlurCase &c, const char *variant, int32_t x, int32_t y, int got,
                           int want) {
    std::fprintf(stderr,
                 "fuzz_blur: %s, %dx%d radius %d intensity %d (alpha rows %s%d, wide rows %s%d): "
                 "pixel (%d, %d) is %d, the reference gives %d\n",
                 variant, c.width, c.height, c.radius, c.intensity,
                 c.alphaLayout.bottomUp ? "-" : "+", c.alphaLayout.paddingBytes,
                 c.wideLayout.bottomUp ? "-" : "+", c.wideLayout.paddingBytes, x, y, got, want);
    std::abort();
}

[[noreturn]] void Fail(const BlurCase &c, const char *variant, const char *what) {
    std::fprintf(stderr, "fuzz_blur: %s, %dx%d radius %d intensity %d: %s\n", variant, c.width,
                 c.height, c.radius, c.intensity, what);
    std::abort();
}

// The stream's side: rows are copied in from the case when asked for, and
// each hook's rows must follow on from the last call's.
struct StreamRows {
    const BlurCase *c;
    StridedPlane *alpha;
    int32_t filled = 0;
    int32_t taken = 0;
    bool outOfOrder = false;
};

void CopyRowsIn(const BlurCase &c, StridedPlane &alpha, int32_t first, int32_t end) {
    for (int32_t y = first; y < end; ++y) {
        uint8_t *row = PlaneRow(alpha, y);
        for (int32_t x = 0; x < c.width; ++x)
            row[x] = c.alpha[static_cast<size_t>(y) * c.width + x];
    }
}

void FillStreamedRows(void *context, int32_t first, int32_t end) {
    StreamRows &rows = *static_cast<StreamRows *>(context);
    if (first != rows.filled || end <= first || end > rows.c->height) {
        rows.outOfOrder = true;
        return;
    }
    CopyRowsIn(*rows.c, *rows.alpha, first, end);
    rows.filled = end;
}

void TakeStreamedRows(void *context, int32_t first, int32_t end) {
    StreamRows &rows = *static_cast<StreamRows *>(context);
    if (first != rows.taken || end <= first || end > rows.filled) rows.outOfOrder = true;
    rows.taken = end;
}

// Blurs a fresh copy of the case's plane in guarded working memory, with
// BlurAlphaPlane (variant < 0: the one the processor gets) or with one
// instruction-set variant, and holds the result to the reference.
void RunAndCompare(const BlurCase &c, int variant, const std::vector<uint8_t> &expected) {
    const char *name = variant < 0 ? "BlurAlphaPlane" : BlurVariantName(BlurVariant(variant));
    StridedPlane alpha = MakeStridedPlane(c.width, c.height, c.alphaLayout);
    const bool streamed = c.streamed && variant >= 0;
    StreamRows rows = {&c, &alpha};
    const BlurRowStream stream = {FillStreamedRows, TakeStreamedRows, &rows};
    if (!streamed) CopyRowsIn(c, alpha, 0, c.height);
    // The wide plane's samples must be 2-byte aligned; the block's data is.
    StridedPlane wide = MakeStridedPlane(2 * c.width, c.height, c.wideLayout);
    GuardedBlock scratch =
        MakeGuardedBlock(8 * static_cast<size_t>(c.width > c.height ? c.width : c.height));
    const PlaneRect area = {0, 0, static_cast<int16_t>(c.height), static_cast<int16_t>(c.width)};
    if (variant < 0) {
        const int32_t code = BlurAlphaPlane(c.radius, c.intensity, &area, &area, alpha.row0,
                                            alpha.rowBytes, reinterpret_cast<uint16_t *>(wide.row0),
                                            wide.rowBytes, BlockData(scratch));
        if (code != 0) Fail(c, name, "BlurAlphaPlane returned a nonzero code");
    } else {
        const PlaneRef source = {alpha.row0, alpha.rowBytes};
        const PlaneRef widePlane = {wide.row0, wide.rowBytes};
        RunBlurPassesWith(BlurVariant(variant), c.radius, c.intensity, source, widePlane, source,
                          area, area, BlockData(scratch), streamed ? &stream : nullptr);
        if (streamed && (rows.outOfOrder || rows.filled != c.height || rows.taken != c.height)) {
            Fail(c, name, "the row stream's rows were not each filled and taken once, in order");
        }
    }
    if (!PlanePaddingIntact(alpha)) Fail(c, name, "a write outside the alpha plane's samples");
    if (!PlanePaddingIntact(wide)) Fail(c, name, "a write outside the wide plane's samples");
    if (!MarginsIntact(scratch)) Fail(c, name, "a write outside the scratch block");
    for (int32_t y = 0; y < c.height; ++y) {
        const uint8_t *row = PlaneRow(alpha, y);
        for (int32_t x = 0; x < c.width; ++x) {
            const uint8_t want = expected[static_cast<size_t>(y) * c.width + x];
            if (row[x] != want) Mismatch(c, name, x, y, row[x], want);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size) {
    const BlurCase c = DecodeCase(bytes, size);
    const std::vector<uint8_t> expected =
        ReferenceBlurAlphaFor(c.alpha, c.width, c.height, c.radius, c.intensity);
    RunAndCompare(c, -1, expected);
    for (int variant = 0; variant < BlurVariantCount; ++variant) {
        if (BlurVariantAvailable(BlurVariant(variant))) RunAndCompare(c, variant, expected);
    }
    return 0;
}
