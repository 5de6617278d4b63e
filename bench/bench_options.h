// Settings shared by every benchmark of innerglow_bench.
#ifndef INNERGLOW_BENCH_BENCH_OPTIONS_H
#define INNERGLOW_BENCH_BENCH_OPTIONS_H

// Each benchmark runs this many times; the summary takes the fastest, which
// on a machine shared with other work is the least disturbed figure.
constexpr int kRepetitions = 3;

#endif
