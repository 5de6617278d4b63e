// The composite a user sees: the glow colour blended over the layer's colour.
//
// For a layer channel C, glow channel G, matte alpha m (0 to 255) and
// opacity p (percent), with the blend target B = G (normal) or
// B = 255 - round((255 - C) * (255 - G) / 255) (screen):
//     out = round((C * (25500 - m * p) + B * m * p) / 25500)
// in integers, halves rounded up. The layer's alpha is copied unchanged, so
// the glow shows only where the layer is: an inner glow.
//
// The row loops work on whole pixels as 32-bit words, so the compiler
// vectorizes them; they are compiled twice, for AVX2 and for the baseline,
// and chosen once by what the processor has. The two divisions are exact
// multiplications for the ranges they see (checked against the plain
// formula over every input by the tests):
//     floor(n / 255)   = n * 32897 >> 23     for n < 65536
//     floor(n / 25500) = n * 5389763 >> 37   for n < 2^24
// and the mix is written as C + floor((d * w + 12750) / 25500) - with
// d = B - C and w = m * p - shifted by 255 * 25500 to stay non-negative.
#include "session/composite.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kFullWeight = 255 * 100;

uint8_t ScreenTarget(uint8_t base, uint8_t glow) {
    uint32_t product = uint32_t(255 - base) * uint32_t(255 - glow);
    return static_cast<uint8_t>(255 - (product + 127) / 255);
}

// The four channels sit in a pixel word (bytes in memory order, on a
// little-endian machine) as the layer's RGBA frames or the host's ARGB
// pixels have them (PixelOrder).
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are read as words");

template <PixelOrder layout>
constexpr int RedShift() {
    return layout == OrderRgba ? 0 : 8;
}
template <PixelOrder layout>
constexpr int AlphaShift() {
    return layout == OrderRgba ? 24 : 0;
}

inline uint32_t LoadWord(const uint8_t *bytes) {
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}

inline void StoreWord(uint8_t *bytes, uint32_t word) { std::memcpy(bytes, &word, 4); }

template <bool screen>
inline __attribute__((always_inline)) uint32_t MixChannel(uint32_t base, uint32_t glow,
                                                          uint32_t weight) {
    uint32_t target = screen ? 255 - ((((255 - base) * (255 - glow) + 127) * 32897u) >> 23) : glow;
    uint32_t shifted = target * weight + (255u * kFullWeight + kFullWeight / 2 - base * weight);
    return base + uint32_t((uint64_t(shifted) * 5389763u) >> 37) - 255;
}

// A layer pixel in the given layout and its matte pixel (ARGB) to the mixed
// pixel, RGBA.
template <PixelOrder layout, bool screen>
inline __attribute__((always_inline)) uint32_t MixPixel(uint32_t pixel, uint32_t glow,
                                                        uint32_t opacity) {
    constexpr int red = RedShift<layout>();
    uint32_t weight = (glow & 255) * opacity;
    uint32_t r = MixChannel<screen>((pixel >> red) & 255, (glow >> 8) & 255, weight);
    uint32_t g = MixChannel<screen>((pixel >> (red + 8)) & 255, (glow >> 16) & 255, weight);
    uint32_t b = MixChannel<screen>((pixel >> (red + 16)) & 255, glow >> 24, weight);
    return r | g << 8 | b << 16 | ((pixel >> AlphaShift<layout>()) & 255) << 24;
}

template <PixelOrder layout, bool screen>
inline __attribute__((always_inline)) void MixSpan(const uint8_t *__restrict in,
                                                   const uint8_t *__restrict matte, int32_t count,
                                                   uint32_t opacity, uint8_t *__restrict out) {
    for (int32_t x = 0; x < count; ++x)
        StoreWord(out + 4 * x,
                  MixPixel<layout, screen>(LoadWord(in + 4 * x), LoadWord(matte + 4 * x), opacity));
}

// in and out never overlap: the in-place composite goes through a copy.
template <PixelOrder layout>
inline __attribute__((always_inline)) void MixSpanOf(const uint8_t *in, const uint8_t *matte,
                                                     int32_t count,
                                                     const CompositeSettings &settings,
                                                     uint8_t *out) {
    uint32_t opacity = uint32_t(settings.opacityPercent);
    if (settings.mode == BlendScreen)
        MixSpan<layout, true>(in, matte, count, opacity, out);
    else
        MixSpan<layout, false>(in, matte, count, opacity, out);
}

typedef void (*SpanFunction)(const uint8_t *in, const uint8_t *matte, int32_t count,
                             const CompositeSettings &settings, uint8_t *out);

#if defined(__x86_64__) || defined(__i386__)
__attribute__((target("avx2"))) void MixRgbaAvx2(const uint8_t *in, const uint8_t *matte,
                                                 int32_t count, const CompositeSettings &settings,
                                                 uint8_t *out) {
    MixSpanOf<OrderRgba>(in, matte, count, settings, out);
}
__attribute__((target("avx2"))) void MixArgbAvx2(const uint8_t *in, const uint8_t *matte,
                                                 int32_t count, const CompositeSettings &settings,
                                                 uint8_t *out) {
    MixSpanOf<OrderArgb>(in, matte, count, settings, out);
}
#endif

void MixRgbaBaseline(const uint8_t *in, const uint8_t *matte, int32_t count,
                     const CompositeSettings &settings, uint8_t *out) {
    MixSpanOf<OrderRgba>(in, matte, count, settings, out);
}
void MixArgbBaseline(const uint8_t *in, const uint8_t *matte, int32_t count,
                     const CompositeSettings &settings, uint8_t *out) {
    MixSpanOf<OrderArgb>(in, matte, count, settings, out);
}

bool HasAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
#else
    return false;
#endif
}

SpanFunction SpanFor(PixelOrder layout) {
#if defined(__x86_64__) || defined(__i386__)
    if (HasAvx2()) return layout == OrderRgba ? MixRgbaAvx2 : MixArgbAvx2;
#endif
    return layout == OrderRgba ? MixRgbaBaseline : MixArgbBaseline;
}

// Pixels outside the matte keep their colour; an ARGB layer's are reordered.
void CopySpan(const uint8_t *in, int32_t count, PixelOrder layout, uint8_t *out) {
    ReorderPixels(in, size_t(count), layout, OrderRgba, out);
}

void CompositeRowOf(const PixelBuffer &matte, int32_t originX, int32_t matteY,
                    const CompositeSettings &settings, const uint8_t *in, PixelOrder layout,
                    int32_t width, uint8_t *out) {
    int32_t first = 0, end = 0;  // the span of x with x + originX inside the matte
    if (matteY >= 0 && matteY < matte.height) {
        first = std::clamp(-originX, 0, width);
        end = std::clamp(matte.width - originX, first, width);
    }
    CopySpan(in, first, layout, out);
    if (end > first) {
        const uint8_t *matteRow = reinterpret_cast<const uint8_t *>(matte.data) +
                                  int64_t(matteY) * matte.rowBytes + int64_t(first + originX) * 4;
        SpanFor(layout)(in + 4 * first, matteRow, end - first, settings, out + 4 * first);
    }
    CopySpan(in + 4 * end, width - end, layout, out + 4 * end);
}

}  // namespace

uint8_t BlendChannel(uint8_t base, uint8_t glow, uint32_t weight, BlendMode mode) {
    uint32_t target = mode == BlendScreen ? ScreenTarget(base, glow) : glow;
    uint32_t mixed = base * (kFullWeight - weight) + target * weight + kFullWeight / 2;
    return static_cast<uint8_t>(mixed / kFullWeight);
}

void CompositeGlow(const PixelBuffer &matte, int32_t originX, int32_t originY,
                   const CompositeSettings &settings, RgbaView frame) {
    // The mixing loops take input and output that do not overlap, so each
    // row is mixed from a copy, a piece at a time.
    constexpr int32_t kPiece = 512;
    uint8_t copy[4 * kPiece];
    for (int32_t y = 0; y < frame.height; ++y) {
        uint8_t *row = frame.rgba + size_t(y) * frame.width * 4;
        for (int32_t x = 0; x < frame.width; x += kPiece) {
            int32_t count = std::min(kPiece, frame.width - x);
            std::memcpy(copy, row + 4 * x, size_t(count) * 4);
            CompositeRowOf(matte, originX + x, y + originY, settings, copy, OrderRgba, count,
                           row + 4 * x);
        }
    }
}

void CompositeLayerRow(const PixelBuffer &matte, int32_t originX, int32_t matteY,
                       const CompositeSettings &settings, const Pixel8 *layerRow, int32_t width,
                       uint8_t *rgbaOut) {
    CompositeRowOf(matte, originX, matteY, settings, reinterpret_cast<const uint8_t *>(layerRow),
                   OrderArgb, width, rgbaOut);
}
