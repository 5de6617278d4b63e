// Runs the planned frames (tool/output_plan.h). A sequence runs on several
// workers at once, each with its own host (the module loaded once more, set
// up with the same values) and its own frame storage. As many workers start
// as the memory budget holds frames of the first one's size, each on its
// share of the cores, so a budget of one frame runs one worker on every
// core. Frames are handed out in order; each is admitted once the other
// workers' frames and kept storage leave room for its own estimate within
// the budget (tool/memory_budget.h), so a run never holds more than the
// budget, or one frame alone. Reports are printed in the frames' order,
// exactly as one worker would print them; the progress bar counts frames as
// they finish. The cores are shared out: each worker's host spreads its
// callbacks and the frame's encoding over the cores left to it.
#include "tool/sequence.h"

#include <malloc.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "session/effect_session.h"
#include "tool/complete_file.h"
#include "tool/frame_runner.h"
#include "tool/memory_budget.h"
#include "tool/output_file.h"
#include "tool/output_plan.h"
#include "tool/progress.h"
#include "tool/run_report.h"
#include "tool/run_shape.h"
#include "tool/standard_streams.h"

namespace {

bool Exists(const std::string &path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

bool IsMissingFrame(const FramePlan &plan) {
    return plan.numbered && !Exists(plan.input) && errno == ENOENT;
}

void ReportMissingFrame(const FramePlan &plan, FrameReport *report) {
    report->ok = false;
    report->missing = true;
    report->failedPath = plan.input;
    report->reason = "frame " + std::to_string(plan.frame) + " is missing";
}

// A frame too large for the memory at hand fails alone; the next may fit.
// With --skip-existing a complete output already there is left as it is; a
// file cut short is rendered again. A numbered frame whose input is not
// there is missing from the range: the failure says so with the frame's
// number, and the frame is never started. A frame's start is logged to
// startLines when it is not null.
FrameReport RunFrameGuarded(minihost::Host &host, const ToolOptions &options,
                            FrameWorkspace *workspace, const FramePlan &plan, FILE *startLines) {
    FrameReport report;
    if (options.skipExisting && ExistingOutputState(plan.output) == OutputState::Complete) {
        report.ok = report.skipped = true;
        return report;
    }
    if (IsMissingFrame(plan)) {
        ReportMissingFrame(plan, &report);
        return report;
    }
    ReportFrameStart(startLines, FrameLabel(plan));
    auto start = std::chrono::steady_clock::now();
    try {
        report = RunFrame(host, options, workspace, plan.input, plan.output);
    } catch (const std::bad_alloc &) {
        report.failedPath = plan.input;
        report.reason = "out of memory";
    }
    if (!report.ok && report.failedPath == plan.input && IsMissingFrame(plan))
        ReportMissingFrame(plan, &report);
    report.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return report;
}

// In a sequence, frame-sized blocks freed by one frame (the module's
// working blocks) are kept for the next instead of going back to the system,
// which would fault their pages in again on every frame. Blocks up to the
// largest threshold the allocator allows come from its heaps, and freed
// memory is not trimmed. A single frame keeps the allocator's defaults, which
// give the module's blocks back before the frame is encoded.
void KeepFreedFrameBlocks() {
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
}

// The frames a run on several workers takes beyond the earliest one not
// yet reported, at least: their plans and reports are all it holds of the
// range, however long.
constexpr size_t kFramesAhead = 256;

// A finished frame waiting for the frames before it to be reported.
struct FinishedFrame {
    FramePlan plan;
    FrameReport report;
    bool done = false;
};

// The shared state of a run on several workers. Frame n's report waits in
// slot n % slots.size() until it is printed; a worker takes a frame only
// when its slot is free.
struct ParallelRun {
    const ToolOptions *options;
    const FramePlans *plans;
    size_t count = 0;
    MemoryGate gate;
    std::atomic<size_t> next{0};
    std::mutex lock;
    std::condition_variable finished;  // the reporter: a frame finished
    std::condition_variable printed;   // the workers: slots were freed
    std::vector<FinishedFrame> slots;
    size_t reported = 0;         // the frames printed, in order
    FILE *startLines = nullptr;  // where frames' starts are logged, if anywhere
    size_t finishedCount = 0;
};

struct Worker {
    minihost::Host *host = nullptr;
    minihost::HostPtr ownHost;  // workers after the first
    BandRunner runner;
    FrameWorkspace workspace;
    GateSeat seat;
    size_t frame = 0;  // the frame it renders
};

void AdmitWorkerFrame(void *self, uint64_t bytes) {
    auto &worker = *static_cast<Worker *>(self);
    AdmitFrame(worker.seat, worker.frame, bytes);
}

uint64_t WorkerKeptBytes(void *self) {
    const auto &worker = *static_cast<const Worker *>(self);
    return KeptFrameStorageBytes(worker.workspace, *worker.host);
}

void ReleaseWorkerStorage(void *self) {
    auto &worker = *static_cast<Worker *>(self);
    ReleaseFrameStorage(&worker.workspace, *worker.host);
}

// Waits until the frame's slot is free. A worker that waits gives back its
// kept storage first: the frame it waits for may need the room.
void WaitForSlot(ParallelRun *run, GateSeat &seat, size_t frame) {
    auto free = [&] { return frame < run->reported + run->slots.size(); };
    {
        std::lock_guard<std::mutex> guard(run->lock);
        if (free()) return;
    }
    LeaveGate(seat);
    std::unique_lock<std::mutex> lock(run->lock);
    run->printed.wait(lock, free);
}

void WorkLoop(ParallelRun *run, Worker *worker) {
    for (;;) {
        size_t frame = run->next.fetch_add(1);
        if (frame >= run->count) break;
        WaitForSlot(run, worker->seat, frame);
        worker->frame = frame;
        FramePlan plan = PlanAt(*run->plans, frame);
        FrameReport report = RunFrameGuarded(*worker->host, *run->options, &worker->workspace, plan,
                                             run->startLines);
        SettleFrame(worker->seat);
        std::lock_guard<std::mutex> guard(run->lock);
        FinishedFrame &slot = run->slots[frame % run->slots.size()];
        slot = FinishedFrame{std::move(plan), std::move(report), true};
        ++run->finishedCount;
        run->finished.notify_one();
    }
    LeaveGate(worker->seat);
}

// Set up for a long run, with the host's share of the cores.
void ConfigureHost(minihost::Host &host, int32_t threads) {
    minihost::SetOptions(host, LongRunOptions(minihost::OptionsOf(host), threads));
}

// Opens one more host for a worker, set up as the first; null when the
// module will not open again (the run then has fewer workers).
minihost::HostPtr OpenWorkerHost(const std::string &modulePath, const ToolOptions &options,
                                 int32_t threads) {
    minihost::HostPtr host = minihost::NewHost();
    ConfigureHost(*host, threads);
    std::string reason;
    if (!OpenEffect(*host, modulePath, &reason)) return nullptr;
    if (!ApplyParameters(*host, options.effect, &reason)) {
        CloseEffect(*host);
        return nullptr;
    }
    return host;
}

// Closes the workers' hosts; their complaints follow the first host's so
// far in complaints.
void CloseWorkerHosts(minihost::Host &first, std::vector<std::unique_ptr<Worker>> &workers,
                      std::vector<std::string> *complaints) {
    for (std::string &complaint : minihost::TakeComplaints(first))
        complaints->push_back(std::move(complaint));
    for (auto &worker : workers) {
        if (!worker->ownHost) continue;
        CloseEffect(*worker->ownHost);
        for (std::string &complaint : minihost::TakeComplaints(*worker->ownHost))
            complaints->push_back(std::move(complaint));
    }
}

int RunOnOneWorker(minihost::Host &host, const ToolOptions &options, const FramePlans &plans,
                   bool sequence) {
    bool shown = sequence || options.progress == ProgressLines;
    size_t count = PlanCount(plans);
    ProgressBar bar = StartProgress(shown ? stderr : nullptr, int(count), options.progress);
    FrameWorkspace workspace;
    BandRunner runner = HostBandRunner(host);
    workspace.runner = &runner;
    workspace.threads = minihost::OptionsOf(host).threads;
    RunTally tally;
    for (size_t frame = 0; frame < count; ++frame) {
        FramePlan plan = PlanAt(plans, frame);
        FrameReport report = RunFrameGuarded(host, options, &workspace, plan, bar.lines);
        PrintReport(&bar, &tally, options, sequence, plan, report);
        AdvanceProgress(&bar);
    }
    FinishRun(&bar, tally);
    return tally.failed;
}

// Prints the reports in order as they become ready, frees their slots, and
// counts every finished frame on the bar as it finishes.
RunTally ReportInOrder(ParallelRun &run, ProgressBar *bar) {
    RunTally tally;
    size_t counted = 0;
    auto nextDone = [&] {
        return run.reported < run.count && run.slots[run.reported % run.slots.size()].done;
    };
    std::unique_lock<std::mutex> lock(run.lock);
    while (run.reported < run.count) {
        run.finished.wait(lock, [&] { return run.finishedCount > counted || nextDone(); });
        size_t newlyFinished = run.finishedCount - counted;
        counted = run.finishedCount;
        std::vector<FinishedFrame> ready;
        for (size_t frame = run.reported; frame < run.count; ++frame) {
            FinishedFrame &slot = run.slots[frame % run.slots.size()];
            if (!slot.done) break;
            ready.push_back(std::move(slot));
            slot = FinishedFrame{};
        }
        lock.unlock();
        for (const FinishedFrame &frame : ready) {
            PrintReport(bar, &tally, *run.options, true, frame.plan, frame.report);
        }
        for (size_t i = 0; i < newlyFinished; ++i) AdvanceProgress(bar);
        lock.lock();
        // The slots are freed once their reports are printed, so that the
        // reports wait in the slots alone.
        run.reported += ready.size();
        run.printed.notify_all();
    }
    return tally;
}

}  // namespace

int RunFrames(minihost::Host &host, const std::string &modulePath, const ToolOptions &options,
              const FramePlans &plans, std::vector<std::string> *complaints) {
    size_t count = PlanCount(plans);
    bool sequence = count > 1;
    if (sequence) KeepFreedFrameBlocks();
    RunShape shape =
        ShapeTheBudgetAllows(host, options, PlanAt(plans, 0).input, WorkerCount(options, count));
    int32_t wanted = shape.frames, threadsEach = shape.threads;
    ConfigureHost(host, threadsEach);
    if (wanted == 1) return RunOnOneWorker(host, options, plans, sequence);

    std::vector<std::unique_ptr<Worker>> workers;
    workers.push_back(std::make_unique<Worker>());
    workers.back()->host = &host;
    for (int32_t i = 1; i < wanted; ++i) {
        minihost::HostPtr own = OpenWorkerHost(modulePath, options, threadsEach);
        if (!own) break;
        workers.push_back(std::make_unique<Worker>());
        workers.back()->ownHost = std::move(own);
        workers.back()->host = workers.back()->ownHost.get();
    }
    ParallelRun run;
    run.options = &options;
    run.plans = &plans;
    run.count = count;
    run.gate.budget = options.memoryBudgetBytes;
    run.slots.resize(std::max(kFramesAhead, 2 * workers.size()));
    for (auto &worker : workers) {
        worker->runner = HostBandRunner(*worker->host);
        worker->workspace.runner = &worker->runner;
        worker->workspace.threads = threadsEach;
        worker->workspace.admission = FrameAdmission{AdmitWorkerFrame, worker.get()};
        worker->seat.gate = &run.gate;
        worker->seat.kept = KeptStorage{WorkerKeptBytes, ReleaseWorkerStorage, worker.get()};
    }

    ProgressBar bar = StartProgress(stderr, int(count), options.progress);
    run.startLines = bar.lines;
    std::vector<std::thread> threads;
    for (auto &worker : workers) {
        try {
            threads.emplace_back(WorkLoop, &run, worker.get());
        } catch (const std::system_error &) { break; }
    }
    if (threads.empty()) WorkLoop(&run, workers.front().get());
    RunTally tally = ReportInOrder(run, &bar);
    for (std::thread &thread : threads) thread.join();
    FinishRun(&bar, tally);
    CloseWorkerHosts(host, workers, complaints);
    return tally.failed;
}
