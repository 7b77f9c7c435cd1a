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
// How many untimed calls warm up before `count` timed ones.
int warmUpCalls(int count);
// Times several contestants under the same conditions: each warms up as above, then they take turns in
// short blocks of `blockSize` calls (the order reversed every other round) until each has made `count`,
// so that changes in the machine's state (its load, which cores the processes run on) meet all of them
// alike. One result per contestant, from all its calls.
std::vector<Percentiles> timedInTurns(int count, int blockSize,
                                      const std::vector<std::function<void()>>& contestants);
