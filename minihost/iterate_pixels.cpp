// IteratePixels8: calls a pixel function for every pixel of an area of the
// destination (the whole destination when none is given), in place or from a
// source buffer at the same coordinates. The first nonzero code ends the walk
// and is returned.
//
// On one thread the walk goes row by row from the top. With more, the rows
// are cut into bands that the host's pool walks at the same time, on a
// thread for each kComputedPixelsPerThread pixels; each pixel is still visited
// exactly once and written only by its own call, so the output is the same.
// A failing call stops the other bands at their next row.
//
// Progress goes to the host's observer on the calling thread: (base, total)
// at the start, then (base + rows done, total) for each row in order, a band's
// rows as soon as it and every band above it are done. The pixel loop itself
// is a plain call through the function pointer for each pixel.
#include <algorithm>
#include <limits>

#include "minihost/internal.h"
#include "minihost/worker_pool.h"

namespace minihost {

namespace {

// A band is worth the pool's hand-over from about this many pixels (some
// tens of microseconds of pixel-function calls).
constexpr int64_t MinPixelsPerBand = 16384;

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
        // Four calls a step: the loop's own count and branch are a good part
        // of a call this short. Each call's code is still checked before
        // the next call.
        int32_t i = 0;
        int32_t code = 0;
        for (; i + 4 <= count; i += 4) {
            if ((code = function(refcon, left + i, row, out + i, out + i)) != 0 ||
                (code = function(refcon, left + i + 1, row, out + i + 1, out + i + 1)) != 0 ||
                (code = function(refcon, left + i + 2, row, out + i + 2, out + i + 2)) != 0 ||
                (code = function(refcon, left + i + 3, row, out + i + 3, out + i + 3)) != 0)
                return code;
        }
        for (; i < count; ++i)
            if ((code = function(refcon, left + i, row, out + i, out + i)) != 0) return code;
        return 0;
    }
    const Pixel8 *in = PixelAt(*source, area.left, y);
    for (int32_t i = 0; i < count; ++i) {
        int32_t code = function(refcon, left + i, row, in + i, out + i);
        if (code != 0) return code;
    }
    return 0;
}

// One walk: what every band needs.
struct Walk {
    const PixelBuffer *source;
    PixelBuffer *destination;
    WideRect area;
    void *refcon;
    PixelFunction function;
    Host *host;
    int32_t progressBase;
    int32_t progressTotal;
    int64_t rowsPerBand;
};

int64_t BandEnd(const Walk &walk, int64_t band) {
    return std::min(walk.area.bottom, walk.area.top + (band + 1) * walk.rowsPerBand);
}

void ReportRow(const Walk &walk, int64_t y) {
    if (walk.host != nullptr && walk.host->progressObserver)
        walk.host->progressObserver(ProgressAfter(walk.progressBase, y - walk.area.top + 1),
                                    walk.progressTotal);
}

BandOutcome WalkBand(void *state, int64_t band, const std::atomic<bool> &stop, int32_t *code) {
    const Walk &walk = *static_cast<const Walk *>(state);
    for (int64_t y = walk.area.top + band * walk.rowsPerBand; y < BandEnd(walk, band); ++y) {
        if (stop.load(std::memory_order_relaxed)) return BandOutcome::Stopped;
        *code = WalkRow(walk.source, *walk.destination, walk.area, y, walk.refcon, walk.function);
        if (*code != 0) return BandOutcome::Failed;
    }
    return BandOutcome::Done;
}

void ReportBand(void *state, int64_t band) {
    const Walk &walk = *static_cast<const Walk *>(state);
    for (int64_t y = walk.area.top + band * walk.rowsPerBand; y < BandEnd(walk, band); ++y)
        ReportRow(walk, y);
}

int32_t WalkRowByRow(const Walk &walk) {
    for (int64_t y = walk.area.top; y < walk.area.bottom; ++y) {
        int32_t code =
            WalkRow(walk.source, *walk.destination, walk.area, y, walk.refcon, walk.function);
        if (code != 0) return code;
        ReportRow(walk, y);
    }
    return 0;
}

int32_t WalkInBands(Walk &walk, WorkerPool *pool) {
    const int32_t threads = ThreadsForPixels(pool, RectHeight(walk.area) * RectWidth(walk.area),
                                             kComputedPixelsPerThread);
    walk.rowsPerBand =
        RowsPerBand(RectHeight(walk.area), RectWidth(walk.area), threads, MinPixelsPerBand);
    BandJob job;
    job.bandCount = BandCount(RectHeight(walk.area), walk.rowsPerBand);
    if (job.bandCount <= 1) return WalkRowByRow(walk);
    job.state = &walk;
    job.runBand = WalkBand;
    // Without an observer there is nothing to report, and a worker need not
    // wake the caller for each band it finishes.
    if (walk.host != nullptr && walk.host->progressObserver) job.bandDone = ReportBand;
    job.mostThreads = threads;
    return RunBands(pool, job);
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
    Walk walk{source, destination, target, refcon, function, host, progressBase, progressTotal, 0};
    WorkerPool *pool = CurrentHostPool();
    return pool != nullptr ? WalkInBands(walk, pool) : WalkRowByRow(walk);
}

}  // namespace minihost
