#pragma once

#include <algorithm>
#include <vector>

namespace varnel::bench {

// The middle of a benchmark's trials: one slow trial on a busy machine does not move it.
inline double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace varnel::bench
