// Settings shared by every benchmark of innerglow_bench.
#ifndef INNERGLOW_BENCH_BENCH_OPTIONS_H
#define INNERGLOW_BENCH_BENCH_OPTIONS_H

// Each benchmark runs this many times; the summary takes the fastest, which
// on a machine shared with other work is the least disturbed figure.
constexpr int kRepetitions = 3;

// The glow share is the difference of two Render times some five times
// larger than it, so it carries the disturbance of both: those two take
// more repetitions for their fastest to be undisturbed.
constexpr int kRenderRepetitions = 7;

#endif
