// The validate command's entry.
#include "validation/validate_world.hpp"

#include "contracts/error.hpp"

namespace veldrane::validation {

contracts::Json validate_world(const std::filesystem::path&) {
    throw contracts::CompilerError("Package validation is not available yet");
}

}  // namespace veldrane::validation
