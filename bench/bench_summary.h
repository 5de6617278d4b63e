// The ratios the benchmark's run ends with: each measured figure set against
// a peer or the memory floor measured in the same run.
#ifndef INNERGLOW_BENCH_BENCH_SUMMARY_H
#define INNERGLOW_BENCH_BENCH_SUMMARY_H

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

// Real time per iteration in milliseconds, by benchmark name: the mean over
// a repetition's iterations, the fastest repetition.
typedef std::map<std::string, double> BenchTimes;

// The console reporter, keeping each repetition's time for the summary
// (the aggregates over repetitions are shown but not kept).
class SummaryReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run> &runs) override;
    const BenchTimes &Times() const { return times_; }

  private:
    BenchTimes times_;
};

// Prints every ratio whose two figures were measured; a filtered run prints
// only those it can.
void PrintSummary(const BenchTimes &times);

#endif
