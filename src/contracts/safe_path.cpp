// The gate for relative paths from outside: a plain relative path splits into components,
// and a package reference must stay inside its package without passing a symbolic link.
#include "contracts/safe_path.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include "contracts/error.hpp"
#include "contracts/files.hpp"
#include "contracts/json_writer.hpp"

namespace veldrane::contracts {
namespace {

namespace fs = std::filesystem;

// As the kernel's limit: more links than this on one path is taken as a loop.
constexpr int MAX_LINKS_FOLLOWED = 40;

[[noreturn]] void refuse_unsafe(std::string_view shown) {
    throw CompilerError("Unsafe relative path: " + std::string(shown));
}

// Whether the path is a symbolic link, without following it; a missing path is not.
bool is_link_itself(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) == 0) return S_ISLNK(status.st_mode);
    if (errno == ENOENT) return false;
    throw_file_error(errno, path);
}

std::string link_target(const fs::path& link) {
    std::string target(256, '\0');
    for (;;) {
        const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
        if (length < 0) throw_file_error(errno, link);
        if (static_cast<std::size_t>(length) < target.size()) {
            target.resize(static_cast<std::size_t>(length));
            return target;
        }
        target.resize(target.size() * 2);
    }
}

void push_components_front(std::deque<std::string>& pending, const fs::path& path) {
    std::vector<std::string> pieces;
    for (const auto& piece : path.relative_path()) pieces.push_back(piece.string());
    pending.insert(pending.begin(), pieces.begin(), pieces.end());
}

// The canonical absolute form: every symbolic link met is replaced by its target, "." and
// ".." are removed, and the part from the first missing component on stays as written.
// A dangling link is replaced too, so a link to a missing place outside still counts as
// leading outside.
fs::path resolve(const fs::path& path) {
    std::deque<std::string> pending;
    push_components_front(pending, fs::absolute(path));
    fs::path resolved = "/";
    bool missing = false;
    int links_followed = 0;
    while (!pending.empty()) {
        const std::string component = std::move(pending.front());
        pending.pop_front();
        if (component.empty() || component == ".") continue;
        if (component == "..") {
            resolved = resolved.parent_path();
            continue;
        }
        fs::path candidate = resolved / component;
        if (!missing) {
            struct stat status {};
            if (::lstat(candidate.c_str(), &status) != 0) {
                if (errno != ENOENT) throw_file_error(errno, candidate);
                missing = true;
            } else if (S_ISLNK(status.st_mode)) {
                if (++links_followed > MAX_LINKS_FOLLOWED) throw_file_error(ELOOP, path);
                const fs::path target = link_target(candidate);
                if (target.is_absolute()) resolved = "/";
                push_components_front(pending, target);
                continue;
            }
        }
        resolved = std::move(candidate);
    }
    return resolved;
}

// Whether path equals root or lies below it, comparing whole components.
bool contains(const fs::path& root, const fs::path& path) {
    auto [root_end, path_end] = std::mismatch(root.begin(), root.end(), path.begin(), path.end());
    return root_end == root.end();
}

}  // namespace

std::vector<std::string> safe_relative(const Json& value) {
    if (!value.is_string()) {
        std::string text = json_bytes(value);
        if (!text.empty() && text.back() == '\n') text.pop_back();
        refuse_unsafe(text);
    }
    return safe_relative(std::string_view(value.as_string()));
}

std::vector<std::string> safe_relative(std::string_view value) {
    const bool forbidden_character = value.find_first_of(std::string_view("\\:\0", 3)) != std::string_view::npos;
    if (value.empty() || forbidden_character || value.front() == '/') refuse_unsafe(quoted_form(value));
    std::vector<std::string> components;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(value.find('/', start), value.size());
        const std::string_view piece = value.substr(start, end - start);
        if (piece.empty() || piece == "." || piece == "..") refuse_unsafe(quoted_form(value));
        components.emplace_back(piece);
        if (end == value.size()) return components;
        start = end + 1;
    }
}

fs::path package_path(const fs::path& root, const Json& value) {
    const std::vector<std::string> components = safe_relative(value);
    fs::path joined = root;
    for (const auto& component : components) joined /= component;

    const std::string& text = value.as_string();
    require(contains(resolve(root), resolve(joined)), [&] { return "Package reference escapes output: " + text; });

    // The root and what lies above it may be links; only what the reference adds is tested.
    fs::path prefix = root;
    for (const auto& component : components) {
        prefix /= component;
        require(!is_link_itself(prefix), [&] { return "Package reference uses a symlink: " + text; });
    }
    return joined;
}

}  // namespace veldrane::contracts
