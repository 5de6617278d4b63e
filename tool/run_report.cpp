// The lines a run prints about its frames, in the frames' order.
#include "tool/run_report.h"

#include "tool/frame_range.h"
#include "tool/output_file.h"
#include "tool/standard_streams.h"

namespace {

void PrintFailure(ProgressBar *bar, const FrameReport &report) {
    std::string line = Printable("innerglow: " + report.failedPath + ": " + report.reason);
    PrintAboveProgress(bar, stderr, line.c_str());
}

const char *Outcome(const FrameReport &report) {
    if (!report.ok) return "failed";
    return report.skipped ? "kept (it exists)" : "written";
}

}  // namespace

std::string FrameLabel(const FramePlan &plan) {
    return plan.numbered ? "frame " + std::to_string(plan.frame) : Printable(plan.output);
}

void PrintReport(ProgressBar *bar, RunTally *tally, const ToolOptions &options, bool sequence,
                 const FramePlan &plan, const FrameReport &report) {
    // A notice (a sample type the output's format cannot hold) is the same
    // for every frame of a sequence: it is said once.
    static std::string lastNotice;
    if (report.ok && !report.notice.empty() && report.notice != lastNotice) {
        lastNotice = report.notice;
        std::string line = "innerglow: " + plan.output + ": " + report.notice;
        PrintAboveProgress(bar, stderr, line.c_str());
    }
    if (!report.ok) {
        ++tally->failed;
        if (report.missing && ++tally->missing > kMostMissingFramesListed) {
            SkipFrameLine(bar);
            return;
        }
        PrintFailure(bar, report);
    } else if (report.skipped) {
        ++tally->kept;
    } else {
        ++tally->written;
        if (options.matte) {
            std::string line =
                "origin " + std::to_string(report.originX) + " " + std::to_string(report.originY);
            if (sequence) line += " " + Printable(plan.output);
            // Standard output may hold the PNG itself, and nothing else then.
            FILE *stream = IsStandardOutput(plan.output) ? stderr : stdout;
            PrintAboveProgress(bar, stream, line.c_str());
            CheckStandardStream(stream);
        }
    }
    ReportFrameLine(bar, FrameLabel(plan), Outcome(report), report.seconds);
    CheckStandardStream(stderr);
}

// The run's closing lines: how many missing frames went unlisted, and in
// the lines style the summary.
void FinishRun(ProgressBar *bar, const RunTally &tally) {
    if (tally.missing > kMostMissingFramesListed) {
        std::string line =
            "innerglow: " + std::to_string(tally.missing - kMostMissingFramesListed) +
            " more frames are missing (the first " + std::to_string(kMostMissingFramesListed) +
            " are named above)";
        PrintAboveProgress(bar, stderr, line.c_str());
    }
    ReportRunSummary(bar, tally.written, tally.kept, tally.failed);
    FinishProgress(bar);
}
