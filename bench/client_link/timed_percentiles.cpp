#include "timed_percentiles.h"

#include <algorithm>
#include <chrono>
#include <cmath>

Percentiles percentiles(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) {
        const auto index = std::size_t(std::ceil(q * double(samples.size()))) - 1;
        return samples[std::min(index, samples.size() - 1)];
    };
    return {at(0.50), at(0.99)};
}

Percentiles timed(int count, const std::function<void()>& once) {
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < std::max(count / 5, 500); ++i)
        once();
    std::vector<double> samples;
    samples.reserve(std::size_t(count));
    for (int i = 0; i < count; ++i) {
        const auto start = Clock::now();
        once();
        samples.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    return percentiles(std::move(samples));
}
