// PNG row filters. Encoding tries all five filters on each row and keeps the
// one with the smallest sum of residual magnitudes (the heuristic libpng
// uses). The plain variant makes each candidate with a loop over the row's
// bytes (simd/filter_rows.inc) that the compiler vectorizes, a piece of the
// row at a time, and sums it; the AVX2 variant (simd/filter_row_avx2.cpp),
// built for AVX2 alone and chosen here when the processor reports it, sums
// all five in one pass and writes only the chosen one. Both choose alike.
//
// Decoding undoes one filter per row. Sub, Average and Paeth depend on the
// pixel to the left, so their reversal runs a pixel at a time; for 4-byte
// pixels Average and Paeth work on the four channels at once in SSE2
// registers, as libpng's own SSE2 code does, and Sub, a running sum, takes
// four pixels a step.
#include "png/png_filters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(INNERGLOW_PNG_X86_VARIANTS)
#include "cpu/processor_features.h"
#include "png/simd/filter_row_avx2.h"
#endif

namespace {

#include "png/simd/filter_rows.inc"

// Each reads the filtered bytes from `in` and writes the row to `row`, which
// may be the same place: a byte is read before it, or any byte after it, is
// written.
void UndoNone(const uint8_t *in, size_t bytes, uint8_t *row) {
    if (in != row) std::memmove(row, in, bytes);
}

void UndoSubScalar(const uint8_t *in, size_t bytes, int pixelBytes, uint8_t *row) {
    for (size_t i = 0; i < size_t(pixelBytes) && i < bytes; ++i) row[i] = in[i];
    for (size_t i = size_t(pixelBytes); i < bytes; ++i)
        row[i] = static_cast<uint8_t>(in[i] + row[i - pixelBytes]);
}

void UndoUp(const uint8_t *in, const uint8_t *previous, size_t bytes, uint8_t *row) {
    for (size_t i = 0; i < bytes; ++i) row[i] = static_cast<uint8_t>(in[i] + previous[i]);
}

void UndoAverageScalar(const uint8_t *in, const uint8_t *previous, size_t bytes, int pixelBytes,
                       uint8_t *row) {
    for (size_t i = 0; i < size_t(pixelBytes) && i < bytes; ++i)
        row[i] = static_cast<uint8_t>(in[i] + (previous[i] >> 1));
    for (size_t i = size_t(pixelBytes); i < bytes; ++i)
        row[i] = static_cast<uint8_t>(in[i] + ((row[i - pixelBytes] + previous[i]) >> 1));
}

void UndoPaethScalar(const uint8_t *in, const uint8_t *previous, size_t bytes, int pixelBytes,
                     uint8_t *row) {
    for (size_t i = 0; i < size_t(pixelBytes) && i < bytes; ++i)
        row[i] = static_cast<uint8_t>(in[i] + previous[i]);
    for (size_t i = size_t(pixelBytes); i < bytes; ++i)
        row[i] = static_cast<uint8_t>(
            in[i] + PaethPredictor(row[i - pixelBytes], previous[i], previous[i - pixelBytes]));
}

#if defined(__SSE2__)

// Sub on 4-byte pixels, four pixels a step: within the step each pixel gets
// the sum of those before it (two shifted adds), then the last pixel of the
// step before.
void UndoSub4(const uint8_t *in, size_t bytes, uint8_t *row) {
    __m128i carry = _mm_setzero_si128();
    size_t i = 0;
    for (; i + 16 <= bytes; i += 16) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi8(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi8(x, carry);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(row + i), x);
        carry = _mm_shuffle_epi32(x, 0xFF);
    }
    for (; i < bytes; ++i) row[i] = static_cast<uint8_t>(in[i] + (i >= 4 ? row[i - 4] : 0));
}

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
void UndoAverage4(const uint8_t *in, const uint8_t *previous, size_t bytes, uint8_t *row) {
    const __m128i mask = _mm_set1_epi16(0xFF);
    __m128i a = _mm_setzero_si128();
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        __m128i b = LoadPixel(previous + i);
        __m128i x = LoadPixel(in + i);
        a = _mm_and_si128(_mm_add_epi16(x, _mm_srli_epi16(_mm_add_epi16(a, b), 1)), mask);
        StorePixel(row + i, a);
    }
}

void UndoPaeth4(const uint8_t *in, const uint8_t *previous, size_t bytes, uint8_t *row) {
    const __m128i mask = _mm_set1_epi16(0xFF);
    __m128i a = _mm_setzero_si128(), c = _mm_setzero_si128();
    for (size_t i = 0; i + 4 <= bytes; i += 4) {
        __m128i b = LoadPixel(previous + i);
        __m128i x = LoadPixel(in + i);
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

void FilterRowPlain(const uint8_t *row, const uint8_t *previous, size_t bytes,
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

}  // namespace

bool FilterVariantAvailable(FilterVariant variant) {
    switch (variant) {
        case FilterVariantPlain: return true;
#if defined(INNERGLOW_PNG_X86_VARIANTS)
        case FilterVariantAvx2: return ProcessorRunsAvx2();
#endif
        default: return false;
    }
}

void FilterRowWith(FilterVariant variant, const uint8_t *row, const uint8_t *previous, size_t bytes,
                   const FilterScratch &scratch, uint8_t *out) {
#if defined(INNERGLOW_PNG_X86_VARIANTS)
    if (variant == FilterVariantAvx2 && FilterVariantAvailable(variant))
        return png_avx2::FilterRowAvx2(row, previous, bytes, scratch, out);
#endif
    FilterRowPlain(row, previous, bytes, scratch, out);
}

void FilterRowAdaptive(const uint8_t *row, const uint8_t *previous, size_t bytes,
                       const FilterScratch &scratch, uint8_t *out) {
    // The processor's features, read once: the encoder calls this per row.
    static const FilterVariant best =
        FilterVariantAvailable(FilterVariantAvx2) ? FilterVariantAvx2 : FilterVariantPlain;
    FilterRowWith(best, row, previous, bytes, scratch, out);
}

bool UnfilterRow(uint8_t filter, const uint8_t *in, const uint8_t *previous, size_t bytes,
                 int pixelBytes, uint8_t *row) {
#if defined(__SSE2__)
    if (pixelBytes == 4) {
        switch (filter) {
            case FilterSub: UndoSub4(in, bytes, row); return true;
            case FilterAverage: UndoAverage4(in, previous, bytes, row); return true;
            case FilterPaeth: UndoPaeth4(in, previous, bytes, row); return true;
            default: break;
        }
    }
#endif
    switch (filter) {
        case FilterNone: UndoNone(in, bytes, row); return true;
        case FilterSub: UndoSubScalar(in, bytes, pixelBytes, row); return true;
        case FilterUp: UndoUp(in, previous, bytes, row); return true;
        case FilterAverage: UndoAverageScalar(in, previous, bytes, pixelBytes, row); return true;
        case FilterPaeth: UndoPaethScalar(in, previous, bytes, pixelBytes, row); return true;
        default: return false;
    }
}
