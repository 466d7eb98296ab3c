#include <benchmark/benchmark.h>

// One entry point for every benchmark file of this folder.
BENCHMARK_MAIN();
