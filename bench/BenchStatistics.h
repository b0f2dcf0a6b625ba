// Order statistics and the mean of a bench program's samples.
#pragma once

#include <algorithm>
#include <numeric>
#include <vector>

// The value below which a share `p` (0 to 1) of the samples lie, taken at
// the nearest rank; 0 for no samples.
inline double Percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t i = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(i, values.size() - 1)];
}

inline double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

inline double Mean(std::vector<double> values)
{
    if (values.empty()) return 0;
    return std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
}
