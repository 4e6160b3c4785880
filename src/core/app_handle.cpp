#include "core/app_handle.hpp"

#include <cstdlib>
#include <system_error>

namespace kavri {

namespace fs = std::filesystem;

std::optional<fs::path> running_executable_dir() {
    std::error_code ec;
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

namespace {

// A base folder by the base-directory rules: the variable when it holds an
// absolute path (a relative one is invalid and ignored), else a folder below HOME.
Result<fs::path> base_directory(const char* variable, const fs::path& below_home) {
    if (const char* set = std::getenv(variable); set && *set && fs::path(set).is_absolute()) return fs::path(set);
    const char* home = std::getenv("HOME");
    if (!home || !*home) return fail("unknown path");  // the shell's words for a folder it cannot name
    return fs::path(home) / below_home;
}

}  // namespace

Result<fs::path> user_data_root() { return base_directory("XDG_DATA_HOME", fs::path(".local") / "share"); }

Result<fs::path> user_cache_root() { return base_directory("XDG_CACHE_HOME", ".cache"); }

Result<fs::path> RunningApplication::data_dir() const {
    auto root = user_data_root();
    if (!root) return root;
    return *root / kApplicationIdentifier;
}

std::optional<fs::path> RunningApplication::resource_dir() const { return running_executable_dir(); }

std::optional<fs::path> RunningApplication::executable_dir() const { return running_executable_dir(); }

}  // namespace kavri
