// IteratePixels8: calls a pixel function for every pixel of an area of the
// destination (the whole destination when none is given), row by row from
// the top, in place or from a source buffer at the same coordinates. The
// first nonzero code ends the walk and is returned.
//
// Progress goes to the host's observer: (base, total) at the start, then
// (base + rows done, total) after each row. The pixel loop itself is a plain
// call through the function pointer, fast enough for full frames.
#include "minihost/internal.h"

#include <limits>

namespace minihost {

namespace {

int32_t ProgressAfter(int32_t base, int64_t rowsDone) {
    int64_t current = int64_t(base) + rowsDone;
    if (current > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(current);
}

void ReportStart(Host *host, int32_t base, int32_t total) {
    if (host == nullptr) return;
    host->record.progress.push_back(ProgressReport{base, total});
    if (host->progressObserver) host->progressObserver(base, total);
}

int32_t WalkRow(const PixelBuffer *source, PixelBuffer &destination, const WideRect &area,
                int64_t y, void *refcon, PixelFunction function) {
    Pixel8 *out = PixelAt(destination, area.left, y);
    int32_t row = static_cast<int32_t>(y);
    int32_t left = static_cast<int32_t>(area.left);
    int32_t count = static_cast<int32_t>(RectWidth(area));
    if (source == nullptr) {
        for (int32_t i = 0; i < count; ++i) {
            int32_t code = function(refcon, left + i, row, out + i, out + i);
            if (code != 0) return code;
        }
        return 0;
    }
    const Pixel8 *in = PixelAt(*source, area.left, y);
    for (int32_t i = 0; i < count; ++i) {
        int32_t code = function(refcon, left + i, row, in + i, out + i);
        if (code != 0) return code;
    }
    return 0;
}

}  // namespace

int32_t IteratePixels8Callback(HostContext *context, int32_t progressBase, int32_t progressTotal,
                               const PixelBuffer *source, const HostRect *area, void *refcon,
                               PixelFunction function, PixelBuffer *destination) {
    Host *host = CurrentHost();
    if (context == nullptr || function == nullptr || destination == nullptr ||
        (host != nullptr && context != &host->context))
        return HostErrBadArgument;
    if (!BufferUsable(*destination) || (source != nullptr && !BufferUsable(*source)))
        return HostErrBadBuffer;
    WideRect whole = BufferArea(*destination);
    WideRect target = area != nullptr ? Widen(*area) : whole;
    if (!RectEmpty(target) && (!RectInside(target, whole) ||
                               (source != nullptr && !RectInside(target, BufferArea(*source)))))
        return HostErrBadRect;
    ReportStart(host, progressBase, progressTotal);
    if (RectEmpty(target)) return 0;
    for (int64_t y = target.top; y < target.bottom; ++y) {
        int32_t code = WalkRow(source, *destination, target, y, refcon, function);
        if (code != 0) return code;
        if (host != nullptr && host->progressObserver)
            host->progressObserver(ProgressAfter(progressBase, y - target.top + 1), progressTotal);
    }
    return 0;
}

}  // namespace minihost
