// What every harness shares: libFuzzer's entry point, the invariant check that turns a
// broken promise into a crash the fuzzer records, and the project's resource folders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace veldrane::fuzz {

// Aborts with the message when a property that must hold for every input does not.
inline void expect(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "fuzz: %s\n", what);
    std::abort();
}

inline std::string_view bytes_of(const std::uint8_t* data, std::size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

// The source tree's schemas: the harnesses do not run from an installation root.
inline std::filesystem::path schemas_directory() { return std::filesystem::path(VELDRANE_SOURCE_DIR) / "schemas"; }

}  // namespace veldrane::fuzz
