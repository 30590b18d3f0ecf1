#pragma once
// The welding of mesh corners: two corners are one vertex when they round to the same
// micrometre in every axis.

#include <cmath>
#include <cstdint>

namespace engine {

// round(v x 1000) as an integer, halves away from zero; values beyond the integer range
// (and NaN) are pinned to its ends so that they still weld among themselves.
inline std::int64_t micrometres(double v) {
    double r = std::round(v * 1000.0);
    constexpr double kLimit = 9.2e18;
    if (!(r > -kLimit)) return static_cast<std::int64_t>(-kLimit);
    if (r > kLimit) return static_cast<std::int64_t>(kLimit);
    return static_cast<std::int64_t>(r);
}

}  // namespace engine
