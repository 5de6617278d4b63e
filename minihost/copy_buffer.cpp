// CopyBuffer: copies a rectangle of one buffer into an equal rectangle of
// another, row by row; a large copy between memory that does not overlap is
// cut into bands of rows that the host's pool copies at the same time (an
// overlapping copy keeps the single thread's top-down order, and so its
// result).
//
// Both rectangles are checked against their own buffers before anything is
// written: one outside its buffer, or a pair of unequal size, is refused and
// nothing is copied. A pair that is empty or inverted (which clipping a
// layer placed wholly outside the output yields) copies nothing and succeeds.
#include "minihost/internal.h"
#include "minihost/worker_pool.h"

#include <algorithm>
#include <cstring>

namespace minihost {

namespace {

// Below this many pixels per band the hand-over costs more than it gains.
constexpr int64_t MinPixelsPerBand = 1 << 16;

bool PairEmpty(const WideRect &a, const WideRect &b) { return RectEmpty(a) && RectEmpty(b); }

bool SameSize(const WideRect &a, const WideRect &b) {
    return RectWidth(a) == RectWidth(b) && RectHeight(a) == RectHeight(b);
}

struct Copy {
    const PixelBuffer *source;
    PixelBuffer *destination;
    WideRect from;
    WideRect to;
};

// Rows first to end of the pair, counted from its top.
void CopyRows(void *state, int64_t first, int64_t end) {
    const Copy &copy = *static_cast<const Copy *>(state);
    size_t rowLength = static_cast<size_t>(RectWidth(copy.from)) * sizeof(Pixel8);
    for (int64_t row = first; row < end; ++row)
        std::memmove(PixelAt(*copy.destination, copy.to.left, copy.to.top + row),
                     PixelAt(*copy.source, copy.from.left, copy.from.top + row), rowLength);
}

// The bytes from the rectangle's first to its last pixel, as addresses.
void ByteSpan(const PixelBuffer &buffer, const WideRect &rect, uintptr_t *low, uintptr_t *high) {
    uintptr_t top = reinterpret_cast<uintptr_t>(PixelAt(buffer, rect.left, rect.top));
    uintptr_t bottom = reinterpret_cast<uintptr_t>(PixelAt(buffer, rect.left, rect.bottom - 1));
    *low = std::min(top, bottom);
    *high = std::max(top, bottom) + static_cast<uintptr_t>(RectWidth(rect)) * sizeof(Pixel8);
}

bool Overlap(const Copy &copy) {
    uintptr_t fromLow, fromHigh, toLow, toHigh;
    ByteSpan(*copy.source, copy.from, &fromLow, &fromHigh);
    ByteSpan(*copy.destination, copy.to, &toLow, &toHigh);
    return fromLow < toHigh && toLow < fromHigh;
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
    Copy copy{source, destination, from, to};
    WorkerPool *pool = Overlap(copy) ? nullptr : CurrentHostPool();
    RunRowBands(pool, RectHeight(from), RectWidth(from), MinPixelsPerBand, CopyRows, &copy);
    return 0;
}

}  // namespace minihost
