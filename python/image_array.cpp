// An array in the host's own order and packed rows takes the reordering
// every host uses (pixels/pixel_layout.h); any other layout is read sample
// by sample through its strides, which is what lets a view or a transposed
// array go in without a copy.
#include "python/image_array.h"

#include <vector>

#include "pixels/pixel_layout.h"

namespace {

// rowStride is not tested, because rows are addressed one by one: padded or bottom-up rows still
// qualify. A view mirrored left to right has columnStride -4 and does not.
bool PackedRgba(const ImageArray &image) {
    return image.channels == 4 && image.order == ChannelsRgba && image.channelStride == 1 &&
           image.columnStride == 4;
}

void SampledRowToLayer(const ImageArray &image, int64_t y, Pixel8 *out) {
    const uint8_t *row = image.data + y * image.rowStride;
    const int64_t c = image.channelStride;
    // Byte offsets from a pixel's first sample. With channelStride 1, rgba gives red 0 and blue 2,
    // bgra gives red 2 and blue 0, and green is at 1 in both. A gray array does not use them.
    const int64_t red = image.order == ChannelsRgba ? 0 : 2 * c, blue = 2 * c - red;
    for (int64_t x = 0; x < image.width; ++x) {
        const uint8_t *p = row + x * image.columnStride;
        if (image.channels == 1)
            out[x] = Pixel8{255, p[0], p[0], p[0]};
        else
            out[x] = Pixel8{image.channels == 4 ? p[3 * c] : uint8_t(255), p[red], p[c], p[blue]};
    }
}

uint8_t Luma(const uint8_t *rgba) {
    // The weights add up to 65536, so white stays white: (255 * 65536 + 32768) >> 16 is 255. Pure
    // red gives 5029493 >> 16 = 76. The sum fits in 32 bits.
    return uint8_t((rgba[0] * 19595u + rgba[1] * 38470u + rgba[2] * 7471u + 0x8000u) >> 16);
}

// One RGBA row into out's packed channels.
void RgbaRowToArray(const uint8_t *rgba, const ImageArray &out, uint8_t *row) {
    const bool swap = out.order == ChannelsBgra;
    for (int64_t x = 0; x < out.width; ++x, rgba += 4) {
        if (out.channels == 1) {
            row[x] = Luma(rgba);
            continue;
        }
        // Takes the channels as packed and does not consult out's column or channel stride.
        uint8_t *p = row + x * out.channels;
        p[0] = rgba[swap ? 2 : 0];
        p[1] = rgba[1];
        p[2] = rgba[swap ? 0 : 2];
        if (out.channels == 4) p[3] = rgba[3];
    }
}

}  // namespace

void ArrayRowsToLayer(const ImageArray &image, int64_t firstRow, int64_t endRow, Pixel8 *layer) {
    for (int64_t y = firstRow; y < endRow; ++y) {
        Pixel8 *out = layer + y * image.width;
        if (PackedRgba(image))
            ReorderPixels(image.data + y * image.rowStride, size_t(image.width), OrderRgba,
                          OrderArgb, reinterpret_cast<uint8_t *>(out));
        else
            SampledRowToLayer(image, y, out);
    }
}

void CompositeRowsToArray(const PixelBuffer &matte, int32_t originX, int32_t originY,
                          const CompositeSettings &settings, const Pixel8 *layer,
                          const ImageArray &out, int64_t firstRow, int64_t endRow) {
    // A packed rgba array gets the composite directly. Otherwise each call has its own scratch
    // row, so bands on several threads do not share one.
    const bool direct = PackedRgba(out);
    std::vector<uint8_t> rgba(direct ? 0 : size_t(out.width) * 4);
    for (int64_t y = firstRow; y < endRow; ++y) {
        uint8_t *row = out.data + y * out.rowStride;
        // The layer's row 0 lies at row originY of the matte, hence the sum.
        CompositeLayerRow(matte, originX, int32_t(y) + originY, settings, layer + y * out.width,
                          int32_t(out.width), direct ? row : rgba.data());
        if (!direct) RgbaRowToArray(rgba.data(), out, row);
    }
}

void MatteRowsToArray(const PixelBuffer &matte, const ImageArray &out, int64_t firstRow,
                      int64_t endRow) {
    std::vector<uint8_t> rgba(size_t(out.width) * 4);
    for (int64_t y = firstRow; y < endRow; ++y) {
        const uint8_t *in = reinterpret_cast<const uint8_t *>(matte.data) + y * matte.rowBytes;
        uint8_t *row = out.data + y * out.rowStride;
        // The matte's 4 channels need one reordering for rgba; for bgra the row goes through the
        // scratch row, where red and blue are swapped on the way out.
        bool direct = out.order == ChannelsRgba;
        ReorderPixels(in, size_t(out.width), OrderArgb, OrderRgba, direct ? row : rgba.data());
        if (!direct) RgbaRowToArray(rgba.data(), out, row);
    }
}
