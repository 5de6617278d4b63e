// Eight 32-bit lanes in one 256-bit register, for the AVX2 variant of the
// passes: one lane per row in the row pass, one per column in the column
// pass. Together with lanes_sse2.h it gives the vector passes the same
// operations on every instruction set. Everything lives in the namespace
// blur_avx2, that of the variant's code (simd/vector_passes.h), so that no
// copy of it can ever serve a processor without AVX2.
#ifndef INNERGLOW_BLUR_SIMD_LANES_AVX2_H
#define INNERGLOW_BLUR_SIMD_LANES_AVX2_H

#include "blur/simd/vector_divider.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

namespace blur_avx2 {

struct Lanes {
    __m256i v;
};

// Positions the input transposition handles per call.
constexpr int32_t kTransposeTile = 32;

inline Lanes LanesZero() { return Lanes{_mm256_setzero_si256()}; }
inline Lanes LanesBroadcast(int32_t value) { return Lanes{_mm256_set1_epi32(value)}; }
inline Lanes LanesAdd(Lanes a, Lanes b) { return Lanes{_mm256_add_epi32(a.v, b.v)}; }
inline Lanes LanesSub(Lanes a, Lanes b) { return Lanes{_mm256_sub_epi32(a.v, b.v)}; }
inline Lanes LanesMulLow(Lanes a, Lanes b) { return Lanes{_mm256_mullo_epi32(a.v, b.v)}; }

// Eight bytes, or eight 16-bit samples, widened to 32 bits.
inline Lanes LanesFromBytes(const uint8_t *bytes) {
    return Lanes{_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(bytes)))};
}

inline Lanes LanesFromWords(const uint16_t *words) {
    return Lanes{_mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(words)))};
}

inline Lanes LanesLoad(const unsigned char *at) {
    return Lanes{_mm256_loadu_si256(reinterpret_cast<const __m256i *>(at))};
}

inline void LanesStore(unsigned char *at, Lanes a) {
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(at), a.v);
}

// ((T >> 8) x M + 2^19) >> 20 per lane, not yet limited to 255.
inline Lanes LanesColumnOutput(Lanes tent, Lanes multiplier) {
    const __m256i product = _mm256_mullo_epi32(_mm256_srai_epi32(tent.v, 8), multiplier.v);
    return Lanes{_mm256_srai_epi32(_mm256_add_epi32(product, _mm256_set1_epi32(524288)), 20)};
}

// Eight outputs to bytes, each limited to 0..255 (they are never negative).
inline void LanesStoreBytes8(uint8_t *out, Lanes a) {
    const __m256i words = _mm256_packus_epi32(a.v, a.v);
    const __m256i bytes = _mm256_packus_epi16(words, words);
    const __m128i joined =
        _mm_unpacklo_epi32(_mm256_castsi256_si128(bytes), _mm256_extracti128_si256(bytes, 1));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), joined);
}

// Sixteen outputs (two lanes of eight columns) to bytes at once.
inline void LanesStoreBytes16(uint8_t *out, Lanes a, Lanes b) {
    const __m256i ab = _mm256_packus_epi32(a.v, b.v);  // a0-3 b0-3 | a4-7 b4-7
    const __m256i bytes = _mm256_packus_epi16(ab, ab);
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 0, 4, 1, 5);
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(bytes, order)));
}

// Thirty-two outputs (four lanes of eight columns) to bytes at once.
inline void LanesStoreBytes32(uint8_t *out, Lanes a, Lanes b, Lanes c, Lanes d) {
    const __m256i ab = _mm256_packus_epi32(a.v, b.v);  // a0-3 b0-3 | a4-7 b4-7
    const __m256i cd = _mm256_packus_epi32(c.v, d.v);
    const __m256i bytes = _mm256_packus_epi16(ab, cd);  // a0-3 b0-3 c0-3 d0-3 | a4-7 ...
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    _mm256_storeu_si256(reinterpret_cast<__m256i *>(out),
                        _mm256_permutevar8x32_epi32(bytes, order));
}

// The first pass's exact division: floor(256 T / d) as the upper half of
// (T << shift) x m (see VectorDivider).
struct LanesDivider {
    __m256i multiplier;
    __m128i shift;
    bool shifted;  // shift is not 0; from r = 17 on it is
};

inline LanesDivider MakeLanesDivider(int32_t divisor) {
    const VectorDivider divider = MakeVectorDivider(divisor);
    return LanesDivider{_mm256_set1_epi32(static_cast<int32_t>(divider.multiplier)),
                        _mm_cvtsi32_si128(divider.shift), divider.shift != 0};
}

template <bool kShifted>
inline Lanes LanesDivide(Lanes tent, const LanesDivider &divider) {
    const __m256i n = kShifted ? _mm256_sll_epi32(tent.v, divider.shift) : tent.v;
    const __m256i even = _mm256_mul_epu32(n, divider.multiplier);
    const __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(n, 32), divider.multiplier);
    return Lanes{_mm256_blend_epi32(_mm256_srli_epi64(even, 32), odd, 0xAA)};
}

// Positions x .. x + 31 of eight source rows, position-major, to out: 8
// bytes per position, row k's sample at byte k.
inline void TransposeRowsIn(const uint8_t *const rows[8], int32_t x, uint8_t *out) {
    __m256i r[8];
    for (int32_t k = 0; k < 8; ++k) {
        r[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(rows[k] + x));
    }
    // Within each 128-bit half: bytes of row pairs, then words of row
    // quads, then all eight rows per position.
    const __m256i a0 = _mm256_unpacklo_epi8(r[0], r[1]), a1 = _mm256_unpackhi_epi8(r[0], r[1]);
    const __m256i a2 = _mm256_unpacklo_epi8(r[2], r[3]), a3 = _mm256_unpackhi_epi8(r[2], r[3]);
    const __m256i a4 = _mm256_unpacklo_epi8(r[4], r[5]), a5 = _mm256_unpackhi_epi8(r[4], r[5]);
    const __m256i a6 = _mm256_unpacklo_epi8(r[6], r[7]), a7 = _mm256_unpackhi_epi8(r[6], r[7]);
    const __m256i b0 = _mm256_unpacklo_epi16(a0, a2), b1 = _mm256_unpackhi_epi16(a0, a2);
    const __m256i b2 = _mm256_unpacklo_epi16(a1, a3), b3 = _mm256_unpackhi_epi16(a1, a3);
    const __m256i b4 = _mm256_unpacklo_epi16(a4, a6), b5 = _mm256_unpackhi_epi16(a4, a6);
    const __m256i b6 = _mm256_unpacklo_epi16(a5, a7), b7 = _mm256_unpackhi_epi16(a5, a7);
    // c[j]: positions 2j, 2j + 1 in the low half, 16 more in the high half.
    const __m256i c[8] = {
        _mm256_unpacklo_epi32(b0, b4), _mm256_unpackhi_epi32(b0, b4), _mm256_unpacklo_epi32(b1, b5),
        _mm256_unpackhi_epi32(b1, b5), _mm256_unpacklo_epi32(b2, b6), _mm256_unpackhi_epi32(b2, b6),
        _mm256_unpacklo_epi32(b3, b7), _mm256_unpackhi_epi32(b3, b7),
    };
    uint8_t *low = out;
    uint8_t *high = out + 16 * 8;
    for (int32_t j = 0; j < 8; j += 2) {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(low + j * 16),
                            _mm256_permute2x128_si256(c[j], c[j + 1], 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(high + j * 16),
                            _mm256_permute2x128_si256(c[j], c[j + 1], 0x31));
    }
}

// Eight positions' quotients (staged[p] holds rows 0..7 of position p) into
// eight rows of 16-bit samples. The quotients never exceed 65280.
inline void TransposeOutputsOut(const Lanes staged[8], uint16_t *const rows[8], int32_t x) {
    const __m256i a = _mm256_packus_epi32(staged[0].v, staged[1].v);
    const __m256i b = _mm256_packus_epi32(staged[2].v, staged[3].v);
    const __m256i c = _mm256_packus_epi32(staged[4].v, staged[5].v);
    const __m256i d = _mm256_packus_epi32(staged[6].v, staged[7].v);
    const __m256i e0 = _mm256_unpacklo_epi16(a, b), e1 = _mm256_unpackhi_epi16(a, b);
    const __m256i e2 = _mm256_unpacklo_epi16(c, d), e3 = _mm256_unpackhi_epi16(c, d);
    const __m256i f0 = _mm256_unpacklo_epi32(e0, e2), f1 = _mm256_unpackhi_epi32(e0, e2);
    const __m256i f2 = _mm256_unpacklo_epi32(e1, e3), f3 = _mm256_unpackhi_epi32(e1, e3);
    // g[k]: row k in the low half, row k + 4 in the high half.
    const __m256i g[4] = {_mm256_unpacklo_epi16(f0, f2), _mm256_unpackhi_epi16(f0, f2),
                          _mm256_unpacklo_epi16(f1, f3), _mm256_unpackhi_epi16(f1, f3)};
    for (int32_t k = 0; k < 4; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(rows[k] + x), _mm256_castsi256_si128(g[k]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(rows[k + 4] + x),
                         _mm256_extracti128_si256(g[k], 1));
    }
}

// One lane's value, for the positions left over after the last full tile.
inline int32_t LanesElement(Lanes a, int32_t lane) {
    alignas(32) int32_t values[8];
    _mm256_store_si256(reinterpret_cast<__m256i *>(values), a.v);
    return values[lane];
}

}  // namespace blur_avx2

#endif
