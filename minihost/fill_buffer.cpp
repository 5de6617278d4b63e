// FillBuffer: sets every pixel of an area (the whole buffer when none is
// given) to a colour, or every byte to zero when no colour is given.
// A row loop; a large area is cut into bands of rows that the host's pool
// fills at the same time (Render clears full frames with it, and the first
// write to a fresh buffer's pages is the expensive part).
#include "minihost/internal.h"
#include "minihost/worker_pool.h"

#include <cstring>

namespace minihost {

namespace {

// Below this many pixels per band the hand-over costs more than it gains.
constexpr int64_t MinPixelsPerBand = 1 << 16;

void FillRow(Pixel8 *row, int64_t count, const Pixel8 *color) {
    if (color == nullptr) {
        std::memset(row, 0, static_cast<size_t>(count) * sizeof(Pixel8));
        return;
    }
    for (int64_t x = 0; x < count; ++x) row[x] = *color;
}

struct Fill {
    PixelBuffer *buffer;
    WideRect target;
    const Pixel8 *color;
};

// Rows first to end of the target, counted from its top.
void FillRows(void *state, int64_t first, int64_t end) {
    const Fill &fill = *static_cast<const Fill *>(state);
    for (int64_t y = fill.target.top + first; y < fill.target.top + end; ++y)
        FillRow(PixelAt(*fill.buffer, fill.target.left, y), RectWidth(fill.target), fill.color);
}

}  // namespace

int32_t FillBufferCallback(EffectRef effectRef, const HostRect *area, const Pixel8 *color,
                           PixelBuffer *buffer) {
    if (!EffectRefMatches(effectRef) || buffer == nullptr) return HostErrBadArgument;
    if (!BufferUsable(*buffer)) return HostErrBadBuffer;
    WideRect whole = BufferArea(*buffer);
    WideRect target = area != nullptr ? Widen(*area) : whole;
    if (RectEmpty(target)) return 0;
    if (!RectInside(target, whole)) return HostErrBadRect;
    Fill fill{buffer, target, color};
    RunRowBands(CurrentHostPool(), RectHeight(target), RectWidth(target), MinPixelsPerBand,
                FillRows, &fill);
    return 0;
}

}  // namespace minihost
