// Sums of byte counts. Sizes come from a server's index and can be anything a 64-bit number
// holds: a sum stops at the largest value instead of overflowing, and a size below zero, which
// no file has, adds nothing.
#pragma once

#include <cstdint>
#include <limits>

namespace vantorell {

inline std::int64_t AddSize(std::int64_t total, std::int64_t size) {
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    if (size <= 0) return total;
    return total > kMax - size ? kMax : total + size;
}

// A count of received bytes as a size.
inline std::int64_t SizeOf(std::uint64_t bytes) {
    constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    return static_cast<std::int64_t>(bytes > kMax ? kMax : bytes);
}

}  // namespace vantorell
