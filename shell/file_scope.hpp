#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <vector>

namespace kavri::shell {

// What the page may reach on disk: the files the user chose and the folders
// the user dropped. The shell keeps one scope for reading and another for
// writing. Every path is judged in canonical form, so "..", symlinks and
// doubled slashes cannot lead outside what was allowed.
//
// Canonical form: the real path with every symlink resolved. A path whose
// last component does not exist yet (a save target) is its real parent
// folder and that name; any other missing component makes the path
// unresolvable, and an unresolvable or relative path is never allowed.
//
// Thread-safe: additions are seen by every later check, from any thread.
class FileScope {
public:
    // One file. Nothing is added when the path cannot be resolved.
    void allow_file(const std::filesystem::path& file);
    // Everything strictly beneath a folder (not the folder itself).
    void allow_tree(const std::filesystem::path& folder);

    bool allows(const std::filesystem::path& path) const;
    // The canonical form of `path` when the scope allows it: what to open,
    // so that the thing judged is the thing opened.
    std::optional<std::filesystem::path> resolve(const std::filesystem::path& path) const;

private:
    mutable std::mutex mutex_;
    std::set<std::filesystem::path> files_;
    std::vector<std::filesystem::path> trees_;
};

// `path` in canonical form as described above, or nothing.
std::optional<std::filesystem::path> canonical_form(const std::filesystem::path& path);

// Whether canonical `path` lies strictly beneath canonical `folder`, compared
// component by component ("/a/bc" is not beneath "/a/b").
bool strictly_beneath(const std::filesystem::path& path, const std::filesystem::path& folder);

}  // namespace kavri::shell
