// An image array at another precision than 8-bit straight colour: 16-bit
// samples, float samples (half ones widened to float first), or 8-bit with
// premultiplied colour, in packed rows of 3 or 4 channels. The composite of
// those formats (composite/composite_wide.h) works on it in place, and the
// module's layer is made from it as the tool makes it from such a file.
#ifndef INNERGLOW_PYTHON_WIDE_ARRAY_H
#define INNERGLOW_PYTHON_WIDE_ARRAY_H

#include <cstdint>

#include "host/effect_host.h"
#include "python/image_array.h"
#include "composite/composite.h"
#include "composite/composite_wide.h"

struct WideImage {
    uint8_t *data = nullptr;  // row 0; rows packed
    int64_t height = 0;
    int64_t width = 0;
    WideRow layout;  // the sample type, channels, colour and alpha places of every row
};

// The layout of a packed array of 3 or 4 channels in the given order.
WideRow WideLayout(WideSample type, int32_t channels, ChannelOrder order, bool premultiplied);

// Rows firstRow to endRow as layer pixels into the same rows of layer.
void WideRowsToLayer(const WideImage &image, int64_t firstRow, int64_t endRow, Pixel8 *layer);

// The glow laid over rows firstRow to endRow, in place.
void CompositeWideRows(const PixelBuffer &matte, int32_t originX, int32_t originY,
                       const CompositeSettings &settings, const WideImage &image, int64_t firstRow,
                       int64_t endRow);

#endif
