// The PNG row filters: choosing and applying one per row when encoding, and
// undoing them when decoding.
#ifndef INNERGLOW_PNG_PNG_FILTERS_H
#define INNERGLOW_PNG_PNG_FILTERS_H

#include <cstddef>
#include <cstdint>

enum PngFilter : uint8_t {
    FilterNone = 0,
    FilterSub = 1,
    FilterUp = 2,
    FilterAverage = 3,
    FilterPaeth = 4
};

// Scratch rows for FilterRowAdaptive: five candidates of `bytes` bytes.
struct FilterScratch {
    uint8_t *candidates[5];
};

// Writes the filter type byte and the filtered row of 4-byte pixels to out
// (bytes + 1 bytes), choosing the filter whose residuals have the smallest
// sum of magnitudes (as signed bytes), the lowest type on a tie. previous is
// the row above (a row of zeros above the first).
void FilterRowAdaptive(const uint8_t *row, const uint8_t *previous, size_t bytes,
                       const FilterScratch &scratch, uint8_t *out);

// The ways FilterRowAdaptive has of choosing, all with the same outcome: it
// takes the widest the processor runs; the tests run each.
enum FilterVariant { FilterVariantPlain, FilterVariantAvx2 };

// Whether this build has the variant and this processor can run it.
bool FilterVariantAvailable(FilterVariant variant);

// FilterRowAdaptive by the variant given, or by the plain one when the
// variant is not available.
void FilterRowWith(FilterVariant variant, const uint8_t *row, const uint8_t *previous, size_t bytes,
                   const FilterScratch &scratch, uint8_t *out);

// Undoes the filter of one row: reads its filtered bytes from in and writes
// the row to row, which is either in itself or storage apart from it;
// previous is the row above, already unfiltered (a row of zeros above the
// first), pixelBytes the bytes per pixel (at least 1). Returns false for an
// unknown filter type.
bool UnfilterRow(uint8_t filter, const uint8_t *in, const uint8_t *previous, size_t bytes,
                 int pixelBytes, uint8_t *row);

#endif
