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

Result<fs::path> user_data_root() {
    // A relative XDG_DATA_HOME is invalid by the base-directory rules and is ignored.
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg && fs::path(xdg).is_absolute()) {
        return fs::path(xdg);
    }
    const char* home = std::getenv("HOME");
    if (!home || !*home) return fail("unknown path");  // the shell's words for a folder it cannot name
    return fs::path(home) / ".local" / "share";
}

Result<fs::path> RunningApplication::data_dir() const {
    auto root = user_data_root();
    if (!root) return root;
    return *root / kApplicationIdentifier;
}

std::optional<fs::path> RunningApplication::resource_dir() const { return running_executable_dir(); }

std::optional<fs::path> RunningApplication::executable_dir() const { return running_executable_dir(); }

}  // namespace kavri
