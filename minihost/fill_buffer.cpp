// FillBuffer: sets every pixel of an area (the whole buffer when none is
// given) to a colour, or every byte to zero when no colour is given.
// A plain row loop: Render clears full frames with it.
#include "minihost/internal.h"

#include <cstring>

namespace minihost {

namespace {

void FillRow(Pixel8 *row, int64_t count, const Pixel8 *color) {
    if (color == nullptr) {
        std::memset(row, 0, static_cast<size_t>(count) * sizeof(Pixel8));
        return;
    }
    for (int64_t x = 0; x < count; ++x) row[x] = *color;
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
    for (int64_t y = target.top; y < target.bottom; ++y)
        FillRow(PixelAt(*buffer, target.left, y), RectWidth(target), color);
    return 0;
}

}  // namespace minihost
