// The encoder's filter choice built for AVX2 (x86-64 builds only).
#ifndef INNERGLOW_PNG_SIMD_FILTER_ROW_AVX2_H
#define INNERGLOW_PNG_SIMD_FILTER_ROW_AVX2_H

#include <cstddef>
#include <cstdint>

#include "png/png_filters.h"

namespace png_avx2 {

// FilterRowAdaptive for a processor with AVX2.
void FilterRowAvx2(const uint8_t *row, const uint8_t *previous, size_t bytes,
                   const FilterScratch &scratch, uint8_t *out);

}  // namespace png_avx2

#endif
