#pragma once
// Work spread over a few threads, for the directory held in memory.
#include <QtGlobal>

#include "store/connection.h"

#include <algorithm>
#include <optional>
#include <thread>
#include <vector>

namespace directory {

inline int threadCount()
{
    const unsigned n = std::thread::hardware_concurrency();
    return int(std::clamp(n, 1u, 8u));
}

// Runs part(p) for p in [0, parts), each on a thread of its own, and then throws the first
// part's database failure, if any; for reads on a connection of each thread's own.
template <typename Part> void runParts(int parts, const Part& part)
{
    std::vector<std::thread> threads;
    std::vector<std::optional<store::DbError>> errors(static_cast<size_t>(parts));
    for (int p = 0; p < parts; ++p) {
        threads.emplace_back([&, p] {
            try {
                part(p);
            } catch (const store::DbError& e) {
                errors[size_t(p)] = e;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    for (const auto& e : errors) {
        if (e)
            throw *e;
    }
}

// Merges the sorted ranges [a, b) and [b, c) of from into out at a, on several threads:
// the first range is cut into pieces and each piece's partner found in the second.
template <typename T, typename Less>
void parallelMerge(const std::vector<T>& from, std::vector<T>& out, int a, int b, int c, int pieces, Less less)
{
    if (pieces <= 1 || b - a < 4096) {
        std::merge(from.begin() + a, from.begin() + b, from.begin() + b, from.begin() + c, out.begin() + a, less);
        return;
    }
    std::vector<std::thread> threads;
    int leftBegin = a;
    int rightBegin = b;
    for (int p = 1; p <= pieces; ++p) {
        const int leftEnd = p == pieces ? b : a + int(qint64(b - a) * p / pieces);
        // Everything of the right range that goes before the piece's last element.
        const int rightEnd
            = p == pieces
                  ? c
                  : int(std::lower_bound(from.begin() + rightBegin, from.begin() + c, from[size_t(leftEnd)], less)
                        - from.begin());
        const int at = leftBegin + (rightBegin - b);
        threads.emplace_back([&, leftBegin, leftEnd, rightBegin, rightEnd, at] {
            std::merge(from.begin() + leftBegin, from.begin() + leftEnd, from.begin() + rightBegin,
                       from.begin() + rightEnd, out.begin() + at, less);
        });
        leftBegin = leftEnd;
        rightBegin = rightEnd;
    }
    for (std::thread& t : threads)
        t.join();
}

// Sorts values by less on several threads: parts sorted apart, then merged pairwise, each
// merge itself on several threads. less must be a strict total order.
template <typename T, typename Less> void parallelSort(std::vector<T>& values, Less less)
{
    const int n = int(values.size());
    const int threadsAvailable = threadCount();
    const int parts = std::min(threadsAvailable, std::max(1, n / 20000));
    if (parts <= 1) {
        std::sort(values.begin(), values.end(), less);
        return;
    }
    std::vector<int> bounds;
    for (int p = 0; p <= parts; ++p)
        bounds.push_back(int(qint64(n) * p / parts));
    {
        std::vector<std::thread> threads;
        for (int p = 0; p < parts; ++p)
            threads.emplace_back(
                [&, p] { std::sort(values.begin() + bounds[p], values.begin() + bounds[p + 1], less); });
        for (std::thread& t : threads)
            t.join();
    }
    std::vector<T> scratch(values.size());
    while (bounds.size() > 2) {
        std::vector<int> merged;
        const int merges = int(bounds.size() - 1) / 2;
        const int pieces = std::max(1, threadsAvailable / std::max(1, merges));
        std::vector<std::thread> threads;
        for (size_t p = 0; p + 1 < bounds.size(); p += 2) {
            merged.push_back(bounds[p]);
            if (p + 2 >= bounds.size()) {
                // An odd part out is copied as it is.
                std::copy(values.begin() + bounds[p], values.begin() + bounds[p + 1], scratch.begin() + bounds[p]);
                continue;
            }
            threads.emplace_back(
                [&, p] { parallelMerge(values, scratch, bounds[p], bounds[p + 1], bounds[p + 2], pieces, less); });
        }
        merged.push_back(bounds.back());
        for (std::thread& t : threads)
            t.join();
        values.swap(scratch);
        bounds = std::move(merged);
    }
}

} // namespace directory
