// Each row of the array is a WideRow of its own place in memory.
#include "python/wide_array.h"

namespace {

WideRow RowAt(const WideImage &image, int64_t y) {
    // The shared layout is copied, so setting this row's pointer leaves the image's own layout
    // untouched.
    WideRow row = image.layout;
    // Rows have no padding: at width 100, 4 channels and 2 bytes a sample, row 3 starts 2400 bytes
    // in.
    row.samples = image.data + y * image.width * row.channels * WideSampleBytes(row.type);
    return row;
}

}  // namespace

WideRow WideLayout(WideSample type, int32_t channels, ChannelOrder order, bool premultiplied) {
    WideRow layout;
    layout.type = type;
    layout.channels = channels;
    const bool swap = order == ChannelsBgra;
    // Places are listed red, green, blue, so blue-first pixels give 2, 1, 0.
    layout.colour[0] = swap ? 2 : 0;
    layout.colour[1] = 1;
    layout.colour[2] = swap ? 0 : 2;
    // -1 marks that there is no alpha, and then the premultiplied flag is dropped too.
    layout.alpha = channels == 4 ? 3 : -1;
    layout.premultiplied = premultiplied && channels == 4;
    return layout;
}

void WideRowsToLayer(const WideImage &image, int64_t firstRow, int64_t endRow, Pixel8 *layer) {
    // endRow is exclusive, and layer points to row 0, not to firstRow.
    for (int64_t y = firstRow; y < endRow; ++y)
        WideRowToLayer(RowAt(image, y), int32_t(image.width), layer + y * image.width);
}

void CompositeWideRows(const PixelBuffer &matte, int32_t originX, int32_t originY,
                       const CompositeSettings &settings, const WideImage &image, int64_t firstRow,
                       int64_t endRow) {
    // With originY 10, image row 5 is passed as row 15.
    for (int64_t y = firstRow; y < endRow; ++y)
        CompositeWideRow(matte, originX, int32_t(y) + originY, settings, RowAt(image, y),
                         int32_t(image.width));
}
