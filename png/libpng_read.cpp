// Decodes a PNG into 8-bit pixels through libpng. Every colour type is
// expanded to four channels (gray copied to red, green and blue; palette
// entries looked up; transparency chunks turned into alpha; missing alpha
// opaque), and 16-bit samples are reduced to 8 bits by rounding.
//
// libpng reports errors by longjmp. The function that calls setjmp and the
// ones it calls while a jump can happen keep no local that needs a
// destructor, so a jump never skips one. libpng's state is owned one level
// up, by a record that releases it on every way out: a refusal, a jump, or
// an allocation failing in the middle of the decode.
//
// libpng allocates through the read state, which counts what it holds
// against the limit it was given: a file cannot make it hold more than
// that, whatever its chunks claim.
#include "png/libpng_read.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "png/read_faults.h"

namespace {

// Bytes handed to libpng before the source: the header's chunk, then what
// the quick reader read.
struct Replay {
    const uint8_t *data;
    size_t length;
};

struct ReadState {
    PngSource *source = nullptr;
    Replay replays[2] = {};
    int replayIndex = 0;
    size_t replayUsed = 0;
    bool truncated = false;
    int readErrno = 0;
    uint64_t workingLimit = 0;  // what libpng may hold
    uint64_t workingBytes = 0;  // what it holds
    bool overLimit = false;
    char message[200] = {0};
};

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

// The storage the decoder fills besides the destination; owned by the caller
// so that a jump out of libpng leaves it to ordinary destruction.
struct DecodeStorage {
    std::vector<uint8_t> samples;  // one row, or the whole image when interlaced
    std::vector<png_bytep> rows;   // interlaced images only
};

// Each block libpng takes carries its size before it, for the count.
constexpr size_t kBlockPrefix = 16;

png_voidp TakeBlock(png_structp png, png_alloc_size_t bytes) {
    auto *state = static_cast<ReadState *>(png_get_mem_ptr(png));
    if (bytes > state->workingLimit - std::min(state->workingLimit, state->workingBytes)) {
        state->overLimit = true;
        return nullptr;
    }
    auto *block = static_cast<uint8_t *>(std::malloc(bytes + kBlockPrefix));
    if (!block) return nullptr;
    std::memcpy(block, &bytes, sizeof bytes);
    state->workingBytes += bytes;
    return block + kBlockPrefix;
}

void GiveBlock(png_structp png, png_voidp pointer) {
    if (!pointer) return;
    auto *state = static_cast<ReadState *>(png_get_mem_ptr(png));
    uint8_t *block = static_cast<uint8_t *>(pointer) - kBlockPrefix;
    png_alloc_size_t bytes;
    std::memcpy(&bytes, block, sizeof bytes);
    state->workingBytes -= bytes;
    std::free(block);
}

void OnPngError(png_structp png, png_const_charp text) {
    auto *state = static_cast<ReadState *>(png_get_error_ptr(png));
    std::snprintf(state->message, sizeof state->message, "%s", text);
    png_longjmp(png, 1);
}

void OnPngWarning(png_structp, png_const_charp) {}

void ReadBytes(png_structp png, png_bytep data, size_t length) {
    auto *state = static_cast<ReadState *>(png_get_io_ptr(png));
    while (length > 0 && state->replayIndex < 2) {
        const Replay &replay = state->replays[state->replayIndex];
        size_t part = std::min(length, replay.length - state->replayUsed);
        std::memcpy(data, replay.data + state->replayUsed, part);
        state->replayUsed += part;
        data += part;
        length -= part;
        if (state->replayUsed == replay.length) {
            ++state->replayIndex;
            state->replayUsed = 0;
        }
    }
    PngSource &source = *state->source;
    while (length > 0) {
        size_t got = source.read(source.self, data, length, &state->readErrno);
        if (got == 0) break;
        data += got;
        length -= got;
    }
    if (length == 0) return;
    if (!state->readErrno) state->truncated = true;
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
    if (bitDepth == 16) {
        for (size_t i = 0; i < size_t(width) * 4; ++i)
            out[i] = ReduceSample16(uint32_t(in[2 * i]) << 8 | in[2 * i + 1]);
        in = out;
    }
    ReorderPixels(in, width, OrderRgba, order, out);
}

// Decodes the rows after the header into the destination: row by row, or,
// for an interlaced image, whole (passes fill every row more than once).
// A libpng error jumps out of this function too, so it holds nothing that
// needs a destructor.
void ReadPixels(png_structp png, png_infop info, const PixelDestination &destination,
                DecodeStorage *storage) {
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
}

// Returns 0 on success, 1 when libpng failed (reason in state). The reader
// record receives libpng's state and releases it, whatever happens here.
int Decode(ReadState *state, const PngDecodeLimits &limits, PngReader *reader,
           const PixelDestination &destination, DecodeStorage *storage) {
    reader->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, state, OnPngError, OnPngWarning,
                                           state, TakeBlock, GiveBlock);
    if (reader->png) reader->info = png_create_info_struct(reader->png);
    if (!reader->info) {
        std::snprintf(state->message, sizeof state->message, "out of memory");
        return 1;
    }
    png_structp png = reader->png;
    png_infop info = reader->info;
    if (setjmp(png_jmpbuf(png)) != 0) return 1;
    png_set_read_fn(png, state, ReadBytes);
    png_set_sig_bytes(png, 8);
    // The header was checked already, with a clearer message.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(png, limits.chunkBytes);
    png_read_info(png, info);
    ReadPixels(png, info, destination, storage);
    return 0;
}

std::string DescribeDecodeFailure(const ReadState &state, const PngDecodeLimits &limits) {
    if (state.overLimit) return OverBudget(limits.workingBytes);
    if (state.truncated) return kTruncated;
    if (state.readErrno) return ReadFailure(state.readErrno);
    return CorruptData(state.message);
}

}  // namespace

bool LibpngReadPixels(PngSource &source, const PngHeader &header,
                      const std::vector<uint8_t> &fileBytes, const PngDecodeLimits &limits,
                      const PixelDestination &destination, std::string *reason) {
    ReadState state;
    state.source = &source;
    state.replays[0] = Replay{header.chunk, sizeof header.chunk};
    state.replays[1] = Replay{fileBytes.data(), fileBytes.size()};
    state.workingLimit = limits.workingBytes;
    PngReader reader;
    DecodeStorage storage;
    if (Decode(&state, limits, &reader, destination, &storage) != 0)
        return Refuse(DescribeDecodeFailure(state, limits), reason);
    return true;
}
