// The header phase: the signature and IHDR, checked as libpng checks them
// and in its words, so that a file is refused on its first 33 bytes, before
// the caller makes any storage for a size that the header merely claims.
// The format puts IHDR first; a file with any other chunk first is refused,
// because a reader that skipped it would read an IHDR never checked.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "png/big_endian.h"
#include "png/png_decode.h"
#include "png/quick_read.h"
#include "png/read_faults.h"

namespace {

const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr uint32_t kLargestSide = 0x7FFFFFFFu;

size_t ReadSome(PngSource &source, uint8_t *data, size_t length, int *errorNumber) {
    size_t done = 0;
    while (done < length) {
        size_t got = source.read(source.self, data + done, length - done, errorNumber);
        if (got == 0) break;
        done += got;
    }
    return done;
}

bool KnownDepth(uint8_t bitDepth) {
    return bitDepth == 1 || bitDepth == 2 || bitDepth == 4 || bitDepth == 8 || bitDepth == 16;
}

bool ValidDepth(uint8_t colorType, uint8_t bitDepth) {
    switch (colorType) {
        case 0: return KnownDepth(bitDepth);
        case 3: return KnownDepth(bitDepth) && bitDepth <= 8;
        default: return bitDepth == 8 || bitDepth == 16;
    }
}

// The first fault of the header's fields, in libpng's words; null for none.
const char *HeaderFault(const uint8_t *fields) {
    uint32_t width = BigEndian32(fields), height = BigEndian32(fields + 4);
    uint8_t bitDepth = fields[8], colorType = fields[9];
    if (width == 0) return "Image width is zero in IHDR";
    if (width > kLargestSide) return "Invalid image width in IHDR";
    if (height == 0) return "Image height is zero in IHDR";
    if (height > kLargestSide) return "Invalid image height in IHDR";
    if (colorType == 1 || colorType == 5 || colorType > 6) return "Invalid color type in IHDR";
    if (!KnownDepth(bitDepth)) return "Invalid bit depth in IHDR";
    if (!ValidDepth(colorType, bitDepth)) return "Invalid color type/bit depth combination in IHDR";
    if (fields[12] > 1) return "Unknown interlace method in IHDR";
    if (fields[10] != 0) return "Unknown compression method in IHDR";
    if (fields[11] != 0) return "Unknown filter method in IHDR";
    return nullptr;
}

}  // namespace

bool ReadPngHeader(PngSource &source, PngHeader *header, std::string *reason) {
    int errorNumber = 0;
    uint8_t signature[8];
    size_t got = ReadSome(source, signature, sizeof signature, &errorNumber);
    if (errorNumber) return Refuse(ReadFailure(errorNumber), reason);
    if (got == 0) return Refuse("empty file", reason);
    if (std::memcmp(signature, kSignature, got) != 0) return Refuse("not a PNG file", reason);
    uint8_t *chunk = header->chunk;
    if (got == sizeof signature) got = ReadSome(source, chunk, sizeof header->chunk, &errorNumber);
    if (errorNumber) return Refuse(ReadFailure(errorNumber), reason);
    if (got < sizeof header->chunk) return Refuse(kTruncated, reason);
    if (BigEndian32(chunk) != 13 || std::memcmp(chunk + 4, "IHDR", 4) != 0)
        return Refuse("corrupt PNG data: the first chunk is not IHDR", reason);
    if (uint32_t(crc32(0, chunk + 4, 17)) != BigEndian32(chunk + 21))
        return Refuse("corrupt PNG data: IHDR: CRC error", reason);
    if (const char *fault = HeaderFault(chunk + 8))
        return Refuse(std::string("corrupt PNG data: ") + fault, reason);
    header->width = BigEndian32(chunk + 8);
    header->height = BigEndian32(chunk + 12);
    header->bitDepth = chunk[16];
    header->colorType = chunk[17];
    header->interlace = chunk[20];
    return true;
}

uint64_t PngDecodeBytes(const PngHeader &header, uint64_t compressedBytes) {
    // libpng's share: the pixels, plus a 16-bit copy of an interlaced image.
    uint64_t pixels = uint64_t(header.width) * header.height;
    uint64_t libpngBytes = pixels * 4;
    if (header.interlace != 0 && header.bitDepth == 16) libpngBytes += pixels * 8;
    return std::max(libpngBytes, QuickReadBytes(header, compressedBytes));
}
