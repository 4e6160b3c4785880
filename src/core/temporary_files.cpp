#include "core/temporary_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <system_error>

#include "core/process.hpp"

namespace kavri {

namespace fs = std::filesystem;

Result<fs::path> temporary_folder() {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (!ec) temp = fs::absolute(temp, ec);
    if (ec) return fail(os_error_text(ec.value()));
    return temp;
}

Result<FreshEntry> create_fresh_temporary(std::string_view prefix, std::string_view suffix,
                                          const std::function<int(const char*)>& create) {
    const auto temp = temporary_folder();
    if (!temp) return fail(temp.error());
    return create_fresh_entry(*temp, prefix, suffix, create);
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept {
    if (this != &other) {
        remove();
        path_ = std::exchange(other.path_, {});
    }
    return *this;
}

void TemporaryFile::remove() {
    if (!path_.empty()) ::unlink(path_.c_str());
    path_.clear();
}

Result<TemporaryFile> create_temporary_file(std::string_view prefix, std::string_view suffix) {
    auto made = create_fresh_temporary(prefix, suffix, [](const char* path) {
        return ::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    });
    if (!made) return fail(made.error());
    ::close(made->handle);
    return TemporaryFile(std::move(made->path));
}

}  // namespace kavri
