#pragma once

#include <functional>
#include <vector>

// The median and 99th percentile of a set of timings, in microseconds.
struct Percentiles {
    double p50 = 0;
    double p99 = 0;
};

Percentiles percentiles(std::vector<double> samples);
// Runs `once` for warm-up (long enough for the reference's JIT) and then `count` timed times;
// microseconds per call.
Percentiles timed(int count, const std::function<void()>& once);
