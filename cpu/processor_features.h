// What the processor runs, for the code that chooses among variants built
// for different instruction sets (the blur passes, the composite's rows).
// Each variant lives in a source file of its own, built with its set's
// flags, and is called only when this says the processor runs it; the
// files built with those flags never include this header.
#ifndef INNERGLOW_CPU_PROCESSOR_FEATURES_H
#define INNERGLOW_CPU_PROCESSOR_FEATURES_H

// Whether the processor and the system run AVX2 (the system saves the
// 256-bit registers too). A cheap read of the feature bits, safe before
// constructors have run; false on processors other than x86.
inline bool ProcessorRunsAvx2() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

#endif
