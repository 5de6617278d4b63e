// CopyBuffer: copies a rectangle of one buffer into an equal rectangle of
// another, row by row.
//
// Both rectangles are checked against their own buffers before anything is
// written: one outside its buffer, or a pair of unequal size, is refused and
// nothing is copied. A pair that is empty or inverted (which clipping a
// layer placed wholly outside the output yields) copies nothing and succeeds.
#include "minihost/internal.h"

#include <cstring>

namespace minihost {

namespace {

bool PairEmpty(const WideRect &a, const WideRect &b) { return RectEmpty(a) && RectEmpty(b); }

bool SameSize(const WideRect &a, const WideRect &b) {
    return RectWidth(a) == RectWidth(b) && RectHeight(a) == RectHeight(b);
}

}  // namespace

int32_t CopyBufferCallback(EffectRef effectRef, const PixelBuffer *source, PixelBuffer *destination,
                           const HostRect *sourceRect, const HostRect *destinationRect) {
    if (!EffectRefMatches(effectRef) || source == nullptr || destination == nullptr ||
        sourceRect == nullptr || destinationRect == nullptr)
        return HostErrBadArgument;
    if (!BufferUsable(*source) || !BufferUsable(*destination)) return HostErrBadBuffer;
    WideRect from = Widen(*sourceRect);
    WideRect to = Widen(*destinationRect);
    if (PairEmpty(from, to)) return 0;
    if (!SameSize(from, to) || !RectInside(from, BufferArea(*source)) ||
        !RectInside(to, BufferArea(*destination)))
        return HostErrBadRect;
    size_t rowLength = static_cast<size_t>(RectWidth(from)) * sizeof(Pixel8);
    for (int64_t row = 0; row < RectHeight(from); ++row)
        std::memmove(PixelAt(*destination, to.left, to.top + row),
                     PixelAt(*source, from.left, from.top + row), rowLength);
    return 0;
}

}  // namespace minihost
