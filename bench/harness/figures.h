#pragma once
// What every benchmark works out and prints: the median of its runs, and the lines
// bench/run-all reads ("RESULT|what|companies|ours|peer|peer's figure").
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace harness {

// The middle run; 0 when there was none.
inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

inline double MsSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

inline void PrintResult(const char* what, int companies, double ours, const char* peer, double peerFigure)
{
    std::printf("RESULT|%s|%d|%.1f|%s|%.1f\n", what, companies, ours, peer, peerFigure);
    std::fflush(stdout);
}

} // namespace harness
