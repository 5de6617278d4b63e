// The pixels of an 8-bit image array as numpy lays them out (height x width
// x channels, with a byte stride on each axis, any sign), turned into the
// host's layer pixels and back: the composite of the layer with its glow
// matte, and the matte itself, in the array's channel order.
#ifndef INNERGLOW_PYTHON_IMAGE_ARRAY_H
#define INNERGLOW_PYTHON_IMAGE_ARRAY_H

#include <cstdint>

#include "host/effect_host.h"
#include "composite/composite.h"

// Where red and blue sit in an array of 3 or 4 channels (alpha, if any, is
// always last); an array of 1 channel is gray.
enum ChannelOrder { ChannelsRgba, ChannelsBgra };

struct ImageArray {
    uint8_t *data = nullptr;
    int64_t height = 0;
    int64_t width = 0;
    int64_t channels = 0;  // 1 (gray, opaque), 3 (opaque colour) or 4
    int64_t rowStride = 0;
    int64_t columnStride = 0;
    int64_t channelStride = 0;
    ChannelOrder order = ChannelsRgba;
};

// Rows firstRow to endRow of image as layer pixels (alpha, red, green,
// blue) into the same rows of layer, which holds width x height pixels:
// gray gives equal red, green and blue, and an array without alpha is
// opaque.
void ArrayRowsToLayer(const ImageArray &image, int64_t firstRow, int64_t endRow, Pixel8 *layer);

// The composite a layer's rows firstRow to endRow give (composite/composite.h)
// into the same rows of out, an array of the layer's size laid out as the
// input was (its channels and order, rows packed): alpha dropped for 3
// channels, and for 1 channel the gray of the colour as Pillow converts
// RGB to L ((19595 R + 38470 G + 7471 B + 32768) >> 16).
void CompositeRowsToArray(const PixelBuffer &matte, int32_t originX, int32_t originY,
                          const CompositeSettings &settings, const Pixel8 *layer,
                          const ImageArray &out, int64_t firstRow, int64_t endRow);

// The matte's rows firstRow to endRow as 4-channel pixels in out's order
// (out has the matte's size, rows packed).
void MatteRowsToArray(const PixelBuffer &matte, const ImageArray &out, int64_t firstRow,
                      int64_t endRow);

#endif
