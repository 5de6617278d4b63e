// Eight 32-bit lanes in two 128-bit registers, for the SSE2 variant of the
// passes, which every x86-64 processor runs: the same operations as
// lanes_avx2.h, with the few that SSE2 lacks (32-bit multiply, unsigned
// 32-bit pack) built from the ones it has. Everything lives in the
// namespace blur_sse2, that of the variant's code (simd/vector_passes.h).
#ifndef INNERGLOW_BLUR_SIMD_LANES_SSE2_H
#define INNERGLOW_BLUR_SIMD_LANES_SSE2_H

#include "blur/simd/vector_divider.h"

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>

namespace blur_sse2 {

struct Lanes {
    __m128i low;   // lanes 0 to 3
    __m128i high;  // lanes 4 to 7
};

constexpr int32_t kTransposeTile = 16;

inline Lanes LanesZero() { return Lanes{_mm_setzero_si128(), _mm_setzero_si128()}; }

inline Lanes LanesBroadcast(int32_t value) {
    return Lanes{_mm_set1_epi32(value), _mm_set1_epi32(value)};
}

inline Lanes LanesAdd(Lanes a, Lanes b) {
    return Lanes{_mm_add_epi32(a.low, b.low), _mm_add_epi32(a.high, b.high)};
}

inline Lanes LanesSub(Lanes a, Lanes b) {
    return Lanes{_mm_sub_epi32(a.low, b.low), _mm_sub_epi32(a.high, b.high)};
}

// Low 32 bits of four 32 x 32-bit products, from the even and odd
// widening products.
inline __m128i MultiplyLow(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_si128(a, 4), _mm_srli_si128(b, 4));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

inline Lanes LanesMulLow(Lanes a, Lanes b) {
    return Lanes{MultiplyLow(a.low, b.low), MultiplyLow(a.high, b.high)};
}

inline Lanes LanesFromBytes(const uint8_t *bytes) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i words =
        _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes)), zero);
    return Lanes{_mm_unpacklo_epi16(words, zero), _mm_unpackhi_epi16(words, zero)};
}

inline Lanes LanesFromWords(const uint16_t *words) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i loaded = _mm_loadu_si128(reinterpret_cast<const __m128i *>(words));
    return Lanes{_mm_unpacklo_epi16(loaded, zero), _mm_unpackhi_epi16(loaded, zero)};
}

inline Lanes LanesLoad(const unsigned char *at) {
    return Lanes{_mm_loadu_si128(reinterpret_cast<const __m128i *>(at)),
                 _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 16))};
}

inline void LanesStore(unsigned char *at, Lanes a) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at), a.low);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(at + 16), a.high);
}

inline __m128i ColumnOutputQuad(__m128i tent, __m128i multiplier) {
    const __m128i product = MultiplyLow(_mm_srai_epi32(tent, 8), multiplier);
    return _mm_srai_epi32(_mm_add_epi32(product, _mm_set1_epi32(524288)), 20);
}

inline Lanes LanesColumnOutput(Lanes tent, Lanes multiplier) {
    return Lanes{ColumnOutputQuad(tent.low, multiplier.low),
                 ColumnOutputQuad(tent.high, multiplier.high)};
}

// Outputs are 0 to a few thousand: the signed pack to 16 bits keeps them,
// the unsigned pack to bytes limits them to 255.
inline __m128i OutputBytes16(Lanes a, Lanes b) {
    return _mm_packus_epi16(_mm_packs_epi32(a.low, a.high), _mm_packs_epi32(b.low, b.high));
}

inline void LanesStoreBytes8(uint8_t *out, Lanes a) {
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), OutputBytes16(a, a));
}

inline void LanesStoreBytes16(uint8_t *out, Lanes a, Lanes b) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), OutputBytes16(a, b));
}

inline void LanesStoreBytes32(uint8_t *out, Lanes a, Lanes b, Lanes c, Lanes d) {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), OutputBytes16(a, b));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 16), OutputBytes16(c, d));
}

// floor(256 T / d) as the upper half of (T << shift) x m (see VectorDivider).
struct LanesDivider {
    __m128i multiplier;
    __m128i shift;
    bool shifted;  // shift is not 0; from r = 17 on it is
};

inline LanesDivider MakeLanesDivider(int32_t divisor) {
    const VectorDivider divider = MakeVectorDivider(divisor);
    return LanesDivider{_mm_set1_epi32(static_cast<int32_t>(divider.multiplier)),
                        _mm_cvtsi32_si128(divider.shift), divider.shift != 0};
}

template <bool kShifted>
inline __m128i DivideQuad(__m128i tent, const LanesDivider &divider) {
    const __m128i n = kShifted ? _mm_sll_epi32(tent, divider.shift) : tent;
    const __m128i even = _mm_mul_epu32(n, divider.multiplier);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(n, 32), divider.multiplier);
    const __m128i upperHalves = _mm_set_epi32(-1, 0, -1, 0);
    return _mm_or_si128(_mm_srli_epi64(even, 32), _mm_and_si128(odd, upperHalves));
}

template <bool kShifted>
inline Lanes LanesDivide(Lanes tent, const LanesDivider &divider) {
    return Lanes{DivideQuad<kShifted>(tent.low, divider), DivideQuad<kShifted>(tent.high, divider)};
}

// Positions x .. x + 15 of eight source rows, position-major, to out: 8
// bytes per position, row k's sample at byte k.
inline void TransposeRowsIn(const uint8_t *const rows[8], int32_t x, uint8_t *out) {
    __m128i r[8];
    for (int32_t k = 0; k < 8; ++k) {
        r[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(rows[k] + x));
    }
    const __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpackhi_epi8(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi8(r[2], r[3]), a3 = _mm_unpackhi_epi8(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi8(r[4], r[5]), a5 = _mm_unpackhi_epi8(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi8(r[6], r[7]), a7 = _mm_unpackhi_epi8(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi16(a0, a2), b1 = _mm_unpackhi_epi16(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi16(a1, a3), b3 = _mm_unpackhi_epi16(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi16(a4, a6), b5 = _mm_unpackhi_epi16(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi16(a5, a7), b7 = _mm_unpackhi_epi16(a5, a7);
    // c[j]: positions 2j and 2j + 1, eight rows each.
    const __m128i c[8] = {
        _mm_unpacklo_epi32(b0, b4), _mm_unpackhi_epi32(b0, b4), _mm_unpacklo_epi32(b1, b5),
        _mm_unpackhi_epi32(b1, b5), _mm_unpacklo_epi32(b2, b6), _mm_unpackhi_epi32(b2, b6),
        _mm_unpacklo_epi32(b3, b7), _mm_unpackhi_epi32(b3, b7),
    };
    for (int32_t j = 0; j < 8; ++j) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + j * 16), c[j]);
    }
}

// Quotients 0 to 65280 to 16 bits: shifted into the signed range for the
// signed pack, then back.
inline __m128i QuotientWords(Lanes q) {
    const __m128i bias = _mm_set1_epi32(32768);
    const __m128i packed = _mm_packs_epi32(_mm_sub_epi32(q.low, bias), _mm_sub_epi32(q.high, bias));
    return _mm_xor_si128(packed, _mm_set1_epi16(static_cast<int16_t>(0x8000)));
}

inline void TransposeOutputsOut(const Lanes staged[8], uint16_t *const rows[8], int32_t x) {
    __m128i p[8];  // p[j]: position j, rows 0 to 7
    for (int32_t j = 0; j < 8; ++j) { p[j] = QuotientWords(staged[j]); }
    const __m128i a0 = _mm_unpacklo_epi16(p[0], p[1]), a1 = _mm_unpackhi_epi16(p[0], p[1]);
    const __m128i a2 = _mm_unpacklo_epi16(p[2], p[3]), a3 = _mm_unpackhi_epi16(p[2], p[3]);
    const __m128i a4 = _mm_unpacklo_epi16(p[4], p[5]), a5 = _mm_unpackhi_epi16(p[4], p[5]);
    const __m128i a6 = _mm_unpacklo_epi16(p[6], p[7]), a7 = _mm_unpackhi_epi16(p[6], p[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    const __m128i row[8] = {
        _mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4), _mm_unpacklo_epi64(b1, b5),
        _mm_unpackhi_epi64(b1, b5), _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
        _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7),
    };
    for (int32_t k = 0; k < 8; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(rows[k] + x), row[k]);
    }
}

inline int32_t LanesElement(Lanes a, int32_t lane) {
    alignas(16) int32_t values[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(values), a.low);
    _mm_store_si128(reinterpret_cast<__m128i *>(values + 4), a.high);
    return values[lane];
}

}  // namespace blur_sse2

#endif
