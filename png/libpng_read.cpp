// Decodes a PNG into 8-bit pixels through libpng. Every colour type is
// expanded to four channels (gray copied to red, green and blue; palette
// entries looked up; transparency chunks turned into alpha; missing alpha
// opaque), and 16-bit samples are reduced to 8 bits by rounding.
//
// libpng reads progressively: the bytes are pushed to it as they come from
// the source, and it hands back rows. Once the last row is in, libpng stops
// inflating: more image data is skipped, its chunks' CRCs still checked, in
// time bounded by the file's size however much the data would inflate to.
// What libpng only warns about in the image data once the rows are in (a
// wrong checksum at the end of the stream) is damage all the same, and
// refused as the damage it finds earlier is, in the same words.
//
// Before libpng sees a chunk its length is checked against what remains of
// the file, and libpng allocates through the read state, which counts what
// it holds against the limit it was given: a file cannot make it hold more
// than that, whatever its chunks claim.
//
// libpng reports errors by longjmp. The function that calls setjmp and the
// ones it calls while a jump can happen (libpng's callbacks among them)
// keep no local that needs a destructor, so a jump never skips one, and no
// exception leaves a callback. libpng's state is owned one level up, by a
// record that releases it on every way out.
#include "png/libpng_read.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "png/big_endian.h"
#include "png/read_faults.h"

namespace {

// The chunk layout of the bytes handed to libpng, followed so that a chunk
// claiming more than the rest of the file is refused before libpng makes
// room for it.
struct ChunkGuard {
    uint64_t offset = 8;      // the file's bytes passed so far, the signature's included
    uint64_t knownBytes = 0;  // the file's size; 0 when not known
    uint64_t chunkLeft = 0;   // the current chunk's data and CRC yet to pass
    uint8_t head[8] = {0};
    int headBytes = 0;
};

// The storage the decoder fills besides the destination; owned by the caller
// so that a jump out of libpng leaves it to ordinary destruction.
struct DecodeStorage {
    std::vector<uint8_t> samples;  // the whole image, when interlaced and 16-bit
    std::vector<png_bytep> rows;   // interlaced images only
    std::vector<uint8_t> input;    // a piece of the source
};

struct ReadState {
    const PixelDestination *destination = nullptr;
    DecodeStorage *storage = nullptr;
    uint8_t *pixels = nullptr;
    uint32_t width = 0;
    int bitDepth = 0;
    bool interlaced = false;
    bool ended = false;        // libpng has read IEND
    bool damaged = false;      // libpng found the image data damaged
    bool outOfMemory = false;  // the destination or the storage could not grow
    bool truncated = false;
    int readErrno = 0;
    uint64_t workingLimit = 0;  // what libpng may hold
    uint64_t workingBytes = 0;  // what it holds
    bool overLimit = false;
    ChunkGuard guard;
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

// libpng's words for damage to the compressed image data, which it finds
// at different steps depending on where the damage lies and how the data
// is cut into chunks: all of it is reported alike.
// (A warning may come with the chunk's name before it.)
bool IsImageDataDamage(const char *text) {
    return std::strstr(text, "Decompression error in IDAT") ||
           std::strstr(text, "ADLER32 checksum mismatch") ||
           std::strstr(text, "Truncated compressed data in IDAT");
}

void OnPngError(png_structp png, png_const_charp text) {
    auto *state = static_cast<ReadState *>(png_get_error_ptr(png));
    if (IsImageDataDamage(text)) state->damaged = true;
    std::snprintf(state->message, sizeof state->message, "%s", text);
    png_longjmp(png, 1);
}

// Other warnings (an ancillary chunk's CRC, more image data than the image
// needs, which is skipped) leave the image whole.
void OnPngWarning(png_structp png, png_const_charp text) {
    auto *state = static_cast<ReadState *>(png_get_error_ptr(png));
    if (IsImageDataDamage(text)) state->damaged = true;
}

// Follows the chunks through the bytes; false when a chunk's length passes
// the end of the file.
bool GuardBytes(ChunkGuard &guard, const uint8_t *data, size_t length) {
    while (length > 0) {
        size_t part;
        if (guard.chunkLeft > 0) {
            part = size_t(std::min<uint64_t>(guard.chunkLeft, length));
            guard.chunkLeft -= part;
        } else {
            part = std::min(length, size_t(8 - guard.headBytes));
            std::memcpy(guard.head + guard.headBytes, data, part);
            guard.headBytes += int(part);
            if (guard.headBytes == 8) {
                guard.headBytes = 0;
                guard.chunkLeft = uint64_t(BigEndian32(guard.head)) + 4;
                uint64_t remaining =
                    guard.knownBytes - std::min(guard.knownBytes, guard.offset + part);
                if (guard.knownBytes && guard.chunkLeft > remaining) return false;
            }
        }
        guard.offset += part;
        data += part;
        length -= part;
    }
    return true;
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
void StoreRow(const png_byte *in, int bitDepth, uint32_t width, const PixelDestination &to,
              uint8_t *out) {
    PixelOrder order = to.order;
    if (bitDepth == 16 && to.keepSixteenBits) {
        for (size_t i = 0; i < size_t(width) * 4; ++i) {
            uint16_t sample = uint16_t(in[2 * i] << 8 | in[2 * i + 1]);
            std::memcpy(out + 2 * i, &sample, 2);
        }
        return;
    }
    if (bitDepth == 16) {
        for (size_t i = 0; i < size_t(width) * 4; ++i)
            out[i] = ReduceSample16(uint32_t(in[2 * i]) << 8 | in[2 * i + 1]);
        in = out;
    }
    ReorderPixels(in, width, OrderRgba, order, out);
}

// The bytes of a row in the destination.
size_t PixelRowBytes(const ReadState &state) {
    bool sixteen = state.bitDepth == 16 && state.destination->keepSixteenBits;
    return size_t(state.width) * (sixteen ? 8 : 4);
}

// Makes the image's storage: the destination, and for an interlaced image
// the rows the passes fill (eight-bit rows where they end, sixteen-bit ones
// beside). False when memory runs out; no exception leaves it.
bool MakeStorage(ReadState *state, png_uint_32 height, size_t rowBytes) noexcept {
    try {
        size_t pixelRow = PixelRowBytes(*state);
        state->pixels = state->destination->reserve(state->destination->self, pixelRow * height);
        if (!state->interlaced) return true;
        DecodeStorage &storage = *state->storage;
        bool wide = state->bitDepth == 16;
        storage.rows.resize(height);
        if (wide) storage.samples.assign(rowBytes * height, 0);
        for (png_uint_32 y = 0; y < height; ++y)
            storage.rows[y] =
                wide ? storage.samples.data() + y * rowBytes : state->pixels + size_t(y) * pixelRow;
        if (!wide) std::memset(state->pixels, 0, pixelRow * height);
        return true;
    } catch (...) { return false; }
}

void OnInfo(png_structp png, png_infop info) {
    auto *state = static_cast<ReadState *>(png_get_progressive_ptr(png));
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colorType, &interlace, nullptr, nullptr);
    state->width = width;
    state->bitDepth = bitDepth;
    state->interlaced = interlace != PNG_INTERLACE_NONE;
    RequestRgba(png, info, colorType, bitDepth);
    if (!MakeStorage(state, height, png_get_rowbytes(png, info))) {
        state->outOfMemory = true;
        png_error(png, "out of memory");
    }
}

// A row of a plain image goes to the destination at once; the passes of an
// interlaced one are laid into its rows, converted once all are in.
void OnRow(png_structp png, png_bytep row, png_uint_32 y, int) {
    auto *state = static_cast<ReadState *>(png_get_progressive_ptr(png));
    if (!row) return;  // no pixels of this row in this pass
    if (state->interlaced) {
        png_progressive_combine_row(png, state->storage->rows[y], row);
        return;
    }
    StoreRow(row, state->bitDepth, state->width, *state->destination,
             state->pixels + size_t(y) * PixelRowBytes(*state));
}

void OnEnd(png_structp png, png_infop) {
    static_cast<ReadState *>(png_get_progressive_ptr(png))->ended = true;
}

// Hands bytes to libpng once the guard has passed them; false to stop.
bool Push(ReadState *state, png_structp png, png_infop info, const uint8_t *data, size_t length) {
    if (length == 0 || state->ended) return true;
    if (!GuardBytes(state->guard, data, length)) {
        state->truncated = true;
        return false;
    }
    png_process_data(png, info, const_cast<png_bytep>(data), length);
    return !state->damaged;
}

// Pushes the signature, the header's chunk, what was read of the source already, then the
// source, until libpng has read IEND.
bool PushFile(ReadState *state, png_structp png, png_infop info, PngSource &source,
              const PngHeader &header, const HeldBytes &fileBytes) {
    // The progressive reader checks the signature itself.
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png_process_data(png, info, const_cast<png_bytep>(kSignature), sizeof kSignature);
    if (!Push(state, png, info, header.chunk, sizeof header.chunk) ||
        !Push(state, png, info, fileBytes.data(), fileBytes.size()))
        return false;
    std::vector<uint8_t> &input = state->storage->input;
    while (!state->ended) {
        size_t got = source.read(source.self, input.data(), input.size(), &state->readErrno);
        if (got == 0) {
            if (!state->readErrno) state->truncated = true;
            return false;
        }
        if (!Push(state, png, info, input.data(), got)) return false;
    }
    return true;
}

// Returns 0 on success, 1 when the decode failed (reason in state). The
// reader record receives libpng's state and releases it, whatever happens
// here.
int Decode(ReadState *state, const PngDecodeLimits &limits, PngReader *reader, PngSource &source,
           const PngHeader &header, const HeldBytes &fileBytes) {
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
    // The header was checked already, with a clearer message.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_chunk_malloc_max(png, limits.chunkBytes);
    png_set_progressive_read_fn(png, state, OnInfo, OnRow, OnEnd);
    if (!PushFile(state, png, info, source, header, fileBytes)) return 1;
    if (!state->interlaced) return 0;
    png_uint_32 height = header.height;
    for (png_uint_32 y = 0; y < height; ++y)
        StoreRow(state->storage->rows[y], state->bitDepth, state->width, *state->destination,
                 state->pixels + size_t(y) * PixelRowBytes(*state));
    return 0;
}

std::string DescribeDecodeFailure(const ReadState &state, const PngDecodeLimits &limits) {
    if (state.damaged) return CorruptData(kDamagedImageData);
    if (state.outOfMemory) return "out of memory";
    if (state.overLimit) return OverBudget(limits.workingBytes);
    if (state.truncated) return kTruncated;
    if (state.readErrno) return ReadFailure(state.readErrno);
    return CorruptData(state.message);
}

}  // namespace

bool LibpngReadPixels(PngSource &source, const PngHeader &header, const HeldBytes &fileBytes,
                      const PngDecodeLimits &limits, const PixelDestination &destination,
                      std::string *reason) {
    constexpr size_t kInputPiece = size_t(64) << 10;
    DecodeStorage storage;
    storage.input.resize(kInputPiece);
    ReadState state;
    state.destination = &destination;
    state.storage = &storage;
    state.workingLimit = limits.workingBytes;
    state.guard.knownBytes = source.knownBytes;
    PngReader reader;
    if (Decode(&state, limits, &reader, source, header, fileBytes) != 0)
        return Refuse(DescribeDecodeFailure(state, limits), reason);
    return true;
}
