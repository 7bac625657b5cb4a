#pragma once

#include <benchmark/benchmark.h>

// Puts what a benchmark leaves out at the head of its output (and in --benchmark_format=json's
// context), beside the figures, as the comment at the top of its file says it.
#define KELVANE_BENCH_LEAVES_OUT(text)                                                                       \
    static const bool kelvaneLeavesOutNoted = (benchmark::AddCustomContext("leaves out", text), true)
