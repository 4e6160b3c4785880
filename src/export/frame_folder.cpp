#include "export/frame_folder.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>

#include "core/locations.hpp"
#include "core/process.hpp"
#include "core/random.hpp"

namespace kavri {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFrameSuffix = ".png";

// A fresh random name that already exists was made by someone else: never
// take it over; draw again.
constexpr int kNameAttempts = 3;

Error create_error(std::string cause) { return fail("Failed to create temp dir: " + std::move(cause)); }

Result<fs::path> real_path(const std::string& text) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
    if (!resolved) return fail(os_error_text(errno));
    return fs::path(resolved.get());
}

Result<fs::path> temporary_folder() {
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    if (!ec) temp = fs::absolute(temp, ec);  // the entry's users must not depend on the working folder
    if (ec) return fail(os_error_text(ec.value()));
    return temp;
}

Result<int> open_frame_folder(const std::string& text) {
    const auto folder = resolve_frame_folder(text);
    if (!folder) return fail(folder.error());
    const int fd = ::open(folder->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return fail(os_error_text(errno));
    return fd;
}

}  // namespace

bool is_frame_folder_name(std::string_view name) {
    return name.starts_with(kFrameFolderPrefix) && is_uuid_v4(name.substr(kFrameFolderPrefix.size()));
}

bool is_frame_file_name(std::string_view name) {
    if (name.size() <= kFrameSuffix.size() || !name.ends_with(kFrameSuffix)) return false;
    name.remove_suffix(kFrameSuffix.size());
    return name.find_first_not_of("0123456789") == std::string_view::npos;
}

Result<FreshEntry> create_fresh_temporary(std::string_view prefix, std::string_view suffix,
                                          const std::function<int(const char*)>& create) {
    const auto temp = temporary_folder();
    if (!temp) return fail(temp.error());
    for (int attempt = 1;; ++attempt) {
        auto uuid = random_uuid_v4();
        if (!uuid) return fail(uuid.error());
        fs::path path = *temp / (std::string(prefix) + *uuid + std::string(suffix));
        const int handle = create(path.c_str());
        if (handle >= 0) return FreshEntry{std::move(path), handle};
        if (errno != EEXIST || attempt == kNameAttempts) return fail(os_error_text(errno));
    }
}

Result<std::string> create_frame_folder() {
    const auto folder =
        create_fresh_temporary(kFrameFolderPrefix, "", [](const char* path) { return ::mkdir(path, 0700); });
    if (!folder) return create_error(folder.error());
    return path_text(folder->path);
}

Result<fs::path> resolve_frame_folder(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return fail(std::string(kNotAFrameFile));
    auto folder = real_path(std::string(text));
    if (!folder) return folder;

    const auto temp = temporary_folder();
    if (!temp) return fail(temp.error());
    const auto real_temp = real_path(temp->native());
    if (!real_temp || folder->parent_path() != *real_temp || !is_frame_folder_name(folder->filename().native())) {
        return fail(std::string(kNotAFrameFile));
    }
    struct stat info;
    if (::lstat(folder->c_str(), &info) != 0) return fail(os_error_text(errno));
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return fail(std::string(kNotAFrameFile));
    return folder;
}

void remove_frame_folder(std::string_view text) {
    const auto folder = resolve_frame_folder(text);
    if (!folder) return;
    std::error_code ignored;
    fs::remove_all(*folder, ignored);  // never follows a symlink inside
}

FrameFolders::~FrameFolders() {
    for (const auto& [text, fd] : folders_) {
        if (fd) ::close(*fd);
    }
}

Result<FrameTarget> FrameFolders::target(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    if (!is_frame_file_name(std::string_view(path).substr(name_start))) return fail(std::string(kNotAFrameFile));
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);

    auto known = folders_.find(parent);
    if (known == folders_.end()) known = folders_.emplace(parent, open_frame_folder(parent)).first;
    const Result<int>& fd = known->second;
    if (!fd) return fail(fd.error());
    return FrameTarget{*fd, path.c_str() + name_start};
}

Result<Done> write_frame(const FrameTarget& target, std::span<const std::uint8_t> bytes) {
    // Non-blocking, so that a FIFO in place of the frame cannot hold the writer.
    const int fd = ::openat(target.folder, target.name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                            0600);
    if (fd < 0) return fail(os_error_text(errno));
    struct stat info;
    Result<Done> written = ::fstat(fd, &info) != 0 ? fail(os_error_text(errno))
                           : !S_ISREG(info.st_mode) ? fail(std::string(kNotAFrameFile))
                           : write_all(fd, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    // A failed close can be the first report of a failed write (full disk on a network file system).
    if (::close(fd) != 0 && errno != EINTR && written) written = fail(os_error_text(errno));
    return written;
}

}  // namespace kavri
