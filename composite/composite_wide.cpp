// The composite at the image's precision, pixel by pixel. Integers follow
// the 8-bit composite's formula with 255 replaced by the sample's maximum
// M (and the glow's bytes scaled to it, 255 -> M):
//     out = round((C * (25500 - m * p) + B * m * p) / 25500)
// with m the matte's alpha (0 to 255), p the opacity in percent, halves
// rounded up; for M = 255 that is the 8-bit composite exactly. Float mixes
// plainly, out = C * (1 - w) + B * w with w = m * p / 25500, and clamps
// nothing.
#include "composite/composite_wide.h"

#include "composite/blend_targets.h"

#include <algorithm>
#include <cctype>
#include <type_traits>
#include <cmath>

namespace {

// Mixes a glow matte's row into an image row in place, and separately reduces such a row to an
// 8-bit layer. CompositeWideRow clips the row to the matte, looks up the mode's pair of functions
// in kWideBlends and starts MixSpan with the sample type. MixSpan passes each pixel of nonzero
// weight to MixIntegerPixel or MixFloatPixel, which recover straight colour, ask the blend
// function for a target, mix towards it and premultiply again. Since the samples are overwritten,
// a layer of the original colours has to be taken with WideRowToLayer first.
constexpr uint32_t kFullWeight = 255 * 100;

// n / max rounded to the nearest integer; max is odd, so there are no halves.
uint32_t Round(uint64_t n, uint32_t max) { return uint32_t((n + max / 2) / max); }

// Worked on the complements, so one rounding gives the whole result: at max 255, b = 100 and s =
// 50 give 255 - round(155 * 205 / 255) = 255 - 125 = 130.
uint32_t ScreenInteger(uint32_t b, uint32_t s, uint32_t max) {
    return max - Round(uint64_t(max - b) * (max - s), max);
}
uint32_t NormalInteger(uint32_t, uint32_t s, uint32_t) { return s; }
uint32_t MultiplyInteger(uint32_t b, uint32_t s, uint32_t max) {
    return Round(uint64_t(b) * s, max);
}
// The caller picks the branch: overlay tests the layer, hard light the glow. At max 255, b = 100
// and s = 200 give overlay round(40000 / 255) = 157, and hard light 255 - round(17050 / 255) =
// 188.
uint32_t HardLightOf(uint32_t b, uint32_t s, uint32_t max, bool low) {
    if (low) return Round(2 * uint64_t(b) * s, max);
    return max - Round(2 * uint64_t(max - b) * (max - s), max);
}
uint32_t OverlayInteger(uint32_t b, uint32_t s, uint32_t max) {
    return HardLightOf(b, s, max, b <= max / 2);
}
uint32_t DarkenInteger(uint32_t b, uint32_t s, uint32_t) { return std::min(b, s); }
uint32_t LightenInteger(uint32_t b, uint32_t s, uint32_t) { return std::max(b, s); }
// Cb / (1 - Cs), at most 1, halves up.
uint32_t ColorDodgeInteger(uint32_t b, uint32_t s, uint32_t max) {
    if (b == 0) return 0;
    if (s == max) return max;
    uint64_t d = max - s;
    // Here the divisor can be even, so halves do occur: b = 50, s = 155, max = 255 is 127.5, and
    // (25500 + 100) / 200 gives 128.
    return uint32_t(std::min<uint64_t>(max, (2 * uint64_t(max) * b + d) / (2 * d)));
}
// 1 - min(1, (1 - Cb) / Cs), the quotient's halves down.
uint32_t ColorBurnInteger(uint32_t b, uint32_t s, uint32_t max) {
    if (b == max) return max;
    if (s == 0) return 0;
    // Rounding the quotient's halves down makes the subtraction below round them up: b = 205, s =
    // 100, max = 255 is 127.5, taken as 127, and the result is 128.
    uint64_t down = (2 * uint64_t(max) * (max - b) + s - 1) / (2 * uint64_t(s));
    // The limit comes before the subtraction, which is unsigned and would wrap for a quotient
    // above max.
    return max - uint32_t(std::min<uint64_t>(max, down));
}
uint32_t HardLightInteger(uint32_t b, uint32_t s, uint32_t max) {
    return HardLightOf(b, s, max, s <= max / 2);
}
float SoftLightReal(float cb, float cs);
// At 8 bits the 8-bit composite's own exact table; at 16 the formula in
// double, rounded.
uint32_t SoftLightInteger(uint32_t b, uint32_t s, uint32_t max) {
    // The glow is the high byte and the layer the low byte of the index, as BlendTargetTable lays
    // its entries out; both must be at most 255.
    if (max == 255) return BlendTargetTable(BlendSoftLight)[s << 8 | b];
    double value = double(SoftLightReal(float(b) / float(max), float(s) / float(max)));
    // Clamped while still a double, so a float error just outside 0 to max cannot reach the
    // conversion to unsigned.
    return uint32_t(std::clamp(std::floor(value * max + 0.5), 0.0, double(max)));
}
uint32_t DifferenceInteger(uint32_t b, uint32_t s, uint32_t) { return b > s ? b - s : s - b; }
uint32_t ExclusionInteger(uint32_t b, uint32_t s, uint32_t max) {
    // Cannot wrap below 0: 2 b s / max is at most b + s for values within 0 to max, and b + s is
    // whole, so rounding does not pass it.
    return b + s - Round(2 * uint64_t(b) * s, max);
}
uint32_t AddInteger(uint32_t b, uint32_t s, uint32_t max) { return std::min(b + s, max); }

// Float: the modes' formulas on the values as they are, nothing clamped.
float NormalReal(float, float cs) { return cs; }

// Beyond 1 the product form would darken; compositors take the larger.
float ScreenReal(float cb, float cs) {
    // With cb = 2 and cs = 0.5 the product form would give 1.5, darker than the layer; the larger
    // value keeps 2.
    if (cb <= 1.0f && cs <= 1.0f) return cb + cs - cb * cs;
    return std::max(cb, cs);
}
float MultiplyReal(float cb, float cs) { return cb * cs; }
float HardLightOfReal(float cb, float cs, bool low) {
    return low ? 2 * cb * cs : 1 - 2 * (1 - cb) * (1 - cs);
}
float OverlayReal(float cb, float cs) { return HardLightOfReal(cb, cs, cb <= 0.5f); }
float DarkenReal(float cb, float cs) { return std::min(cb, cs); }
float LightenReal(float cb, float cs) { return std::max(cb, cs); }
// The tests run in this order so that a black layer stays black even under a full glow, and the
// division never sees a divisor of 0. The target is at most 1, also for a layer above 1.
float ColorDodgeReal(float cb, float cs) {
    if (cb == 0.0f) return 0.0f;
    if (cs >= 1.0f) return 1.0f;
    return std::min(1.0f, cb / (1 - cs));
}
// A layer at or above 1 is settled before the glow is looked at, so it gives 1 even where the glow
// is 0; the second test keeps 0 out of the divisor.
float ColorBurnReal(float cb, float cs) {
    if (cb >= 1.0f) return 1.0f;
    if (cs <= 0.0f) return 0.0f;
    return 1 - std::min(1.0f, (1 - cb) / cs);
}
float HardLightReal(float cb, float cs) { return HardLightOfReal(cb, cs, cs <= 0.5f); }
float SoftLightReal(float cb, float cs) {
    if (cs <= 0.5f) return cb - (1 - 2 * cs) * cb * (1 - cb);
    // The two curves meet at 0.25, where both give 0.5, and the root is only taken of values above
    // that, never of a negative one.
    float d = cb <= 0.25f ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
    return cb + (2 * cs - 1) * (d - cb);
}
float DifferenceReal(float cb, float cs) { return std::fabs(cb - cs); }
float ExclusionReal(float cb, float cs) { return cb + cs - 2 * cb * cs; }
float AddReal(float cb, float cs) { return cb + cs; }

// Searches by the mode field, so the order of the table does not matter except for its first row,
// screen, which any unknown mode falls back to.
const WideBlend &BlendOf(BlendMode mode) {
    for (int32_t i = 0; i < kWideBlendCount; ++i)
        if (kWideBlends[i].mode == mode) return kWideBlends[i];
    return kWideBlends[0];
}

template <typename T>
struct IntegerSamples {
    // The complement is worked in int and gives -1; the cast back to T turns that into 255 or
    // 65535.
    static constexpr uint32_t kMax = T(~T(0));
    static constexpr uint32_t kGlowScale = kMax / 255;  // 1 or 257
};

// The matte's alpha and colour at one pixel.
struct GlowAt {
    uint32_t alpha;
    uint32_t colour[3];
};

// Matte pixels are four bytes with alpha first, the layout of Pixel8.
GlowAt ReadGlow(const uint8_t *matte) { return GlowAt{matte[0], {matte[1], matte[2], matte[3]}}; }

// Premultiplied example at 8 bits: sample 64 under alpha 128 is straight 128; a target of 255 at
// weight 12750 mixes to 192, and 192 * 128 / 255 is stored as 96.
template <typename T>
void MixIntegerPixel(T *pixel, const WideRow &row, const GlowAt &glow, uint32_t weight,
                     const WideBlend &blend) {
    constexpr uint32_t max = IntegerSamples<T>::kMax;
    uint32_t alpha = row.alpha >= 0 ? pixel[row.alpha] : max;
    // Leaves the pixel before alpha is used as a divisor.
    if (alpha == 0) return;
    bool premultiplied = row.premultiplied && alpha < max;
    for (int c = 0; c < 3; ++c) {
        T &sample = pixel[row.colour[c]];
        uint32_t base = sample;
        // A stored sample larger than its alpha would come out above max, and the blend functions
        // subtract from max in unsigned arithmetic, so it is limited here. The product still fits
        // 32 bits at 65535 * 65535 plus half the alpha.
        if (premultiplied) base = std::min<uint32_t>(max, (base * max + alpha / 2) / alpha);
        uint32_t target = blend.integer(base, glow.colour[c] * IntegerSamples<T>::kGlowScale, max);
        uint64_t mixed = (uint64_t(base) * (kFullWeight - weight) + uint64_t(target) * weight +
                          kFullWeight / 2) /
                         kFullWeight;
        if (premultiplied) mixed = (mixed * alpha + max / 2) / max;
        sample = T(mixed);
    }
}

void MixFloatPixel(float *pixel, const WideRow &row, const GlowAt &glow, uint32_t weight,
                   const WideBlend &blend) {
    float alpha = row.alpha >= 0 ? pixel[row.alpha] : 1.0f;
    if (!(alpha > 0.0f)) return;  // NaN too
    // An alpha above 1 is divided out and multiplied back like any other; only exactly 1 needs
    // neither.
    bool premultiplied = row.premultiplied && alpha != 1.0f;
    float w = float(weight) / float(kFullWeight);
    for (int c = 0; c < 3; ++c) {
        float &sample = pixel[row.colour[c]];
        float base = premultiplied ? sample / alpha : sample;
        // Tested after the division, so a sample that overflows to infinity over a tiny alpha also
        // keeps its stored value.
        if (!std::isfinite(base)) continue;
        float target = blend.real(base, float(glow.colour[c]) / 255.0f);
        float mixed = base * (1.0f - w) + target * w;
        sample = premultiplied ? mixed * alpha : mixed;
    }
}

// samples and matte must both point at the first pixel of the span already; x counts from there in
// each.
template <typename T>
void MixSpan(T *samples, const WideRow &row, const uint8_t *matte, int32_t count, uint32_t opacity,
             const WideBlend &blend) {
    for (int32_t x = 0; x < count; ++x) {
        GlowAt glow = ReadGlow(matte + 4 * x);
        uint32_t weight = glow.alpha * opacity;
        // Skipping here leaves the stored samples bit for bit as they were, where a float divided
        // by alpha and multiplied back could change slightly.
        if (weight == 0) continue;
        T *pixel = samples + int64_t(x) * row.channels;
        // Resolved at compile time because each instantiation has only one branch that compiles: a
        // float pointer does not fit the integer mixer's counterpart, nor the reverse.
        if constexpr (std::is_same_v<T, float>)
            MixFloatPixel(pixel, row, glow, weight, blend);
        else
            MixIntegerPixel(pixel, row, glow, weight, blend);
    }
}

uint8_t FloatToByte(float value) {
    // Written as a negated comparison so that NaN gives 0 and never reaches lround.
    if (!(value > 0.0f)) return 0;
    if (value >= 1.0f) return 255;
    return uint8_t(std::lround(value * 255.0f));
}

uint8_t SampleToByte(const WideRow &row, const void *samples, int64_t index) {
    switch (row.type) {
        case WideU8: return static_cast<const uint8_t *>(samples)[index];
        case WideU16: {
            uint32_t value = static_cast<const uint16_t *>(samples)[index];
            // Adding half the divisor rounds to nearest: 128 becomes 0, and 129 becomes 1.
            return uint8_t((value * 255u + 32767u) / 65535u);
        }
        case WideFloat: return FloatToByte(static_cast<const float *>(samples)[index]);
    }
    return 0;
}

// The straight value of a premultiplied sample, from its value and its
// pixel's alpha, in float: the layer wants 8 bits only.
float StraightValue(const WideRow &row, const void *samples, int64_t pixel, int32_t channel) {
    auto value = [&](int32_t c) -> float {
        int64_t index = pixel * row.channels + c;
        switch (row.type) {
            case WideU8: return static_cast<const uint8_t *>(samples)[index] / 255.0f;
            case WideU16: return static_cast<const uint16_t *>(samples)[index] / 65535.0f;
            case WideFloat: return static_cast<const float *>(samples)[index];
        }
        return 0.0f;
    };
    // Needs a row that has an alpha channel; WideRowToLayer checks this before calling. An alpha
    // of 0, below 0 or NaN gives colour 0 without dividing.
    float alpha = value(row.alpha);
    return alpha > 0.0f ? value(channel) / alpha : 0.0f;
}

}  // namespace

// Screen must stay first, as BlendOf's fallback. The extern declaration in the header is what
// makes this const array visible to other files and to the functions above.
const WideBlend kWideBlends[] = {
    {BlendScreen, ScreenInteger, ScreenReal},
    {BlendNormal, NormalInteger, NormalReal},
    {BlendMultiply, MultiplyInteger, MultiplyReal},
    {BlendOverlay, OverlayInteger, OverlayReal},
    {BlendDarken, DarkenInteger, DarkenReal},
    {BlendLighten, LightenInteger, LightenReal},
    {BlendColorDodge, ColorDodgeInteger, ColorDodgeReal},
    {BlendColorBurn, ColorBurnInteger, ColorBurnReal},
    {BlendHardLight, HardLightInteger, HardLightReal},
    {BlendSoftLight, SoftLightInteger, SoftLightReal},
    {BlendDifference, DifferenceInteger, DifferenceReal},
    {BlendExclusion, ExclusionInteger, ExclusionReal},
    {BlendAdd, AddInteger, AddReal},
};
// Checks the number of rows only; a mode listed twice in place of another would pass.
static_assert(sizeof kWideBlends / sizeof kWideBlends[0] == BlendModeCount,
              "every blend mode has its functions");
const int32_t kWideBlendCount = int32_t(sizeof kWideBlends / sizeof kWideBlends[0]);

void CompositeWideRow(const PixelBuffer &matte, int32_t originX, int32_t matteY,
                      const CompositeSettings &settings, const WideRow &row, int32_t width) {
    if (matteY < 0 || matteY >= matte.height) return;
    // With originX = -3, a matte 5 wide and a row of 10, first is 3 and end is 8, so pixels 3 to 7
    // lie under matte columns 0 to 4. Using first as the lower limit of end makes a row wholly
    // beside the matte an empty span.
    int32_t first = std::clamp(-originX, 0, width);
    int32_t end = std::clamp(matte.width - originX, first, width);
    if (end <= first) return;
    const uint8_t *matteRow = reinterpret_cast<const uint8_t *>(matte.data) +
                              int64_t(matteY) * matte.rowBytes + int64_t(first + originX) * 4;
    const WideBlend &blend = BlendOf(settings.mode);
    // Must be 0 to 100: beyond that a weight could exceed kFullWeight, and the layer's share in
    // MixIntegerPixel would wrap.
    uint32_t opacity = uint32_t(settings.opacityPercent);
    // Counted in samples, not bytes; the typed pointers below scale it.
    int64_t offset = int64_t(first) * row.channels;
    switch (row.type) {
        case WideU8:
            MixSpan(static_cast<uint8_t *>(row.samples) + offset, row, matteRow, end - first,
                    opacity, blend);
            break;
        case WideU16:
            MixSpan(static_cast<uint16_t *>(row.samples) + offset, row, matteRow, end - first,
                    opacity, blend);
            break;
        case WideFloat:
            MixSpan(static_cast<float *>(row.samples) + offset, row, matteRow, end - first, opacity,
                    blend);
            break;
    }
}

void WideRowToLayer(const WideRow &row, int32_t width, Pixel8 *layer) {
    for (int32_t x = 0; x < width; ++x) {
        int64_t base = int64_t(x) * row.channels;
        uint8_t alpha = row.alpha >= 0 ? SampleToByte(row, row.samples, base + row.alpha) : 255;
        uint8_t colour[3];
        for (int c = 0; c < 3; ++c) {
            // Dividing before the reduction to 8 bits keeps dark, thin pixels right: a 16-bit
            // sample of 100 under alpha 200 is 0.5 and gives 128, while their bytes, 0 and 1,
            // would give 0.
            colour[c] = row.premultiplied && row.alpha >= 0
                            ? FloatToByte(StraightValue(row, row.samples, x, row.colour[c]))
                            : SampleToByte(row, row.samples, base + row.colour[c]);
        }
        layer[x] = Pixel8{alpha, colour[0], colour[1], colour[2]};
    }
}
