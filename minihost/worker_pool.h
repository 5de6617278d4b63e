// The worker threads a host spreads its buffer callbacks over (FillBuffer,
// CopyBuffer, IteratePixels8), as production hosts do.
//
// Each Host owns its own pool, started on first use with the thread count of
// its options and restarted when that count changes, so hosts can be made
// and destroyed in any order in one process and each sets its own count
// (a tool that runs several frames at once gives each host a few threads).
// The calling thread works too: a pool of N threads has N - 1 workers. The
// module itself is still called on one thread only; only the pixel function
// handed to IteratePixels8 runs on the workers.
//
// A job is a count of bands, each run exactly once on some thread. A band
// that fails stops the job: bands not yet started are skipped and running
// ones see the stop flag. Bands that finished are reported on the calling
// thread in band order, so progress reaches a host's observer in order.
#ifndef INNERGLOW_MINIHOST_WORKER_POOL_H
#define INNERGLOW_MINIHOST_WORKER_POOL_H

#include <atomic>
#include <cstdint>

#include "minihost/inspection.h"

namespace minihost {

enum class BandOutcome { Done, Failed, Stopped };

struct BandJob {
    int64_t bandCount = 0;
    void *state = nullptr;
    // Runs one band on any thread. Failed (with *code set) stops the job;
    // Stopped means it saw `stop` before it finished.
    BandOutcome (*runBand)(void *state, int64_t band, const std::atomic<bool> &stop,
                           int32_t *code) = nullptr;
    // Optional, on the calling thread: each band that is Done, in band order,
    // once every band before it is Done.
    void (*bandDone)(void *state, int64_t band) = nullptr;
    // The threads worth waking for the job, the calling thread's included;
    // 0 for the whole pool. A job that is soon done costs the workers more
    // in waking and sleeping than it saves.
    int32_t mostThreads = 0;
};

// The thread count the host's options ask for: Options::threads, or the
// CPUs the process may use (UsableCpus, read when the host first needs it)
// when it is 0; at least 1.
int32_t ThreadCountOf(Host &host);

// The host's pool at its options' thread count, started or restarted as
// needed; null when the host runs on one thread or no worker could start.
WorkerPool *PoolOf(Host &host);

// The pool of the host whose call into the module is running on this thread,
// as the buffer callbacks use it; null when there is no such host or it runs
// on one thread.
WorkerPool *CurrentHostPool();

// The threads a pool runs jobs on, the calling thread included (1 for none).
int32_t PoolThreads(const WorkerPool *pool);

// Runs every band of the job on the calling thread and the pool's workers
// (the calling thread alone when pool is null or there is one band). Returns
// 0, or the code of the lowest-numbered band that failed.
int32_t RunBands(WorkerPool *pool, const BandJob &job);

// Rows per band for an area of rows x width pixels: bands of at least
// minPixels pixels, and up to 32 bands per thread to balance the load.
int64_t RowsPerBand(int64_t rows, int64_t width, int32_t threads, int64_t minPixels);

// The bands of rowsPerBand rows that cover rows rows.
inline int64_t BandCount(int64_t rows, int64_t rowsPerBand) {
    return (rows + rowsPerBand - 1) / rowsPerBand;
}

// The threads worth waking for work over pixels, the calling thread's
// included: one for each pixelsPerThread of them, at most the pool's.
int32_t ThreadsForPixels(const WorkerPool *pool, int64_t pixels, int64_t pixelsPerThread);

// RunRowBands (minihost.h) on a pool; with no pool, band runs once for all
// the rows. FillBuffer and CopyBuffer stream their pixels
// (kStreamedPixelsPerThread); IteratePixels8 calls a function for each
// (kComputedPixelsPerThread).
void RunRowBands(WorkerPool *pool, int64_t rows, int64_t width, int64_t minPixels,
                 RowBandFunction band, void *state,
                 int64_t pixelsPerThread = kStreamedPixelsPerThread);

}  // namespace minihost

#endif
