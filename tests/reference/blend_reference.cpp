/*
 * Computes each blend mode's result for a pair of 8-bit values in exact integer fractions, so no
 * floating-point rounding can enter a reference value. ReferenceTarget forms the two fractions,
 * picks the mode's formula and rounds once, at the end. ReferenceMix looks the target up in a
 * table that ReferenceTarget filled earlier and weights it against the layer value in plain
 * integers.
 */
#include "tests/reference/blend_reference.h"

#include <vector>

namespace {

// An exact fraction num / den, den > 0; the values stay far inside 128 bits.
struct Fraction {
    __int128 num;
    __int128 den;
};

Fraction Of(int64_t num, int64_t den = 1) { return Fraction{num, den}; }
Fraction operator+(Fraction a, Fraction b) {
    return Fraction{a.num * b.den + b.num * a.den, a.den * b.den};
}
Fraction operator-(Fraction a, Fraction b) {
    return Fraction{a.num * b.den - b.num * a.den, a.den * b.den};
}
Fraction operator*(Fraction a, Fraction b) { return Fraction{a.num * b.num, a.den * b.den}; }
Fraction operator/(Fraction a, Fraction b) {
    // A negative divisor hands its sign to the numerator, because the comparisons cross-multiply
    // and are right only while both denominators are positive. A zero divisor must be ruled out by
    // the caller.
    return b.num < 0 ? Fraction{-a.num * b.den, a.den * -b.num}
                     : Fraction{a.num * b.den, a.den * b.num};
}
bool operator<(Fraction a, Fraction b) { return a.num * b.den < b.num * a.den; }
bool operator<=(Fraction a, Fraction b) { return !(b < a); }
Fraction Min(Fraction a, Fraction b) { return b < a ? b : a; }
Fraction Max(Fraction a, Fraction b) { return a < b ? b : a; }

__int128 FloorDiv(__int128 num, __int128 den) {
    __int128 q = num / den;
    // C++ division truncates toward zero, so a negative inexact quotient is one too high: -3 / 2
    // gives -1 and becomes -2.
    return (num % den != 0 && num < 0) ? q - 1 : q;
}

// 255 v rounded to the nearest level, halves up.
uint8_t Level(Fraction v) { return uint8_t(FloorDiv(2 * 255 * v.num + v.den, 2 * v.den)); }

const Fraction kHalf = Of(1, 2), kOne = Of(1);

Fraction Multiply(Fraction cb, Fraction cs) { return cb * cs; }
Fraction Screen(Fraction cb, Fraction cs) { return cb + cs - cb * cs; }
Fraction HardLight(Fraction cb, Fraction cs) {
    // The second argument picks the branch, which is why Overlay can reuse this with its arguments
    // swapped.
    return cs <= kHalf ? Multiply(cb, Of(2) * cs) : Screen(cb, Of(2) * cs - kOne);
}

// Soft light above Cs = 1/2 with D(Cb) = sqrt(Cb): the largest level k with
// k <= 255 (Cb + a (sqrt(Cb) - Cb)) + 1/2, a = 2 Cs - 1 > 0, found by
// comparing 255 a sqrt(Cb) >= k - 1/2 - 255 Cb + 255 a Cb squared.
uint8_t SoftLightRootLevel(Fraction cb, Fraction cs) {
    // This a already carries the factor 255, so the terms below use it without another one.
    Fraction a = Of(255) * (Of(2) * cs - kOne);
    int level = 0;
    for (int k = 1; k <= 255; ++k) {
        Fraction right = Of(k) - kHalf - Of(255) * cb + a * cb;
        // A right side of zero or less holds at once, since the root term is not negative;
        // squaring it would lose the sign. The right side grows with k, so the last hit is the
        // largest level.
        if (right <= Of(0) || right * right <= a * a * cb) level = k;
    }
    return uint8_t(level);
}

}  // namespace

uint8_t ReferenceTarget(BlendMode mode, uint8_t base, uint8_t glow) {
    const Fraction cb = Of(base, 255), cs = Of(glow, 255);
    switch (mode) {
        case BlendNormal: return Level(cs);
        case BlendMultiply: return Level(Multiply(cb, cs));
        case BlendScreen: return Level(Screen(cb, cs));
        case BlendOverlay: return Level(HardLight(cs, cb));
        case BlendDarken: return Level(Min(cb, cs));
        case BlendLighten: return Level(Max(cb, cs));
        case BlendColorDodge:
            // Tested before glow, so base 0 with glow 255 gives 0; the next test keeps the divisor
            // 1 - Cs above zero.
            if (base == 0) return 0;
            if (glow == 255) return 255;
            return Level(Min(kOne, cb / (kOne - cs)));
        case BlendColorBurn:
            if (base == 255) return 255;
            if (glow == 0) return 0;
            return Level(kOne - Min(kOne, (kOne - cb) / cs));
        case BlendHardLight: return Level(HardLight(cb, cs));
        case BlendSoftLight:
            if (cs <= kHalf) return Level(cb - (kOne - Of(2) * cs) * cb * (kOne - cb));
            if (cb <= Of(1, 4)) {
                // At Cb = 1/4 this polynomial gives ((4 - 12) / 4 + 4) / 4 = 1/2, which is the
                // root of 1/4, so the two branches meet.
                Fraction d = ((Of(16) * cb - Of(12)) * cb + Of(4)) * cb;
                return Level(cb + (Of(2) * cs - kOne) * (d - cb));
            }
            return SoftLightRootLevel(cb, cs);
        case BlendDifference: return Level(cb < cs ? cs - cb : cb - cs);
        case BlendExclusion: return Level(cb + cs - Of(2) * cb * cs);
        case BlendAdd: return Level(Min(kOne, cb + cs));
        default: return 0;
    }
}

namespace {

// Every mode's targets, worked out once, for callers that mix many pixels.
struct TargetTables {
    TargetTables() : values(size_t(BlendModeCount) * 65536) {
        for (int mode = 0; mode < BlendModeCount; ++mode)
            for (int glow = 0; glow < 256; ++glow)
                for (int base = 0; base < 256; ++base)
                    values[(size_t(mode) * 256 + glow) * 256 + base] =
                        ReferenceTarget(BlendMode(mode), uint8_t(base), uint8_t(glow));
    }
    std::vector<uint8_t> values;
};

}  // namespace

uint8_t ReferenceMix(BlendMode mode, uint8_t base, uint8_t glow, uint8_t matteAlpha,
                     int32_t opacity, uint8_t layerAlpha) {
    if (layerAlpha == 0) return base;
    static const TargetTables tables;
    int64_t weight = int64_t(matteAlpha) * opacity;  // of 255 x 100
    int64_t target = tables.values[(size_t(mode) * 256 + glow) * 256 + base];
    // Adding 12750, half the divisor, rounds halves up as long as opacity is 0 to 100, which keeps
    // both weights from going negative.
    return uint8_t((base * (25500 - weight) + target * weight + 12750) / 25500);
}
