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

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <memory>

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

// The storage the decoder fills; owned by the caller so that a jump out of
// libpng leaves it to ordinary destruction.
struct DecodeStorage {
    std::vector<uint8_t> samples;  // 16-bit images only
    std::vector<png_bytep> rows;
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

void ReduceRows16(const DecodeStorage &storage, RgbaImage *image) {
    size_t samplesPerRow = static_cast<size_t>(image->width) * 4;
    for (int32_t y = 0; y < image->height; ++y) {
        const png_byte *in = storage.rows[y];
        uint8_t *out = image->rgba.data() + y * samplesPerRow;
        for (size_t i = 0; i < samplesPerRow; ++i)
            out[i] = ReduceSample16((uint32_t(in[2 * i]) << 8) | in[2 * i + 1]);
    }
}

// Decodes the rows after the header. A libpng error jumps out of this
// function too, so it holds nothing that needs a destructor.
void ReadPixels(png_structp png, png_infop info, DecodeStorage *storage, RgbaImage *image) {
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, nullptr, nullptr, nullptr);
    RequestRgba(png, info, colorType, bitDepth);
    size_t rowBytes = png_get_rowbytes(png, info);
    image->width = static_cast<int32_t>(width);
    image->height = static_cast<int32_t>(height);
    image->rgba.assign(size_t(width) * height * 4, 0);
    storage->rows.resize(height);
    if (bitDepth == 16) {
        storage->samples.assign(rowBytes * height, 0);
        for (png_uint_32 y = 0; y < height; ++y)
            storage->rows[y] = storage->samples.data() + y * rowBytes;
    } else {
        for (png_uint_32 y = 0; y < height; ++y)
            storage->rows[y] = image->rgba.data() + size_t(y) * width * 4;
    }
    png_read_image(png, storage->rows.data());
    png_read_end(png, nullptr);
    if (bitDepth == 16) ReduceRows16(*storage, image);
}

// Returns 0 on success, 1 when libpng failed (reason in state). The reader
// record receives libpng's state and releases it, whatever happens here.
int Decode(ReadState *state, PngReader *reader, DecodeStorage *storage, RgbaImage *image) {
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
    ReadPixels(png, info, storage, image);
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

// Reads the IHDR chunk ahead of libpng and lets the caller refuse the size
// before libpng reads further, so a file claiming a huge image is refused
// on its first 33 bytes. The format puts IHDR first; a file with any other
// chunk first is refused here, because libpng would skip an unknown chunk and
// read an IHDR that was never checked. A file too short to hold IHDR, or a
// malformed IHDR, is left to libpng to report. Returns false when refused.
bool CheckHeader(ReadState *state, const PngReadLimits &limits, std::string *reason) {
    state->prefixLength = std::fread(state->prefix, 1, sizeof state->prefix, state->file);
    if (state->prefixLength < sizeof state->prefix) return true;
    if (BigEndian32(state->prefix) != 13 || std::memcmp(state->prefix + 4, "IHDR", 4) != 0) {
        *reason = "corrupt PNG data: the first chunk is not IHDR";
        return false;
    }
    if (!limits.checkSize) return true;
    uint32_t width = BigEndian32(state->prefix + 8);
    uint32_t height = BigEndian32(state->prefix + 12);
    uint8_t bitDepth = state->prefix[16];
    if (width == 0 || height == 0 || width > PNG_UINT_31_MAX || height > PNG_UINT_31_MAX)
        return true;
    uint64_t decodeBytes = uint64_t(width) * height * (bitDepth == 16 ? 12 : 4);
    return limits.checkSize(limits.checkContext, width, height, decodeBytes, reason);
}

// Opens the file and checks the signature; fills reason on failure.
OwnedFile OpenPngFile(const std::string &path, std::string *reason) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
        *reason = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
    if (S_ISDIR(info.st_mode)) {
        *reason = "is a directory, not a PNG file";
        return nullptr;
    }
    OwnedFile file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        *reason = std::string("cannot open: ") + std::strerror(errno);
        return nullptr;
    }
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

}  // namespace

bool ReadPngImage(const std::string &path, const PngReadLimits &limits, RgbaImage *image,
                  std::string *reason) {
    OwnedFile file = OpenPngFile(path, reason);
    if (!file) return false;
    ReadState state;
    state.file = file.get();
    if (!CheckHeader(&state, limits, reason)) return false;
    PngReader reader;
    DecodeStorage storage;
    RgbaImage decoded;
    if (Decode(&state, &reader, &storage, &decoded) != 0) {
        *reason = DescribeDecodeFailure(state);
        return false;
    }
    *image = std::move(decoded);
    return true;
}
