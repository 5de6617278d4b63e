// Bands of rows for the filter's passes over a frame, on the host's own
// worker pool (minihost/worker_pool.h): the threads its callbacks use while
// the module renders serve the filter's passes before and after Render.
#include "frei0r/frame_bands.h"

#include <algorithm>

#include "minihost/worker_pool.h"

namespace {

// Bands of at least this many pixels: below it a thread's wake-up costs
// more than the band's work.
constexpr int64_t kMinBandPixels = 32 * 1024;

struct BandState {
    RowBandFunction band;
    void *state;
    int32_t rows;
    int64_t rowsPerBand;
};

minihost::BandOutcome RunOneBand(void *state, int64_t index, const std::atomic<bool> &, int32_t *) {
    const BandState &bands = *static_cast<const BandState *>(state);
    int64_t first = index * bands.rowsPerBand;
    int64_t end = std::min<int64_t>(first + bands.rowsPerBand, bands.rows);
    bands.band(bands.state, int32_t(first), int32_t(end));
    return minihost::BandOutcome::Done;
}

}  // namespace

void RunRowBands(minihost::Host &host, int32_t rows, int32_t width, RowBandFunction band,
                 void *state) {
    if (rows <= 0) return;
    minihost::WorkerPool *pool = minihost::PoolOf(host);
    int64_t rowsPerBand =
        minihost::RowsPerBand(rows, width, minihost::PoolThreads(pool), kMinBandPixels);
    BandState bands{band, state, rows, rowsPerBand};
    minihost::BandJob job;
    job.bandCount = (rows + rowsPerBand - 1) / rowsPerBand;
    job.state = &bands;
    job.runBand = RunOneBand;
    minihost::RunBands(pool, job);
}
