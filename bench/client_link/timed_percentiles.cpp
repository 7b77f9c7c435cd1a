/*
 * Times a call many times and reduces the samples to two percentiles. Untimed calls come first,
 * and the later ones are measured singly; several contestants can also be measured in alternating
 * blocks.
 */
#include "timed_percentiles.h"

#include <algorithm>
#include <chrono>
#include <cmath>

Percentiles percentiles(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        // The nearest-rank method, which needs at least one sample: with 5000 sorted samples, p50
        // is at index 2499 and p99 at 4949.
        const auto index = std::size_t(std::ceil(q * double(samples.size()))) - 1;
        return samples[std::min(index, samples.size() - 1)];
    };
    return {at(0.50), at(0.99)};
}

int warmUpCalls(int count) {
    // A fifth of the timed calls but at least 500: 5000 gives 1000, and 2000 gives 500.
    return std::max(count / 5, 500);
}

namespace {

void warmUp(int count, const std::function<void()>& once) {
    for (int i = 0; i < warmUpCalls(count); ++i)
        once();
}

void addSamples(int count, const std::function<void()>& once, std::vector<double>& samples) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        once();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
}

} // namespace

Percentiles timed(int count, const std::function<void()>& once) {
    warmUp(count, once);
    std::vector<double> samples;
    samples.reserve(std::size_t(count));
    addSamples(count, once, samples);
    return percentiles(std::move(samples));
}

std::vector<Percentiles> timedInTurns(int count, int blockSize,
                                      const std::vector<std::function<void()>>& contestants) {
    for (const auto& once : contestants)
        warmUp(count, once);
    std::vector<std::vector<double>> samples(contestants.size());
    for (auto& list : samples)
        list.reserve(std::size_t(count));
    blockSize = std::max(1, blockSize);
    for (int done = 0, round = 0; done < count; done += blockSize, ++round) {
        // The last block may be shorter: 10 calls in blocks of 4 run as 4, 4 and 2.
        const int calls = std::min(blockSize, count - done);
        for (std::size_t turn = 0; turn < contestants.size(); ++turn) {
            // With three contestants, even rounds run 0, 1, 2 and odd ones 2, 1, 0.
            const std::size_t which = round % 2 == 0 ? turn : contestants.size() - 1 - turn;
            addSamples(calls, contestants[which], samples[which]);
        }
    }
    std::vector<Percentiles> results;
    for (auto& list : samples)
        results.push_back(percentiles(std::move(list)));
    return results;
}
