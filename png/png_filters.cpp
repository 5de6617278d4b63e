// PNG row filters. Encoding tries all five filters on each row and keeps the
// one with the smallest sum of residual magnitudes (the heuristic libpng
// uses); each candidate is a plain loop over the row's bytes that the
// compiler vectorizes. Decoding undoes one filter per row. Sub, Average and
// Paeth depend on the pixel to the left, so their reversal runs a pixel at
// a time; for 4-byte pixels it works on the four channels at once in SSE2
// registers, as libpng's own SSE2 code does.
#include "png/png_filters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

constexpr size_t kPixel = 4;  // the encoder writes RGBA only

// The encoder's loops are inlined into one body compiled twice, for AVX2
// and for the baseline.
#define kInline inline __attribute__((always_inline))

uint8_t PaethPredictor(int a, int b, int c) {
    int pa = std::abs(b - c);
    int pb = std::abs(a - c);
    int pc = std::abs(a + b - 2 * c);
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    return static_cast<uint8_t>(pb <= pc ? b : c);
}

kInline uint32_t ResidualSum(const uint8_t *residuals, size_t bytes) {
    uint32_t sum = 0;
    for (size_t i = 0; i < bytes; ++i) {
        int value = static_cast<int8_t>(residuals[i]);
        sum += static_cast<uint32_t>(value < 0 ? -value : value);
    }
    return sum;
}

kInline void SubRow(const uint8_t *row, size_t bytes, uint8_t *out) {
    for (size_t i = 0; i < kPixel && i < bytes; ++i) out[i] = row[i];
    for (size_t i = kPixel; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - kPixel]);
}

kInline void UpRow(const uint8_t *row, const uint8_t *previous, size_t bytes, uint8_t *out) {
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - previous[i]);
}

kInline void AverageRow(const uint8_t *row, const uint8_t *previous, size_t bytes, uint8_t *out) {
    for (size_t i = 0; i < kPixel && i < bytes; ++i)
        out[i] = static_cast<uint8_t>(row[i] - (previous[i] >> 1));
    for (size_t i = kPixel; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(row[i] - ((row[i - kPixel] + previous[i]) >> 1));
}

kInline void PaethRow(const uint8_t *row, const uint8_t *previous, size_t bytes, uint8_t *out) {
    for (size_t i = 0; i < kPixel && i < bytes; ++i)
        out[i] = static_cast<uint8_t>(row[i] - previous[i]);
    for (size_t i = kPixel; i < bytes; ++i) {
        int a = row[i - kPixel], b = previous[i], c = previous[i - kPixel];
        int pa = b > c ? b - c : c - b;
        int pb = a > c ? a - c : c - a;
        int pc = a + b - 2 * c;
        pc = pc < 0 ? -pc : pc;
        int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        out[i] = static_cast<uint8_t>(row[i] - predicted);
    }
}

// The same for a piece that starts inside the row: its left neighbours are
// the bytes before it.
kInline void SubRowAfter(const uint8_t *row, size_t bytes, uint8_t *out) {
    for (size_t i = 0; i < bytes; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - kPixel]);
}

kInline void AverageRowAfter(const uint8_t *row, const uint8_t *previous, size_t bytes,
                             uint8_t *out) {
    for (size_t i = 0; i < bytes; ++i)
        out[i] = static_cast<uint8_t>(row[i] - ((row[i - kPixel] + previous[i]) >> 1));
}

kInline void PaethRowAfter(const uint8_t *row, const uint8_t *previous, size_t bytes,
                           uint8_t *out) {
    for (size_t i = 0; i < bytes; ++i) {
        int a = row[i - kPixel], b = previous[i], c = previous[i - kPixel];
        int pa = b > c ? b - c : c - b;
        int pb = a > c ? a - c : c - a;
        int pc = a + b - 2 * c;
        pc = pc < 0 ? -pc : pc;
        int predicted = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
        out[i] = static_cast<uint8_t>(row[i] - predicted);
    }
}

void UndoSub(uint8_t *row, size_t bytes, int pixelBytes) {
    for (size_t i = size_t(pixelBytes); i < bytes; ++i)
        row[i] = static_cast<uint8_t>(row[i] + row[i - pixelBytes]);
}

void UndoUp(uint8_t *row, const uint8_t *previous, size_t bytes) {
    for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(row[i] + previous[i]);
}

void UndoAverageScalar(uint8_t *row, const uint8_t *previous, size_t bytes, int pixelBytes) {
    for (size_t i = 0; i < size_t(pixelBytes) && i < bytes; ++i)
        row[i] = static_cast<uint8_t>(row[i] + (previous[i] >> 1));
    for (size_t i = size_t(pixelBytes); i < bytes; ++i)
        row[i] = static_cast<uint8_t>(row[i] + ((row[i - pixelBytes] + previous[i]) >> 1));
}

void UndoPaethScalar(uint8_t *row, const uint8_t *previous, size_t bytes, int pixelBytes) {
    for (size_t i = 0; i < size_t(pixelBytes) && i < bytes; ++i)
        row[i] = static_cast<uint8_t>(row[i] + previous[i]);
    for (size_t i = size_t(pixelBytes); i < bytes; ++i)
        row[i] = static_cast<uint8_t>(
            row[i] + PaethPredictor(row[i - pixelBytes], previous[i], previous[i - pixelBytes]));
}

#if defined(__SSE2__)

__m128i LoadPixel(const uint8_t *p) {
    int32_t word;
    std::memcpy(&word, p, 4);
    return _mm_unpacklo_epi8(_mm_cvtsi32_si128(word), _mm_setzero_si128());
}

void StorePixel(uint8_t *p, __m128i lanes) {
    int32_t word = _mm_cvtsi128_si32(_mm_packus_epi16(lanes, lanes));
    std::memcpy(p, &word, 4);
}

__m128i Abs16(__m128i x) { return _mm_max_epi16(x, _mm_sub_epi16(_mm_setzero_si128(), x)); }

// Channels as 16-bit lanes; a, b, c the left, upper and upper-left pixels.
void UndoAverage4(uint8_t *row, const uint8_t *previous, size_t bytes) {
    const __m128i mask = _mm_set1_epi16(0xFF);
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        __m128i b = LoadPixel(previous + i);
        __m128i x = LoadPixel(row + i);
        a = _mm_and_si128(_mm_add_epi16(x, _mm_srli_epi16(_mm_add_epi16(a, b), 1)), mask);
        StorePixel(row + i, a);
    }
}

void UndoPaeth4(uint8_t *row, const uint8_t *previous, size_t bytes) {
    const __m128i mask = _mm_set1_epi16(0xFF);
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        __m128i b = LoadPixel(previous + i);
        __m128i x = LoadPixel(row + i);
        __m128i pa = Abs16(_mm_sub_epi16(b, c));
        __m128i pb = Abs16(_mm_sub_epi16(a, c));
        __m128i pc = Abs16(_mm_sub_epi16(_mm_add_epi16(a, b), _mm_add_epi16(c, c)));
        // a when pa <= pb and pa <= pc; else b when pb <= pc; else c.
        __m128i notA = _mm_or_si128(_mm_cmpgt_epi16(pa, pb), _mm_cmpgt_epi16(pa, pc));
        __m128i useC = _mm_cmpgt_epi16(pb, pc);
        __m128i bOrC = _mm_or_si128(_mm_and_si128(useC, c), _mm_andnot_si128(useC, b));
        __m128i predicted = _mm_or_si128(_mm_and_si128(notA, bOrC), _mm_andnot_si128(notA, a));
        c = b;
        a = _mm_and_si128(_mm_add_epi16(x, predicted), mask);
        StorePixel(row + i, a);
    }
}

#endif

kInline void FilterRowBody(const uint8_t *row, const uint8_t *previous, size_t bytes,
                           const FilterScratch &scratch, uint8_t *out) {
    // Each candidate is made and summed a piece at a time, while the piece
    // is still in the first-level cache.
    constexpr size_t kPiece = 2048;
    uint32_t sums[5] = {0, 0, 0, 0, 0};
    for (size_t start = 0; start < bytes; start += kPiece) {
        size_t count = std::min(kPiece, bytes - start);
        const uint8_t *r = row + start;
        const uint8_t *p = previous + start;
        sums[FilterNone] += ResidualSum(r, count);
        if (start == 0) {
            SubRow(r, count, scratch.candidates[FilterSub]);
            AverageRow(r, p, count, scratch.candidates[FilterAverage]);
            PaethRow(r, p, count, scratch.candidates[FilterPaeth]);
        } else {
            SubRowAfter(r, count, scratch.candidates[FilterSub] + start);
            AverageRowAfter(r, p, count, scratch.candidates[FilterAverage] + start);
            PaethRowAfter(r, p, count, scratch.candidates[FilterPaeth] + start);
        }
        UpRow(r, p, count, scratch.candidates[FilterUp] + start);
        for (uint8_t type = FilterSub; type <= FilterPaeth; ++type)
            sums[type] += ResidualSum(scratch.candidates[type] + start, count);
    }
    const uint8_t *best = row;
    uint8_t bestType = FilterNone;
    uint32_t bestSum = sums[FilterNone];
    for (uint8_t type = FilterSub; type <= FilterPaeth; ++type) {
        uint32_t sum = sums[type];
        if (sum < bestSum) {
            bestSum = sum;
            best = scratch.candidates[type];
            bestType = type;
        }
    }
    out[0] = bestType;
    std::memcpy(out + 1, best, bytes);
}

#if defined(__x86_64__) || defined(__i386__)
// With AVX2 the five sums come from one pass over the row, 32 bytes at a
// time, and only the chosen filter is then written: the residuals of every
// filter are formed in registers, Paeth's predictor in 16-bit lanes, and
// their magnitudes summed by _mm256_sad_epu8. The sums are the plain loops'
// exactly, so the choice is the same.
__attribute__((target("avx2"))) inline __m256i PaethPredictor32(__m256i a, __m256i b, __m256i c,
                                                                bool high) {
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

__attribute__((target("avx2"))) inline __m256i Magnitudes(__m256i residuals) {
    return _mm256_sad_epu8(_mm256_abs_epi8(residuals), _mm256_setzero_si256());
}

__attribute__((target("avx2"))) void FilterSumsAvx2(const uint8_t *row, const uint8_t *previous,
                                                    size_t bytes, uint32_t sums[5]) {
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

__attribute__((target("avx2"))) void FilterRowAvx2(const uint8_t *row, const uint8_t *previous,
                                                   size_t bytes, const FilterScratch &,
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
#endif

void FilterRowBaseline(const uint8_t *row, const uint8_t *previous, size_t bytes,
                       const FilterScratch &scratch, uint8_t *out) {
    FilterRowBody(row, previous, bytes, scratch, out);
}

}  // namespace

void FilterRowAdaptive(const uint8_t *row, const uint8_t *previous, size_t bytes,
                       const FilterScratch &scratch, uint8_t *out) {
#if defined(__x86_64__) || defined(__i386__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return FilterRowAvx2(row, previous, bytes, scratch, out);
#endif
    FilterRowBaseline(row, previous, bytes, scratch, out);
}

bool UnfilterRow(uint8_t filter, uint8_t *row, const uint8_t *previous, size_t bytes,
                 int pixelBytes) {
    switch (filter) {
        case FilterNone: return true;
        case FilterSub: UndoSub(row, bytes, pixelBytes); return true;
        case FilterUp: UndoUp(row, previous, bytes); return true;
        case FilterAverage:
#if defined(__SSE2__)
            if (pixelBytes == 4) {
                UndoAverage4(row, previous, bytes);
                return true;
            }
#endif
            UndoAverageScalar(row, previous, bytes, pixelBytes);
            return true;
        case FilterPaeth:
#if defined(__SSE2__)
            if (pixelBytes == 4) {
                UndoPaeth4(row, previous, bytes);
                return true;
            }
#endif
            UndoPaethScalar(row, previous, bytes, pixelBytes);
            return true;
        default: return false;
    }
}
