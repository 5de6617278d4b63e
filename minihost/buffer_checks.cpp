// Checks of buffer records and rectangles shared by FillBuffer, CopyBuffer
// and IteratePixels8. All coordinate arithmetic is done in 64 bits, so no
// int32 field a module hands over can make a sum or product wrap.
//
// A buffer's pixels are addressed in its own coordinates: its extent's
// top-left corner is column 0 of row 0 of its data.
#include "minihost/internal.h"

#include <limits>

namespace minihost {

WideRect Widen(const HostRect &rect) {
    return WideRect{rect.left, rect.top, rect.right, rect.bottom};
}

WideRect BufferArea(const PixelBuffer &buffer) {
    int64_t left = buffer.extent.left;
    int64_t top = buffer.extent.top;
    return WideRect{left, top, left + buffer.width, top + buffer.height};
}

bool BufferUsable(const PixelBuffer &buffer) {
    if (buffer.width < 0 || buffer.height < 0) return false;
    // Every pixel's coordinates must be int32 values, as a pixel function receives them.
    WideRect area = BufferArea(buffer);
    if (area.right > std::numeric_limits<int32_t>::max() ||
        area.bottom > std::numeric_limits<int32_t>::max())
        return false;
    if (buffer.width == 0 || buffer.height == 0) return true;
    int64_t rowLength = int64_t(buffer.width) * int64_t(sizeof(Pixel8));
    int64_t stride = buffer.rowBytes < 0 ? -int64_t(buffer.rowBytes) : int64_t(buffer.rowBytes);
    return buffer.data != nullptr && (buffer.height == 1 || stride >= rowLength);
}

bool RectInside(const WideRect &inner, const WideRect &outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

Pixel8 *PixelAt(const PixelBuffer &buffer, int64_t x, int64_t y) {
    auto *base = reinterpret_cast<unsigned char *>(buffer.data);
    int64_t offset = (y - buffer.extent.top) * int64_t(buffer.rowBytes) +
                     (x - buffer.extent.left) * int64_t(sizeof(Pixel8));
    return reinterpret_cast<Pixel8 *>(base + offset);
}

bool EffectRefMatches(EffectRef effectRef) {
    Host *host = CurrentHost();
    if (host == nullptr || effectRef == host->context.effectRef) return true;
    ReportProblem(host, "a utility called with another effect reference");
    return false;
}

}  // namespace minihost
