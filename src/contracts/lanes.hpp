// Two doubles at a time through the compiler's vector extension (GCC and Clang), the width
// every x86-64 and ARMv8 processor has: each lane takes exactly the IEEE operation a scalar
// would, so passes over rows of a grid may test or compare samples in pairs and still decide
// as the scalar code does.
#pragma once

#include <cstddef>
#include <cstring>

namespace veldrane::contracts {

using Lanes = double __attribute__((vector_size(16)));
inline constexpr std::size_t LANES = 2;

// The two doubles from p on, in any alignment.
inline Lanes load_lanes(const double* p) {
    Lanes lanes;
    std::memcpy(&lanes, p, sizeof lanes);
    return lanes;
}

}  // namespace veldrane::contracts
