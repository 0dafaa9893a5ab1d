#pragma once

// The size a Google Benchmark binary runs at. With QV_BENCH_SMOKE=1 in the environment
// (scripts/bench-smoke) every benchmark runs once at its smallest size, only to show that
// it runs: its figures then mean nothing. Read when the benchmarks are registered.
//
//   BENCHMARK(BM_Page)->Arg(qvbench::size(100000, 1000));
//   BENCHMARK(BM_Open)->Apply(qvbench::args<1000, 100000, 1000000>);
//   BENCHMARK(BM_Open)->Iterations(qvbench::iterations(20));

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace qvbench {

inline bool smoke()
{
    static const bool on = [] {
        const char *v = std::getenv("QV_BENCH_SMOKE");
        return v && std::strcmp(v, "1") == 0;
    }();
    return on;
}

// full normally; small in a smoke run.
inline int64_t size(int64_t full, int64_t small)
{
    return smoke() ? small : full;
}

inline int64_t iterations(int64_t full)
{
    return smoke() ? 1 : full;
}

// A benchmark's own minimum time; in a smoke run as little as the library takes.
inline double minTime(double seconds)
{
    return smoke() ? 1e-9 : seconds;
}

// Each of the arguments normally; only the smallest in a smoke run.
template <int64_t... N> void args(benchmark::internal::Benchmark *b)
{
    if (smoke()) {
        b->Arg(std::min({N...}));
        return;
    }
    (b->Arg(N), ...);
}

} // namespace qvbench
