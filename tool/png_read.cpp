// Decodes a PNG file into 8-bit RGBA through libpng. Every colour type is
// expanded to four channels (gray copied to red, green and blue; palette
// entries looked up; transparency chunks turned into alpha; missing alpha
// opaque), and 16-bit samples are reduced to 8 bits by rounding.
//
// libpng reports errors by longjmp. The function that calls setjmp and the
// ones it calls while a jump can happen keep no local that needs a
// destructor, so a jump never skips one. The file and libpng's state are
// owned one level up, by records that release them on every way out: a
// refusal, a jump, or an allocation failing in the middle of the decode.
//
// The size in the header is checked before libpng sees the file, so a file
// that claims a huge image costs no more than its first 33 bytes.
#include "tool/png_read.h"

#include <libdeflate.h>
#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "tool/png_fast_read.h"

namespace {

struct FileCloser {
    void operator()(FILE *file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<FILE, FileCloser>;

// libpng's read state of one file, destroyed with the record.
struct PngReader {
    png_structp png = nullptr;
    png_infop info = nullptr;
    PngReader() = default;
    PngReader(const PngReader &) = delete;
    PngReader &operator=(const PngReader &) = delete;
    ~PngReader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    }
};

struct ReadState {
    FILE *file = nullptr;  // owned by the caller
    // Bytes already read from the file ahead of libpng, handed to it first.
    uint8_t prefix[25] = {0};
    size_t prefixLength = 0;
    size_t prefixUsed = 0;
    bool truncated = false;
    int readErrno = 0;
    char message[200] = {0};
};

// The storage the decoder fills besides the destination; owned by the caller
// so that a jump out of libpng leaves it to ordinary destruction.
struct DecodeStorage {
    std::vector<uint8_t> samples;  // one row, or the whole image when interlaced
    std::vector<png_bytep> rows;   // interlaced images only
};

void OnPngError(png_structp png, png_const_charp text) {
    auto *state = static_cast<ReadState *>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", text);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadFromFile(png_structp png, png_bytep data, size_t length) {
    auto *state = static_cast<ReadState *>(png_get_io_ptr(png));
    size_t fromPrefix = std::min(length, state->prefixLength - state->prefixUsed);
    std::memcpy(data, state->prefix + state->prefixUsed, fromPrefix);
    state->prefixUsed += fromPrefix;
    data += fromPrefix;
    length -= fromPrefix;
    size_t got = std::fread(data, 1, length, state->file);
    if (got == length) return;
    if (std::ferror(state->file))
        state->readErrno = errno ? errno : EIO;
    else
        state->truncated = true;
    png_error(png, "unexpected end of file");
}

// Asks libpng for four channels whatever the file holds.
void RequestRgba(png_structp png, png_infop info, int colorType, int bitDepth) {
    bool hasTransparency = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (hasTransparency) png_set_tRNS_to_alpha(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA)
        png_set_gray_to_rgb(png);
    if ((colorType & PNG_COLOR_MASK_ALPHA) == 0 && !hasTransparency)
        png_set_add_alpha(png, 0xFFFF, PNG_FILLER_AFTER);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
}

// One row of RGBA samples (8 or 16 bits, big-endian) into the destination's
// 8-bit order; in and out may be the same 8-bit row.
void StoreRow(const png_byte *in, int bitDepth, uint32_t width, PixelOrder order, uint8_t *out) {
    const int step = bitDepth == 16 ? 2 : 1;
    const int first = order == OrderArgb ? 1 : 0;  // where red goes
    for (uint32_t x = 0; x < width; ++x, in += 4 * step, out += 4) {
        uint8_t samples[4];
        for (int channel = 0; channel < 4; ++channel) {
            const png_byte *sample = in + channel * step;
            samples[channel] =
                step == 2 ? ReduceSample16((uint32_t(sample[0]) << 8) | sample[1]) : sample[0];
        }
        for (int channel = 0; channel < 4; ++channel) out[(first + channel) & 3] = samples[channel];
    }
}

// Decodes the rows after the header into the destination: row by row, or,
// for an interlaced image, whole (passes fill every row more than once).
// A libpng error jumps out of this function too, so it holds nothing that
// needs a destructor.
void ReadPixels(png_structp png, png_infop info, const PixelDestination &destination,
                DecodeStorage *storage, png_uint_32 *widthOut, png_uint_32 *heightOut) {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    RequestRgba(png, info, colorType, bitDepth);
    size_t rowBytes = png_get_rowbytes(png, info);
    size_t pixelRow = size_t(width) * 4;
    uint8_t *pixels = destination.reserve(destination.self, pixelRow * height);
    bool interlaced = interlace != PNG_INTERLACE_NONE;
    if (interlaced) {
        // Eight-bit rows are decoded where they end; sixteen-bit ones beside.
        storage->rows.resize(height);
        if (bitDepth == 16) storage->samples.assign(rowBytes * height, 0);
        for (png_uint_32 y = 0; y < height; ++y)
            storage->rows[y] = bitDepth == 16 ? storage->samples.data() + y * rowBytes
                                              : pixels + size_t(y) * pixelRow;
        if (bitDepth != 16) std::memset(pixels, 0, pixelRow * height);
        png_read_image(png, storage->rows.data());
        for (png_uint_32 y = 0; y < height; ++y)
            StoreRow(storage->rows[y], bitDepth, width, destination.order,
                     pixels + size_t(y) * pixelRow);
    } else {
        storage->samples.assign(rowBytes, 0);
        for (png_uint_32 y = 0; y < height; ++y) {
            png_read_row(png, storage->samples.data(), nullptr);
            StoreRow(storage->samples.data(), bitDepth, width, destination.order,
                     pixels + size_t(y) * pixelRow);
        }
    }
    png_read_end(png, nullptr);
    *widthOut = width;
    *heightOut = height;
}

// Returns 0 on success, 1 when libpng failed (reason in state). The reader
// record receives libpng's state and releases it, whatever happens here.
int Decode(ReadState *state, PngReader *reader, const PixelDestination &destination,
           DecodeStorage *storage, png_uint_32 *width, png_uint_32 *height) {
    reader->png = png_create_read_struct(PNG_LIBPNG_VER_STRING, state, OnPngError, OnPngWarning);
    if (reader->png) reader->info = png_create_info_struct(reader->png);
    if (!reader->info) {
        std::snprintf(state->message, sizeof state->message, "out of memory");
        return 1;
    }
    png_structp png = reader->png;
    png_infop info = reader->info;
    if (setjmp(png_jmpbuf(png)) != 0) return 1;
    png_set_read_fn(png, state, ReadFromFile);
    png_set_sig_bytes(png, 8);
    // The size was checked from the header already, with a clearer message.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(png, info);
    ReadPixels(png, info, destination, storage, width, height);
    return 0;
}

std::string DescribeDecodeFailure(const ReadState &state) {
    if (state.truncated) return "truncated PNG file (the data ends early)";
    if (state.readErrno) return std::string("read error: ") + std::strerror(state.readErrno);
    return std::string("corrupt PNG data: ") + state.message;
}

uint32_t BigEndian32(const uint8_t *bytes) {
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

PngHeaderFields HeaderFields(const uint8_t *prefix) {
    PngHeaderFields header;
    header.width = BigEndian32(prefix + 8);
    header.height = BigEndian32(prefix + 12);
    header.bitDepth = prefix[16];
    header.colorType = prefix[17];
    header.compression = prefix[18];
    header.filter = prefix[19];
    header.interlace = prefix[20];
    return header;
}

// The most the reader holds while decoding: the quick way's bytes, or
// libpng's (the pixels, plus a 16-bit copy of an interlaced image).
uint64_t DecodeBytes(const PngHeaderFields &header, uint64_t fileBytes) {
    uint64_t pixels = uint64_t(header.width) * header.height;
    uint64_t libpngBytes = pixels * 4;
    if (header.interlace != 0 && header.bitDepth == 16) libpngBytes += pixels * 8;
    return std::max(libpngBytes, FastReadBytes(header, fileBytes));
}

// Reads the IHDR chunk ahead of libpng and lets the caller refuse the size
// before libpng reads further, so a file claiming a huge image is refused
// on its first 33 bytes. The format puts IHDR first; a file with any other
// chunk first is refused here, because libpng would skip an unknown chunk and
// read an IHDR that was never checked. A file too short to hold IHDR, or a
// malformed IHDR, is left to libpng to report. Returns false when refused;
// *quick tells whether the quick reader may try the file.
bool CheckHeader(ReadState *state, const PngReadLimits &limits, uint64_t fileBytes, bool *quick,
                 PngHeaderFields *header, std::string *reason) {
    *quick = false;
    state->prefixLength = std::fread(state->prefix, 1, sizeof state->prefix, state->file);
    if (state->prefixLength < sizeof state->prefix) return true;
    if (BigEndian32(state->prefix) != 13 || std::memcmp(state->prefix + 4, "IHDR", 4) != 0) {
        *reason = "corrupt PNG data: the first chunk is not IHDR";
        return false;
    }
    *header = HeaderFields(state->prefix);
    uint32_t crc = libdeflate_crc32(0, state->prefix + 4, 17);
    *quick = FastReadApplies(*header) && crc == BigEndian32(state->prefix + 21) &&
             header->width <= PNG_UINT_31_MAX && header->height <= PNG_UINT_31_MAX;
    if (!limits.checkSize) return true;
    uint32_t width = header->width, height = header->height;
    if (width == 0 || height == 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX)
        return true;
    return limits.checkSize(limits.checkContext, width, height, DecodeBytes(*header, fileBytes),
                            reason);
}

// Reads go through a buffer of a mebibyte, one per thread and kept, so a
// frame is read in a few system calls however its chunks are cut (system
// calls are dear on some machines). The file is closed before the thread
// reads its next one.
void GiveLargeBuffer(FILE *file) {
    constexpr size_t kBufferBytes = size_t(1) << 20;
    thread_local std::unique_ptr<char[]> buffer(new char[kBufferBytes]);
    std::setvbuf(file, buffer.get(), _IOFBF, kBufferBytes);
}

// Opens the file and checks the signature; fills reason on failure.
OwnedFile OpenPngFile(const std::string &path, uint64_t *fileBytes, std::string *reason) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *reason = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        *reason = "is a directory, not a PNG file";
        return nullptr;
    }
    *fileBytes = uint64_t(info.st_size);
    OwnedFile file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        *reason = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    GiveLargeBuffer(file.get());
    png_byte signature[8];
    size_t got = std::fread(signature, 1, sizeof signature, file.get());
    if (got == 0) {
        *reason = "empty file";
    } else if (png_sig_cmp(signature, 0, got) != 0) {
        *reason = "not a PNG file";
    } else if (got < sizeof signature) {
        *reason = "truncated PNG file (the data ends early)";
    } else {
        return file;
    }
    return nullptr;
}

uint8_t *ReserveInImage(void *self, size_t bytes) {
    auto *image = static_cast<RgbaImage *>(self);
    image->rgba.resize(bytes);
    return image->rgba.data();
}

}  // namespace

bool ReadPngPixels(const std::string &path, const PngReadLimits &limits,
                   const PixelDestination &destination, int32_t *width, int32_t *height,
                   std::string *reason) {
    uint64_t fileBytes = 0;
    OwnedFile file = OpenPngFile(path, &fileBytes, reason);
    if (!file) return false;
    ReadState state;
    state.file = file.get();
    bool quick = false;
    PngHeaderFields header;
    if (!CheckHeader(&state, limits, fileBytes, &quick, &header, reason)) return false;
    if (quick && FastReadPixels(file.get(), header, destination)) {
        *width = int32_t(header.width);
        *height = int32_t(header.height);
        return true;
    }
    if (quick) {
        // Declined: libpng reads the file again from its first chunk.
        std::clearerr(file.get());
        if (std::fseek(file.get(), 8, SEEK_SET) != 0) {
            *reason = std::string("read error: ") + std::strerror(errno);
            return false;
        }
        state.prefixLength = 0;
    }
    PngReader reader;
    DecodeStorage storage;
    png_uint_32 decodedWidth = 0, decodedHeight = 0;
    if (Decode(&state, &reader, destination, &storage, &decodedWidth, &decodedHeight) != 0) {
        *reason = DescribeDecodeFailure(state);
        return false;
    }
    *width = int32_t(decodedWidth);
    *height = int32_t(decodedHeight);
    return true;
}

bool ReadPngImage(const std::string &path, const PngReadLimits &limits, RgbaImage *image,
                  std::string *reason) {
    RgbaImage decoded;
    PixelDestination destination;
    destination.reserve = ReserveInImage;
    destination.self = &decoded;
    destination.order = OrderRgba;
    if (!ReadPngPixels(path, limits, destination, &decoded.width, &decoded.height, reason))
        return false;
    decoded.rgba.resize(size_t(decoded.width) * decoded.height * 4);
    *image = std::move(decoded);
    return true;
}
