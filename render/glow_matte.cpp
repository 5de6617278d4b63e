// The glow matte stage: the output's alpha (inverted for Edge) goes into an
// 8-bit plane, the blur engine blurs and strengthens it in place, and the
// result goes back into the output's alpha. All working memory is borrowed
// from host handles and given back, in allocation order, before returning.
//
// The alpha moves in and out through the blur's row stream, a band of rows
// at a time, rather than in one sweep over the whole output before the blur
// and another after it: a large output does not fit in cache, and so each
// output row is read from memory once, and written back while the blur's
// band around it is still in cache. The planes and the result are the same.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "blur/blur_engine.h"
#include "entry/string_table.h"
#include "render/render.h"

namespace {

struct MatteBlocks {
    HostHandle alphaHandle = nullptr;
    HostHandle wideHandle = nullptr;
    HostHandle scratchHandle = nullptr;
    uint8_t *alpha = nullptr;
    uint16_t *wide = nullptr;
    void *scratch = nullptr;
};

void ReportOutOfMemory(HostContext *context, EffectReply *reply) {
    // Copied as plain text: a localized message is not a format and may not
    // hold conversions that read arguments.
    reply->flags |= ReplyErrorMessage;
    context->utilities->CopyText(reply->message, ReplyMessageCapacity,
                                 FetchString(context, StringOutOfMemory));
}

// Sizes in 64 bits, so an output larger than any the host should hand cannot
// wrap an allocation size.
bool AllocateBlocks(const HostUtilities *host, int64_t width, int64_t height, MatteBlocks *blocks) {
    blocks->alphaHandle = host->NewHandle(static_cast<uint64_t>(width * height));
    if (blocks->alphaHandle == nullptr) return false;
    blocks->alpha = static_cast<uint8_t *>(host->LockHandle(blocks->alphaHandle));

    blocks->wideHandle = host->NewHandle(static_cast<uint64_t>(2 * width * height));
    if (blocks->wideHandle == nullptr) return false;
    blocks->wide = static_cast<uint16_t *>(host->LockHandle(blocks->wideHandle));

    blocks->scratchHandle = host->NewHandle(static_cast<uint64_t>(8 * std::max(width, height)));
    if (blocks->scratchHandle == nullptr) return false;
    blocks->scratch = host->LockHandle(blocks->scratchHandle);
    return blocks->alpha != nullptr && blocks->wide != nullptr && blocks->scratch != nullptr;
}

void ReleaseBlocks(const HostUtilities *host, const MatteBlocks &blocks) {
    if (blocks.alphaHandle) host->DisposeHandle(blocks.alphaHandle);
    if (blocks.wideHandle) host->DisposeHandle(blocks.wideHandle);
    if (blocks.scratchHandle) host->DisposeHandle(blocks.scratchHandle);
}

Pixel8 *OutputRow(const PixelBuffer *output, int32_t y) {
    return reinterpret_cast<Pixel8 *>(reinterpret_cast<uint8_t *>(output->data) +
                                      static_cast<intptr_t>(y) * output->rowBytes);
}

// Pixels are handled as little-endian 32-bit words, alpha in the low byte, so
// that the compiler can move many pixels per instruction.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "alpha is taken as a word's low byte");

// What the row stream's hooks work on.
struct AlphaRows {
    PixelBuffer *output;
    uint8_t *plane;
    bool edge;
};

void ExtractAlphaRows(void *context, int32_t first, int32_t end) {
    const AlphaRows &rows = *static_cast<const AlphaRows *>(context);
    const uint32_t flip = rows.edge ? 0xFF : 0x00;
    const int32_t width = rows.output->width;
    for (int32_t y = first; y < end; ++y) {
        const uint8_t *row = reinterpret_cast<const uint8_t *>(OutputRow(rows.output, y));
        uint8_t *line = rows.plane + static_cast<intptr_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, row + 4 * x, 4);
            line[x] = static_cast<uint8_t>(pixel ^ flip);
        }
    }
}

void WriteBackAlphaRows(void *context, int32_t first, int32_t end) {
    const AlphaRows &rows = *static_cast<const AlphaRows *>(context);
    const int32_t width = rows.output->width;
    for (int32_t y = first; y < end; ++y) {
        uint8_t *row = reinterpret_cast<uint8_t *>(OutputRow(rows.output, y));
        const uint8_t *line = rows.plane + static_cast<intptr_t>(y) * width;
        for (int32_t x = 0; x < width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, row + 4 * x, 4);
            pixel = (pixel & 0xFFFFFF00u) | line[x];
            std::memcpy(row + 4 * x, &pixel, 4);
        }
    }
}

}  // namespace

int32_t BuildGlowMatte(HostContext *context, EffectReply *reply, int32_t radius, int32_t intensity,
                       bool edge, PixelBuffer *output) {
    const HostUtilities *host = context->utilities;
    const int32_t width = output->width;
    const int32_t height = output->height;

    MatteBlocks blocks;
    int32_t code = ErrNone;
    if (AllocateBlocks(host, width, height, &blocks)) {
        AlphaRows rows = {output, blocks.alpha, edge};
        const BlurRowStream stream = {ExtractAlphaRows, WriteBackAlphaRows, &rows};
        const PlaneRect area = {0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width)};
        BlurAlphaPlaneStreamed(radius, intensity, &area, &area, blocks.alpha, width, blocks.wide,
                               2 * width, blocks.scratch, &stream);
    } else {
        ReportOutOfMemory(context, reply);
        code = ErrOutOfMemory;
    }
    ReleaseBlocks(host, blocks);
    return code;
}
