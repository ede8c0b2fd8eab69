// Removal of a directory tree that needs no heap memory, for the way out of a command that
// may be failing for want of memory: a walk over directory descriptors with fixed buffers.
#pragma once

namespace veldrane::contracts {

// Directories nested deeper than this below the removed one are left in place.
inline constexpr int MAX_REMOVAL_DEPTH = 16;

// Removes the directory `name` of the directory open as `parent_fd`, with everything in it,
// never following a symbolic link. True when nothing is left under that name (a name that
// was not there counts); false when something could not be removed, which then stays.
bool remove_tree(int parent_fd, const char* name) noexcept;

}  // namespace veldrane::contracts
