// The host's worker pool: threads that wait for a job, take its bands one by
// one from a shared counter, and go back to waiting; the calling thread takes
// bands too and then waits for the workers to leave the job, reporting the
// finished bands in order meanwhile. The job lives on the caller's stack, so
// the caller withdraws it only once no worker is inside it.
#include "minihost/worker_pool.h"

#include "minihost/internal.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace minihost {

namespace {

// Many small bands: a worker the system puts aside while it holds a band
// delays the job's end by the rest of that band only.
constexpr int64_t BandsPerThread = 32;

enum : uint8_t { BandPending = 0, BandDone = 1, BandNotDone = 2 };

// One job while it runs.
struct RunningJob {
    const BandJob *job = nullptr;
    std::atomic<int64_t> nextBand{0};
    std::atomic<bool> stop{false};
    int64_t seats = 0;  // workers that may still join, under the pool's mutex
    std::unique_ptr<std::atomic<uint8_t>[]> bands;  // BandPending, BandDone or BandNotDone
    std::mutex failureMutex;
    int64_t failedBand = std::numeric_limits<int64_t>::max();
    int32_t code = 0;
};

}  // namespace

struct WorkerPool {
    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake;     // workers: a new job, or the pool's end
    std::condition_variable changed;  // the caller: a band finished, or a worker left
    RunningJob *job = nullptr;
    uint64_t generation = 0;  // counts jobs, so a worker joins each at most once
    int32_t busyWorkers = 0;
    bool ending = false;
};

namespace {

void RecordFailure(RunningJob &running, int64_t band, int32_t code) {
    std::lock_guard<std::mutex> guard(running.failureMutex);
    if (band < running.failedBand) {
        running.failedBand = band;
        running.code = code;
    }
}

bool NextBandDone(const RunningJob &running, int64_t reported) {
    return reported < running.job->bandCount &&
           running.bands[reported].load(std::memory_order_acquire) == BandDone;
}

// Reports the finished bands after `*reported`, in order.
void ReportDone(RunningJob &running, int64_t *reported) {
    const BandJob &job = *running.job;
    if (job.bandDone == nullptr) return;
    while (NextBandDone(running, *reported)) job.bandDone(job.state, (*reported)++);
}

// Takes bands until none is left. The calling thread (reported set) reports
// finished bands after each of its own; a worker (pool set) wakes the caller
// to do so.
void WorkBands(RunningJob &running, WorkerPool *pool, int64_t *reported) {
    const BandJob &job = *running.job;
    for (;;) {
        int64_t band = running.nextBand.fetch_add(1, std::memory_order_relaxed);
        if (band >= job.bandCount) return;
        BandOutcome outcome = BandOutcome::Stopped;
        int32_t code = 0;
        if (!running.stop.load(std::memory_order_relaxed))
            outcome = job.runBand(job.state, band, running.stop, &code);
        if (outcome == BandOutcome::Failed) {
            RecordFailure(running, band, code);
            running.stop.store(true, std::memory_order_relaxed);
        }
        running.bands[band].store(outcome == BandOutcome::Done ? BandDone : BandNotDone,
                                  std::memory_order_release);
        if (reported != nullptr) {
            ReportDone(running, reported);
        } else if (pool != nullptr && job.bandDone != nullptr) {
            // Taking the mutex orders this with the caller's check before it sleeps.
            { std::lock_guard<std::mutex> guard(pool->mutex); }
            pool->changed.notify_one();
        }
    }
}

void WorkerLoop(WorkerPool *pool) {
    uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(pool->mutex);
    for (;;) {
        pool->wake.wait(lock, [&] {
            return pool->ending || (pool->job != nullptr && pool->generation != seen);
        });
        if (pool->ending) return;
        seen = pool->generation;
        RunningJob *running = pool->job;
        // A worker the job has no seat for (woken by another's notice, or
        // by none) sits it out.
        if (running->seats == 0) continue;
        --running->seats;
        ++pool->busyWorkers;
        lock.unlock();
        WorkBands(*running, pool, nullptr);
        lock.lock();
        // The caller waits for the last worker (or, when it reports, for
        // bands, which WorkBands signals).
        if (--pool->busyWorkers == 0) pool->changed.notify_one();
    }
}

void StopWorkers(WorkerPool *pool) {
    {
        std::lock_guard<std::mutex> guard(pool->mutex);
        pool->ending = true;
    }
    pool->wake.notify_all();
    for (std::thread &worker : pool->workers) worker.join();
}

// A pool with threads - 1 workers, fewer when the system refuses a thread;
// null when not one starts.
WorkerPool *StartPool(int32_t threads) {
    auto pool = std::make_unique<WorkerPool>();
    pool->workers.reserve(size_t(threads - 1));
    for (int32_t i = 1; i < threads; ++i) {
        try {
            pool->workers.emplace_back(WorkerLoop, pool.get());
        } catch (const std::system_error &) { break; }
    }
    if (pool->workers.empty()) return nullptr;
    return pool.release();
}

// Waits until every worker has left the job, reporting bands meanwhile, and
// withdraws it.
void FinishWithWorkers(WorkerPool *pool, RunningJob &running, int64_t *reported) {
    const bool reports = running.job->bandDone != nullptr;
    std::unique_lock<std::mutex> lock(pool->mutex);
    for (;;) {
        if (reports) {
            lock.unlock();
            ReportDone(running, reported);
            lock.lock();
        }
        if (pool->busyWorkers == 0) break;
        pool->changed.wait(lock, [&] {
            return pool->busyWorkers == 0 || (reports && NextBandDone(running, *reported));
        });
    }
    pool->job = nullptr;
}

}  // namespace

void WorkerPoolDeleter::operator()(WorkerPool *pool) const {
    StopWorkers(pool);
    delete pool;
}

int32_t ThreadCountOf(Host &host) {
    if (host.options.threads > 0) return host.options.threads;
    if (host.usableCpus == 0) host.usableCpus = UsableCpus();
    return host.usableCpus;
}

WorkerPool *PoolOf(Host &host) {
    int32_t threads = std::min(ThreadCountOf(host), MaxHostThreads);
    if (threads <= 1) {
        host.pool.reset();
        return nullptr;
    }
    if (host.pool == nullptr || host.poolThreadsAsked != threads) {
        host.pool.reset();
        host.pool.reset(StartPool(threads));
        host.poolThreadsAsked = threads;
    }
    return host.pool.get();
}

WorkerPool *CurrentHostPool() {
    Host *host = CurrentHost();
    return host != nullptr ? PoolOf(*host) : nullptr;
}

int32_t PoolThreads(const WorkerPool *pool) {
    return pool != nullptr ? static_cast<int32_t>(pool->workers.size()) + 1 : 1;
}

int32_t RunBands(WorkerPool *pool, const BandJob &job) {
    RunningJob running;
    running.job = &job;
    running.bands.reset(new std::atomic<uint8_t>[size_t(job.bandCount)]);
    for (int64_t band = 0; band < job.bandCount; ++band) running.bands[band].store(BandPending);
    int64_t helpers = pool != nullptr ? int64_t(pool->workers.size()) : 0;
    helpers = std::min(helpers, job.bandCount - 1);
    if (job.mostThreads > 0) helpers = std::min<int64_t>(helpers, job.mostThreads - 1);
    bool shared = helpers > 0;
    if (shared) {
        {
            // A job started from inside another (a pixel function calling
            // back into the host) runs on the calling thread alone.
            std::lock_guard<std::mutex> guard(pool->mutex);
            shared = pool->job == nullptr;
            if (shared) {
                running.seats = helpers;
                pool->job = &running;
                ++pool->generation;
            }
        }
        if (shared) {
            if (helpers == int64_t(pool->workers.size())) {
                pool->wake.notify_all();
            } else {
                for (int64_t i = 0; i < helpers; ++i) pool->wake.notify_one();
            }
        }
    }
    int64_t reported = 0;
    WorkBands(running, nullptr, &reported);
    if (shared) FinishWithWorkers(pool, running, &reported);
    ReportDone(running, &reported);
    return running.code;
}

namespace {

struct RowBands {
    RowBandFunction band;
    void *state;
    int64_t rows;
    int64_t rowsPerBand;
};

BandOutcome RunRowBand(void *state, int64_t index, const std::atomic<bool> &, int32_t *) {
    const RowBands &bands = *static_cast<const RowBands *>(state);
    int64_t first = index * bands.rowsPerBand;
    bands.band(bands.state, first, std::min(first + bands.rowsPerBand, bands.rows));
    return BandOutcome::Done;
}

}  // namespace

void RunRowBands(WorkerPool *pool, int64_t rows, int64_t width, int64_t minPixels,
                 RowBandFunction band, void *state, int64_t pixelsPerThread) {
    if (rows <= 0) return;
    if (pool == nullptr) {
        band(state, 0, rows);
        return;
    }
    int32_t threads = ThreadsForPixels(pool, rows * std::max<int64_t>(width, 1), pixelsPerThread);
    RowBands bands{band, state, rows, RowsPerBand(rows, width, threads, minPixels)};
    BandJob job;
    job.bandCount = BandCount(rows, bands.rowsPerBand);
    job.state = &bands;
    job.runBand = RunRowBand;
    job.mostThreads = threads;
    RunBands(pool, job);
}

int32_t ThreadsForPixels(const WorkerPool *pool, int64_t pixels, int64_t pixelsPerThread) {
    int64_t wanted = (std::max<int64_t>(pixels, 1) + pixelsPerThread - 1) / pixelsPerThread;
    return int32_t(std::min<int64_t>(PoolThreads(pool), wanted));
}

int64_t RowsPerBand(int64_t rows, int64_t width, int32_t threads, int64_t minPixels) {
    int64_t byWork = width > 0 ? (minPixels + width - 1) / width : rows;
    int64_t bands = int64_t(threads) * BandsPerThread;
    int64_t byBalance = (rows + bands - 1) / bands;
    return std::max<int64_t>(1, std::max(byWork, byBalance));
}

void RunRowBands(Host &host, int64_t rows, int64_t width, int64_t minPixels, RowBandFunction band,
                 void *state, int64_t pixelsPerThread) {
    RunRowBands(PoolOf(host), rows, width, minPixels, band, state, pixelsPerThread);
}

namespace {

struct OrderedBands {
    void *state;
    void (*runBand)(void *, int64_t);
    void (*bandDone)(void *, int64_t);
};

BandOutcome RunOrderedBand(void *state, int64_t band, const std::atomic<bool> &, int32_t *) {
    const auto &bands = *static_cast<const OrderedBands *>(state);
    bands.runBand(bands.state, band);
    return BandOutcome::Done;
}

void OrderedBandDone(void *state, int64_t band) {
    const auto &bands = *static_cast<const OrderedBands *>(state);
    bands.bandDone(bands.state, band);
}

}  // namespace

void RunOrderedBands(Host &host, int64_t count, void *state, void (*runBand)(void *, int64_t),
                     void (*bandDone)(void *, int64_t)) {
    OrderedBands bands{state, runBand, bandDone};
    BandJob job;
    job.bandCount = count;
    job.state = &bands;
    job.runBand = RunOrderedBand;
    job.bandDone = bandDone != nullptr ? OrderedBandDone : nullptr;
    RunBands(PoolOf(host), job);
}

}  // namespace minihost
