#pragma once

// Temporary files and folders of this program: in the system's temporary
// folder ($TMPDIR honoured), named PREFIX + a random UUID + SUFFIX so that no
// other program can guess or take the name, private to the user.

#include <filesystem>
#include <functional>
#include <string_view>
#include <utility>

#include "core/random.hpp"
#include "core/result.hpp"

namespace kavri {

// The system's temporary folder, made absolute: the entries' users must not
// depend on the working folder. Fails with the system's error.
Result<std::filesystem::path> temporary_folder();

// A new entry PREFIX + UUID + SUFFIX directly in the temporary folder; see
// create_fresh_entry.
Result<FreshEntry> create_fresh_temporary(std::string_view prefix, std::string_view suffix,
                                          const std::function<int(const char*)>& create);

// A temporary file that is removed with this object (a failure to remove it
// changes nothing for anyone).
class TemporaryFile {
public:
    TemporaryFile() = default;
    explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    TemporaryFile(TemporaryFile&& other) noexcept : path_(std::exchange(other.path_, {})) {}
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { remove(); }

    const std::filesystem::path& path() const { return path_; }
    void remove();
    // Hands the file to someone else, who removes it.
    std::filesystem::path release() { return std::exchange(path_, {}); }

private:
    std::filesystem::path path_;
};

// A new, empty, private (0600) file PREFIX + UUID + SUFFIX in the temporary
// folder, made without following a symlink and never over an existing file,
// for a tool to write. Fails with the system's error.
Result<TemporaryFile> create_temporary_file(std::string_view prefix, std::string_view suffix);

}  // namespace kavri
