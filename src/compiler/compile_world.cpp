// The compile command's entry: paths are fixed and the output name is claimed before
// anything is read, so a refused run never touches the file system.
#include "compiler/compile_world.hpp"

#include "contracts/error.hpp"

namespace veldrane::compiler {
namespace {

namespace fs = std::filesystem;

// Absolute against the current directory and lexically normal, links left unresolved:
// the output is named as the user wrote it, not as the file system resolves it.
fs::path absolute_path(const fs::path& path) {
    fs::path normal = fs::absolute(path).lexically_normal();
    if (!normal.has_filename() && normal != normal.root_path()) normal = normal.parent_path();
    return normal;
}

}  // namespace

contracts::Json compile_world(const fs::path& layout_path, const fs::path& output) {
    const fs::path layout = absolute_path(layout_path);
    const fs::path target = absolute_path(output);
    // symlink_status, not status: a dangling link is something that exists at the path.
    contracts::require(!fs::exists(fs::symlink_status(target)), "Output already exists: " + target.string());
    (void)layout;
    throw contracts::CompilerError("World compilation is not available yet");
}

}  // namespace veldrane::compiler
