// The encoder's filter choice with AVX2: this file alone is built for AVX2,
// and its function is called only when the processor reports it
// (png_filters.cpp). The five sums come from one pass over the row, 32
// bytes at a time, and only the chosen filter is then written: the
// residuals of every filter are formed in registers, Paeth's predictor in
// 16-bit lanes, and their magnitudes summed by _mm256_sad_epu8. The sums
// are the plain loops' exactly, so the choice is the same.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "png/png_filters.h"
#include "png/simd/filter_row_avx2.h"

namespace png_avx2 {
#include "png/simd/filter_rows.inc"

namespace {

inline __m256i PaethPredictor32(__m256i a, __m256i b, __m256i c, bool high) {
    const __m256i zero = _mm256_setzero_si256();
    __m256i a16 = high ? _mm256_unpackhi_epi8(a, zero) : _mm256_unpacklo_epi8(a, zero);
    __m256i b16 = high ? _mm256_unpackhi_epi8(b, zero) : _mm256_unpacklo_epi8(b, zero);
    __m256i c16 = high ? _mm256_unpackhi_epi8(c, zero) : _mm256_unpacklo_epi8(c, zero);
    __m256i bc = _mm256_sub_epi16(b16, c16), ac = _mm256_sub_epi16(a16, c16);
    __m256i pa = _mm256_abs_epi16(bc), pb = _mm256_abs_epi16(ac);
    __m256i pc = _mm256_abs_epi16(_mm256_add_epi16(bc, ac));
    __m256i notA = _mm256_or_si256(_mm256_cmpgt_epi16(pa, pb), _mm256_cmpgt_epi16(pa, pc));
    __m256i bOrC = _mm256_blendv_epi8(b16, c16, _mm256_cmpgt_epi16(pb, pc));
    return _mm256_blendv_epi8(a16, bOrC, notA);
}

inline __m256i Magnitudes(__m256i residuals) {
    return _mm256_sad_epu8(_mm256_abs_epi8(residuals), _mm256_setzero_si256());
}

void FilterSumsAvx2(const uint8_t *row, const uint8_t *previous, size_t bytes, uint32_t sums[5]) {
    // The first pixel has no left neighbours: its bytes are summed plainly.
    for (int type = 0; type < 5; ++type) sums[type] = 0;
    for (size_t i = 0; i < kPixel && i < bytes; ++i) {
        int x = row[i], b = previous[i];
        sums[FilterNone] += ResidualSum(row + i, 1);
        uint8_t residuals[4] = {uint8_t(x), uint8_t(x - b), uint8_t(x - (b >> 1)), uint8_t(x - b)};
        for (int type = 1; type < 5; ++type) sums[type] += ResidualSum(residuals + type - 1, 1);
    }
    __m256i total[5];
    for (__m256i &t : total) t = _mm256_setzero_si256();
    const __m256i one = _mm256_set1_epi8(1);
    size_t i = kPixel;
    for (; i + 32 <= bytes; i += 32) {
        __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i));
        __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(row + i - kPixel));
        __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(previous + i));
        __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(previous + i - kPixel));
        // floor((a + b) / 2): the rounded-up average less the odd bit.
        __m256i average =
            _mm256_sub_epi8(_mm256_avg_epu8(a, b), _mm256_and_si256(_mm256_xor_si256(a, b), one));
        __m256i paeth =
            _mm256_packus_epi16(PaethPredictor32(a, b, c, false), PaethPredictor32(a, b, c, true));
        total[FilterNone] = _mm256_add_epi64(total[FilterNone], Magnitudes(x));
        total[FilterSub] = _mm256_add_epi64(total[FilterSub], Magnitudes(_mm256_sub_epi8(x, a)));
        total[FilterUp] = _mm256_add_epi64(total[FilterUp], Magnitudes(_mm256_sub_epi8(x, b)));
        total[FilterAverage] =
            _mm256_add_epi64(total[FilterAverage], Magnitudes(_mm256_sub_epi8(x, average)));
        total[FilterPaeth] =
            _mm256_add_epi64(total[FilterPaeth], Magnitudes(_mm256_sub_epi8(x, paeth)));
    }
    for (int type = 0; type < 5; ++type) {
        alignas(32) uint64_t lanes[4];
        _mm256_store_si256(reinterpret_cast<__m256i *>(lanes), total[type]);
        sums[type] += uint32_t(lanes[0] + lanes[1] + lanes[2] + lanes[3]);
    }
    for (; i < bytes; ++i) {
        int x = row[i], a = row[i - kPixel], b = previous[i], c = previous[i - kPixel];
        uint8_t residuals[5] = {uint8_t(x), uint8_t(x - a), uint8_t(x - b),
                                uint8_t(x - ((a + b) >> 1)), uint8_t(x - PaethPredictor(a, b, c))};
        for (int type = 0; type < 5; ++type) sums[type] += ResidualSum(residuals + type, 1);
    }
}

}  // namespace

void FilterRowAvx2(const uint8_t *row, const uint8_t *previous, size_t bytes, const FilterScratch &,
                   uint8_t *out) {
    uint32_t sums[5];
    FilterSumsAvx2(row, previous, bytes, sums);
    uint8_t bestType = FilterNone;
    for (uint8_t type = FilterSub; type <= FilterPaeth; ++type)
        if (sums[type] < sums[bestType]) bestType = type;
    out[0] = bestType;
    switch (bestType) {
        case FilterNone: std::memcpy(out + 1, row, bytes); break;
        case FilterSub: SubRow(row, bytes, out + 1); break;
        case FilterUp: UpRow(row, previous, bytes, out + 1); break;
        case FilterAverage: AverageRow(row, previous, bytes, out + 1); break;
        default: PaethRow(row, previous, bytes, out + 1); break;
    }
}

}  // namespace png_avx2
