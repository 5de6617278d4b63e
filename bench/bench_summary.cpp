// The end-of-run summary: ratios of the engine against its peers, the memory
// floor and itself at other radii, and the whole Render against the blur,
// each with the target it is held to where it has one.
#include "bench/bench_summary.h"

#include <cstdio>
#include <string>
#include <vector>

void SummaryReporter::ReportRuns(const std::vector<Run> &runs) {
    for (const Run &run : runs) {
        if (run.run_type != Run::RT_Iteration || run.error_occurred || run.iterations == 0) {
            continue;
        }
        // The fastest repetition: on a shared machine the least disturbed one.
        const double ms = run.real_accumulated_time * 1e3 / static_cast<double>(run.iterations);
        // Names as declared: "/real_time" and the like are not part of them.
        std::string name = run.run_name.function_name;
        if (!run.run_name.args.empty()) { name += "/" + run.run_name.args; }
        auto found = times_.find(name);
        times_[name] = (found == times_.end() || ms < found->second) ? ms : found->second;
    }
    ConsoleReporter::ReportRuns(runs);
}

namespace {

bool Has(const BenchTimes &times, const std::string &name) { return times.count(name) != 0; }

// "name / other = ratio", with the target when there is one. kind: 0 plain,
// 1 at most.
void PrintRatio(const BenchTimes &times, const std::string &name, const std::string &other,
                int kind, double target) {
    if (!Has(times, name) || !Has(times, other)) { return; }
    const double ratio = times.at(name) / times.at(other);
    std::printf("  %-26s / %-26s = %6.3f", name.c_str(), other.c_str(), ratio);
    if (kind == 1) {
        std::printf("   (target <= %.2f: %s)", target, ratio <= target ? "met" : "NOT MET");
    }
    std::printf("\n");
}

void PrintRadiusSpread(const BenchTimes &times) {
    const char *names[] = {"BM_BlurAlphaPlane/2", "BM_BlurAlphaPlane/10", "BM_BlurAlphaPlane/50"};
    double lowest = 0, highest = 0;
    for (const char *name : names) {
        if (!Has(times, name)) { return; }
        const double ms = times.at(name);
        lowest = (lowest == 0 || ms < lowest) ? ms : lowest;
        highest = ms > highest ? ms : highest;
    }
    const double spread = highest / lowest;
    std::printf("  %-26s   %-26s = %6.3f   (target <= 1.15: %s)\n", "BM_BlurAlphaPlane slowest",
                "fastest of /2 /10 /50", spread, spread <= 1.15 ? "met" : "NOT MET");
}

// What the glow adds to a frame, Render with Blur 50 less Render with Blur
// 0 on outputs of the same size, against the blur of a plane that size.
void PrintGlowShare(const BenchTimes &times, const std::string &size, const std::string &blur) {
    const std::string render = "BM_Render/" + size, bare = "BM_RenderNoBlur/" + size;
    if (!Has(times, render) || !Has(times, bare) || !Has(times, blur)) { return; }
    const double share = times.at(render) - times.at(bare);
    const double ratio = share / times.at(blur);
    std::printf("  glow share at %-9s %6.3f ms / %-26s = %6.3f   (target <= 2.00: %s)\n",
                size.c_str(), share, blur.c_str(), ratio, ratio <= 2.0 ? "met" : "NOT MET");
}

}  // namespace

void PrintSummary(const BenchTimes &times) {
    std::printf(
        "\nSummary (ratios of real time per iteration, mean over each repetition's\n"
        "iterations, fastest repetition of each benchmark, this run):\n");
    const char *radii[] = {"2", "10", "50"};
    for (const char *r : radii) {
        const std::string engine = std::string("BM_BlurAlphaPlane/") + r;
        PrintRatio(times, engine, std::string("BM_OpenCVBoxTwice/") + r, 0, 0);
        PrintRatio(times, engine, std::string("BM_OpenCVSepTent/") + r, 0, 0);
        PrintRatio(times, engine, "BM_MemoryFloor", 0, 0);
    }
    // The blur's own targets against OpenCV are retired: what users run is a
    // whole frame, measured against the peers by bench/peers.sh. The ratios
    // stay here as figures to follow over time.
    PrintRatio(times, "BM_BlurAlphaPlane/50", "BM_OpenCVSepTent/2", 0, 0);
    std::printf("Targets:\n");
    PrintRatio(times, "BM_BlurAlphaPlane/50", "BM_MemoryFloor", 1, 3.0);
    PrintRadiusSpread(times);
    PrintGlowShare(times, "1920x1080", "BM_BlurAlphaPlane/50/1920x1080");
    PrintGlowShare(times, "3840x2160", "BM_BlurAlphaPlane/50");
    PrintRatio(times, "BM_RenderParallel/3840x2160", "BM_BlurAlphaPlane/50", 1, 3.0);
    std::fflush(stdout);
}
