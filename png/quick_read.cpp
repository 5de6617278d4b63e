// The quick PNG reader: the chunks are walked (checksums of the critical
// ones checked) and kept as read, the image data is laid end to end and
// decompressed by libdeflate in one call, and each row is unfiltered and
// widened to four channels.
//
// The decompressed rows are laid at the end of the destination's storage and
// the pixels written from its start, row after row: with r the bytes of a
// decompressed row (filter byte included) and 4w those of a pixel row, the
// storage holds max(4w, r) * h bytes, and pixel row y, once written, ends at
// or before the start of decompressed row y + 1. So the image is decoded in
// the storage it ends in, with no second copy; each row is unfiltered from
// there into one of two rows kept aside (the row above is the other) and
// widened back.
//
// When the reader declines, the file's bytes are put back as they were read,
// so that libpng reads them before the rest of the source, which is never
// read twice: a pipe works as a file does.
#include "png/quick_read.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "png/big_endian.h"
#include "png/png_filters.h"
#include "png/read_faults.h"

namespace {

enum ColorType : uint8_t { Gray = 0, Rgb = 2, GrayAlpha = 4, Rgba = 6 };

constexpr size_t kChunkHead = 8;  // length and type
constexpr size_t kChunkGap = 12;  // a chunk's CRC and the next one's head

int ChannelsOf(uint8_t colorType) {
    switch (colorType) {
        case Gray: return 1;
        case GrayAlpha: return 2;
        case Rgb: return 3;
        default: return 4;
    }
}

enum class Took { All, Ended, Failed, OverLimit };

// Appends length bytes of the source to bytes, growing the storage only as
// they arrive, so that a chunk claiming more than the file holds costs no
// more memory than the file itself; the bytes held never pass the limit.
Took Append(PngSource &source, uint64_t length, uint64_t limit, HeldBytes *bytes,
            int *errorNumber) {
    constexpr uint64_t kPiece = uint64_t(1) << 20;
    while (length > 0) {
        uint64_t piece = std::min(length, kPiece);
        size_t at = bytes->size();
        if (at + piece > limit) return Took::OverLimit;
        bytes->resize(at + piece);
        size_t done = 0;
        while (done < piece) {
            size_t got =
                source.read(source.self, bytes->data() + at + done, piece - done, errorNumber);
            if (got == 0) break;
            done += got;
        }
        if (done < piece) {
            bytes->resize(at + done);
            return *errorNumber ? Took::Failed : Took::Ended;
        }
        length -= piece;
    }
    return Took::All;
}

bool IsCritical(const uint8_t *type) { return (type[0] & 0x20) == 0; }

uint32_t CrcOf(const uint8_t *type, const uint8_t *data, size_t dataLength) {
    return libdeflate_crc32(libdeflate_crc32(0, type, 4), data, dataLength);
}

// The image data of one IDAT chunk: where it lies among the bytes held.
struct Piece {
    size_t offset;
    size_t length;
};

// The chunks as read, IDAT chunks that follow one another laid end to end:
// the bytes between two of them (the first one's CRC and the second's
// head) are kept aside in gaps, 12 bytes for each piece after the first, so
// that the image data is in one run, ready to decompress, without a copy.
struct HeldChunks {
    HeldBytes *bytes;
    std::vector<Piece> pieces;
    std::vector<uint8_t> gaps;
};

enum class Walk { Complete, ForLibpng, Failed, OverLimit };

Walk WalkOf(Took took) {
    switch (took) {
        case Took::All: return Walk::Complete;
        case Took::Failed: return Walk::Failed;
        case Took::OverLimit: return Walk::OverLimit;
        default: return Walk::ForLibpng;
    }
}

// Reads the chunks up to IEND and finds the image data: IDAT chunks that
// follow one another, their checksums and IEND's right. ForLibpng when
// anything else turns up.
Walk WalkChunks(PngSource &source, uint64_t limit, HeldChunks *held, int *errorNumber) {
    HeldBytes &bytes = *held->bytes;
    bool imageDataEnded = false, previousWasImageData = false;
    for (;;) {
        size_t at = bytes.size();
        Took took = Append(source, kChunkHead, limit, &bytes, errorNumber);
        if (took != Took::All) return WalkOf(took);
        uint8_t head[kChunkHead];
        std::memcpy(head, bytes.data() + at, kChunkHead);
        uint32_t length = BigEndian32(head);
        const uint8_t *type = head + 4;
        if (length > 0x7FFFFFFFu) return Walk::ForLibpng;
        bool imageData = std::memcmp(type, "IDAT", 4) == 0;
        bool end = std::memcmp(type, "IEND", 4) == 0;
        if (!imageData && !end && (IsCritical(type) || std::memcmp(type, "tRNS", 4) == 0))
            return Walk::ForLibpng;  // PLTE, tRNS and the unknown are libpng's work
        if (imageData && imageDataEnded) return Walk::ForLibpng;
        if (!imageData && !held->pieces.empty()) imageDataEnded = true;
        size_t dataAt = at + kChunkHead;
        if (imageData && previousWasImageData) {
            // The previous chunk's CRC and this head step aside.
            dataAt = at - 4;
            held->gaps.resize(kChunkGap * (held->pieces.size() + 1));
            std::memcpy(held->gaps.data() + kChunkGap * held->pieces.size(), bytes.data() + dataAt,
                        kChunkGap);
            bytes.resize(dataAt);
        }
        if (imageData) held->pieces.push_back(Piece{dataAt, length});
        previousWasImageData = imageData;
        took = Append(source, uint64_t(length) + 4, limit, &bytes, errorNumber);
        if (took != Took::All) return WalkOf(took);
        bool checked = imageData || end;
        if (checked && CrcOf(type, bytes.data() + dataAt, length) !=
                           BigEndian32(bytes.data() + dataAt + length))
            return Walk::ForLibpng;
        if (end) return length == 0 && !held->pieces.empty() ? Walk::Complete : Walk::ForLibpng;
    }
}

// Puts the gaps back between the pieces, so that the bytes are as the file
// had them: from the last piece to the first, each run of bytes moves up
// by the gaps before it, once.
void RestoreFileOrder(HeldChunks *held) {
    HeldBytes &bytes = *held->bytes;
    size_t count = held->pieces.size();
    if (count < 2) return;
    size_t end = bytes.size();
    bytes.resize(end + kChunkGap * (count - 1));
    for (size_t i = count - 1; i >= 1; --i) {
        size_t start = held->pieces[i].offset;
        std::memmove(bytes.data() + start + kChunkGap * i, bytes.data() + start, end - start);
        std::memcpy(bytes.data() + start + kChunkGap * (i - 1), held->gaps.data() + kChunkGap * i,
                    kChunkGap);
        end = start;
    }
}

// libdeflate reads any distance up to 32 KiB whatever window the zlib
// header declares; libpng holds the stream to its declared window. So a
// stream that declares a smaller window than its data could reach is left
// to libpng, for both readers to refuse a distance beyond it alike.
bool WindowCoversData(const uint8_t *zlibHeader, size_t compressedBytes, size_t dataBytes) {
    if (compressedBytes < 2) return true;  // libdeflate finds the fault
    uint32_t windowLog = (zlibHeader[0] >> 4) + 8;
    return windowLog >= 15 || (size_t(1) << windowLog) >= dataBytes;
}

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

// Widens one unfiltered row of `channels` samples per pixel to four
// channels in the destination's order.
void WidenRow(const uint8_t *in, int channels, uint32_t width, PixelOrder order, uint8_t *out) {
    if (channels == 4) return ReorderPixels(in, width, OrderRgba, order, out);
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
            default:
                red = in[3 * x];
                green = in[3 * x + 1];
                blue = in[3 * x + 2];
                alpha = 255;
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

// The zlib wrapper around the image data, checked as libdeflate's zlib
// decompressor checks it: at least the two header bytes and the checksum,
// a header that is a multiple of 31, deflate with a window of at most
// 32 KiB, no preset dictionary.
constexpr size_t kZlibHeader = 2, kZlibChecksum = 4;

bool ZlibHeaderRight(const uint8_t *compressed, size_t compressedBytes) {
    if (compressedBytes < kZlibHeader + kZlibChecksum) return false;
    uint32_t header = uint32_t(compressed[0]) << 8 | compressed[1];
    bool deflate = (header >> 8 & 0xF) == 8, window = (header >> 12) <= 7;
    bool dictionary = (header >> 5 & 1) != 0;
    return header % 31 == 0 && deflate && window && !dictionary;
}

// Decompresses the joined image data into the destination and unfilters
// it in place there; false when the data is not exactly the image. The
// data's checksum is summed row by row as each is unfiltered, while the row
// is in the cache, rather than over the whole image after inflating it.
bool DecodeRows(const uint8_t *compressed, size_t compressedBytes, const PngHeader &header,
                const PixelDestination &destination) {
    thread_local std::vector<uint8_t> rows;  // kept by the thread
    int channels = ChannelsOf(header.colorType);
    size_t width = header.width, height = header.height;
    size_t rowBytes = width * size_t(channels);
    size_t filteredBytes = (rowBytes + 1) * height;
    if (!WindowCoversData(compressed, compressedBytes, filteredBytes)) return false;
    libdeflate_decompressor *decompressor = ThreadDecompressor();
    if (!decompressor) return false;
    size_t storageBytes = std::max(width * 4, rowBytes + 1) * height;
    uint8_t *storage = destination.reserve(destination.self, storageBytes);
    uint8_t *filtered = storage + (storageBytes - filteredBytes);
    if (!ZlibHeaderRight(compressed, compressedBytes)) return false;
    size_t deflateBytes = 0;
    if (libdeflate_deflate_decompress_ex(
            decompressor, compressed + kZlibHeader, compressedBytes - kZlibHeader - kZlibChecksum,
            filtered, filteredBytes, &deflateBytes, nullptr) != LIBDEFLATE_SUCCESS)
        return false;
    uint32_t checksum = BigEndian32(compressed + kZlibHeader + deflateBytes);
    uint32_t sum = 1;              // Adler-32's start
    rows.assign(rowBytes * 2, 0);  // the row above, then the current row
    uint8_t *above = rows.data(), *current = rows.data() + rowBytes;
    for (size_t y = 0; y < height; ++y) {
        const uint8_t *in = filtered + y * (rowBytes + 1);
        sum = libdeflate_adler32(sum, in, rowBytes + 1);
        if (!UnfilterRow(in[0], in + 1, above, rowBytes, channels, current)) return false;
        WidenRow(current, channels, header.width, destination.order, storage + y * width * 4);
        std::swap(above, current);
    }
    return sum == checksum;
}

}  // namespace

bool QuickReadApplies(const PngHeader &header) {
    bool knownType = header.colorType == Gray || header.colorType == Rgb ||
                     header.colorType == GrayAlpha || header.colorType == Rgba;
    return knownType && header.bitDepth == 8 && header.interlace == 0;
}

uint64_t QuickReadBytes(const PngHeader &header, uint64_t compressedBytes) {
    uint64_t packed = uint64_t(header.width) * 4;
    uint64_t rowBytes = uint64_t(header.width) * ChannelsOf(header.colorType) + 1;
    return std::max(packed, rowBytes) * header.height + compressedBytes;
}

QuickRead QuickReadPixels(PngSource &source, const PngHeader &header, const PngDecodeLimits &limits,
                          const PixelDestination &destination, HeldBytes *fileBytes,
                          std::string *reason) {
    HeldChunks held{fileBytes, {}, {}};
    // A file of known size is held at that size from the start, rather than
    // grown and copied piece by piece as a pipe's bytes are.
    if (source.knownBytes != 0)
        fileBytes->reserve(size_t(std::min(source.knownBytes, limits.compressedBytes)));
    int errorNumber = 0;
    Walk walk = WalkChunks(source, limits.compressedBytes, &held, &errorNumber);
    if (walk == Walk::Failed) {
        Refuse(ReadFailure(errorNumber), reason);
        return QuickRead::Refused;
    }
    if (walk == Walk::OverLimit) {
        Refuse(OverBudget(limits.compressedBytes), reason);
        return QuickRead::Refused;
    }
    if (walk == Walk::Complete) {
        size_t compressedBytes = 0;
        for (const Piece &piece : held.pieces) compressedBytes += piece.length;
        const uint8_t *compressed = fileBytes->data() + held.pieces[0].offset;
        if (DecodeRows(compressed, compressedBytes, header, destination)) {
            // The file's bytes go as soon as they are decoded, so they add
            // nothing to the frame's peak.
            HeldBytes(fileBytes->get_allocator()).swap(*fileBytes);
            return QuickRead::Decoded;
        }
    }
    RestoreFileOrder(&held);
    return QuickRead::Declined;
}
