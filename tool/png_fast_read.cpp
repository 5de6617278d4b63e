// The quick PNG reader: the chunks are walked (checksums of the critical
// ones checked), the image data is gathered and decompressed by libdeflate
// in one call, and each row is unfiltered and widened to four channels.
//
// The decompressed rows are laid at the end of the destination's storage and
// the pixels written from its start, row after row: with r the bytes of a
// decompressed row (filter byte included) and 4w those of a pixel row, the
// storage holds max(4w, r) * h bytes, and pixel row y, once written, ends at
// or before the start of decompressed row y + 1. So the image is decoded in
// the storage it ends in, with no second copy; a row and the row above are
// copied out only while being unfiltered.
#include "tool/png_fast_read.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "tool/png_filters.h"

namespace {

enum ColorType : uint8_t { Gray = 0, Rgb = 2, GrayAlpha = 4, Rgba = 6 };

int ChannelsOf(uint8_t colorType) {
    switch (colorType) {
        case Gray: return 1;
        case GrayAlpha: return 2;
        case Rgb: return 3;
        default: return 4;
    }
}

uint32_t BigEndian32(const uint8_t *bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

bool ReadExactly(FILE *file, void *data, size_t length) {
    return std::fread(data, 1, length, file) == length;
}

// Appends length bytes of the file, growing the storage only as the bytes
// arrive, so that a chunk claiming more than the file holds costs no more
// memory than the file itself.
bool AppendFromFile(FILE *file, uint32_t length, std::vector<uint8_t> *data) {
    constexpr uint32_t kPiece = uint32_t(1) << 20;
    while (length > 0) {
        uint32_t piece = length < kPiece ? length : kPiece;
        size_t at = data->size();
        data->resize(at + piece);
        if (!ReadExactly(file, data->data() + at, piece)) return false;
        length -= piece;
    }
    return true;
}

bool IsCritical(const uint8_t *type) { return (type[0] & 0x20) == 0; }

struct DecompressorDeleter {
    void operator()(libdeflate_decompressor *decompressor) const {
        libdeflate_free_decompressor(decompressor);
    }
};

libdeflate_decompressor *ThreadDecompressor() {
    thread_local std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> decompressor(
        libdeflate_alloc_decompressor());
    return decompressor.get();
}

// Appends the data of the chunks up to IEND that matter: the IDAT chunks,
// which must follow one another, with their checksums checked. False when
// the file is one for libpng.
bool GatherImageData(FILE *file, std::vector<uint8_t> *data) {
    bool inImageData = false, imageDataEnded = false;
    for (;;) {
        uint8_t head[8];
        if (!ReadExactly(file, head, sizeof head)) return false;
        uint32_t length = BigEndian32(head);
        const uint8_t *type = head + 4;
        if (length > 0x7FFFFFFFu) return false;
        bool imageData = std::memcmp(type, "IDAT", 4) == 0;
        bool end = std::memcmp(type, "IEND", 4) == 0;
        if (imageData) {
            if (imageDataEnded) return false;
            inImageData = true;
            size_t start = data->size();
            uint8_t crc[4];
            if (!AppendFromFile(file, length, data) || !ReadExactly(file, crc, 4)) return false;
            uint32_t sum =
                libdeflate_crc32(libdeflate_crc32(0, type, 4), data->data() + start, length);
            if (sum != BigEndian32(crc)) return false;
            continue;
        }
        if (inImageData) imageDataEnded = true;
        if (end) return length == 0 && inImageData;
        // tRNS adds alpha and PLTE belongs to palette images: libpng's work.
        if (IsCritical(type) || std::memcmp(type, "tRNS", 4) == 0) return false;
        if (std::fseek(file, long(length) + 4, SEEK_CUR) != 0) return false;
    }
}

// Widens one unfiltered row of `channels` samples per pixel to four
// channels in the destination's order.
void WidenRow(const uint8_t *in, int channels, uint32_t width, PixelOrder order, uint8_t *out) {
    bool argb = order == OrderArgb;
    for (uint32_t x = 0; x < width; ++x, out += 4) {
        uint8_t red, green, blue, alpha;
        switch (channels) {
            case 1:
                red = green = blue = in[x];
                alpha = 255;
                break;
            case 2:
                red = green = blue = in[2 * x];
                alpha = in[2 * x + 1];
                break;
            case 3:
                red = in[3 * x];
                green = in[3 * x + 1];
                blue = in[3 * x + 2];
                alpha = 255;
                break;
            default:
                red = in[4 * x];
                green = in[4 * x + 1];
                blue = in[4 * x + 2];
                alpha = in[4 * x + 3];
                break;
        }
        if (argb) {
            out[0] = alpha;
            out[1] = red;
            out[2] = green;
            out[3] = blue;
        } else {
            out[0] = red;
            out[1] = green;
            out[2] = blue;
            out[3] = alpha;
        }
    }
}

// RGBA rows need no widening, only a reordering for ARGB.
void CopyRgbaRow(const uint8_t *in, uint32_t width, PixelOrder order, uint8_t *out) {
    if (order == OrderRgba) {
        std::memcpy(out, in, size_t(width) * 4);
        return;
    }
    for (uint32_t x = 0; x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, in + 4 * x, 4);
        pixel = pixel << 8 | pixel >> 24;  // bytes r g b a -> a r g b
        std::memcpy(out + 4 * x, &pixel, 4);
    }
}

}  // namespace

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "pixels are reordered as words");

bool FastReadApplies(const PngHeaderFields &header) {
    bool knownType = header.colorType == Gray || header.colorType == Rgb ||
                     header.colorType == GrayAlpha || header.colorType == Rgba;
    return knownType && header.bitDepth == 8 && header.interlace == 0 && header.compression == 0 &&
           header.filter == 0 && header.width > 0 && header.height > 0;
}

uint64_t FastReadBytes(const PngHeaderFields &header, uint64_t fileBytes) {
    uint64_t packed = uint64_t(header.width) * 4;
    uint64_t rowBytes = uint64_t(header.width) * ChannelsOf(header.colorType) + 1;
    return std::max(packed, rowBytes) * header.height + fileBytes;
}

bool FastReadPixels(FILE *file, const PngHeaderFields &header,
                    const PixelDestination &destination) {
    // The compressed data goes as soon as it is decompressed, so it adds
    // nothing to the frame's peak; the row storage is kept by the thread.
    std::vector<uint8_t> compressed;
    thread_local std::vector<uint8_t> rows;
    if (!GatherImageData(file, &compressed)) return false;
    int channels = ChannelsOf(header.colorType);
    size_t width = header.width, height = header.height;
    size_t rowBytes = width * size_t(channels);
    size_t filteredBytes = (rowBytes + 1) * height;
    size_t storageBytes = std::max(width * 4, rowBytes + 1) * height;
    uint8_t *storage = destination.reserve(destination.self, storageBytes);
    uint8_t *filtered = storage + (storageBytes - filteredBytes);
    libdeflate_decompressor *decompressor = ThreadDecompressor();
    if (!decompressor) return false;
    if (libdeflate_zlib_decompress(decompressor, compressed.data(), compressed.size(), filtered,
                                   filteredBytes, nullptr) != LIBDEFLATE_SUCCESS)
        return false;
    std::vector<uint8_t>().swap(compressed);
    rows.assign(rowBytes * 2, 0);  // the row above, then the current row
    uint8_t *above = rows.data(), *current = rows.data() + rowBytes;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *in = filtered + y * (rowBytes + 1);
        std::memcpy(current, in + 1, rowBytes);
        if (!UnfilterRow(in[0], current, above, rowBytes, channels)) return false;
        uint8_t *out = storage + y * width * 4;
        if (channels == 4)
            CopyRgbaRow(current, header.width, destination.order, out);
        else
            WidenRow(current, channels, header.width, destination.order, out);
        std::swap(above, current);
    }
    return true;
}
