#include "file_scope.hpp"

#include <algorithm>
#include <system_error>

namespace kavri::shell {

namespace fs = std::filesystem;

std::optional<fs::path> canonical_form(const fs::path& path) {
    if (!path.is_absolute()) return std::nullopt;
    std::error_code error;
    fs::path real = fs::canonical(path, error);
    if (!error) return real;
    if (error != std::errc::no_such_file_or_directory) return std::nullopt;

    // Not weakly_canonical: it resolves only the existing prefix and then
    // drops "missing/.." lexically, so "tree/missing/../link/x" would be
    // judged as "tree/link/x" while "link" may point anywhere. Only the last
    // component may be missing, and it must be a plain name.
    const fs::path name = path.filename();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    // A dangling symlink exists as an entry; writing to it would create its target.
    if (fs::symlink_status(path, error).type() != fs::file_type::not_found) return std::nullopt;
    fs::path parent = fs::canonical(path.parent_path(), error);
    if (error || !fs::is_directory(parent, error)) return std::nullopt;
    return parent / name;
}

bool strictly_beneath(const fs::path& path, const fs::path& folder) {
    auto inside = path.begin();
    for (const fs::path& component : folder) {
        if (inside == path.end() || *inside != component) return false;
        ++inside;
    }
    return inside != path.end() && !inside->empty();
}

void FileScope::allow_file(const fs::path& file) {
    std::optional<fs::path> real = canonical_form(file);
    if (!real) return;
    std::lock_guard lock(mutex_);
    files_.insert(std::move(*real));
}

void FileScope::allow_tree(const fs::path& folder) {
    std::optional<fs::path> real = canonical_form(folder);
    if (!real) return;
    std::lock_guard lock(mutex_);
    if (std::find(trees_.begin(), trees_.end(), *real) == trees_.end()) trees_.push_back(std::move(*real));
}

std::optional<fs::path> FileScope::resolve(const fs::path& path) const {
    // Resolved outside the lock: it reads the disk.
    std::optional<fs::path> real = canonical_form(path);
    if (!real) return std::nullopt;
    std::lock_guard lock(mutex_);
    if (files_.count(*real)) return real;
    for (const fs::path& tree : trees_) {
        if (strictly_beneath(*real, tree)) return real;
    }
    return std::nullopt;
}

bool FileScope::allows(const fs::path& path) const { return resolve(path).has_value(); }

}  // namespace kavri::shell
