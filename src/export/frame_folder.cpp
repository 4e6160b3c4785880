/*
 * Makes, checks and removes private frame folders named with the frame-folder prefix and a v4 UUID
 * inside the temporary folder, and writes frame files into them. create_frame_folder records each
 * new folder in a process-wide set, so that remove_frame_folders_left can remove whatever was not
 * removed. resolve_frame_folder is the check that every open and removal passes through: it
 * resolves the real path, requires the parent to be the real temporary folder and the name to
 * match, and requires a directory owned by the effective user. FrameFolders caches one descriptor,
 * or the failure to open it, per folder text, and write_frame creates each file relative to that
 * descriptor. frame_run_length counts the consecutive frames from 0.
 */
#include "export/frame_folder.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

#include "core/locations.hpp"
#include "core/process.hpp"
#include "core/random.hpp"

namespace kavri {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kFrameSuffix = ".png";

Error create_error(std::string cause) { return fail("Failed to create temp dir: " + std::move(cause)); }

// The frame folders this process made and has not removed yet.
struct MadeFolders {
    std::mutex mutex;
    std::set<fs::path> paths;
};

MadeFolders& made_folders() {
    static auto* made = new MadeFolders;  // never destroyed: tasks may outlive main's statics
    return *made;
}

// realpath resolves symlinks and "..", so the later parent and name checks see the real location;
// with a null buffer it allocates one, which std::free releases.
Result<fs::path> real_path(const std::string& text) {
    std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
    if (!resolved) return fail(os_error_text(errno));
    return fs::path(resolved.get());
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
    // ".png" alone is rejected, and only digits may precede the suffix; frame_run_length narrows
    // this further to the exact six-digit form.
    if (name.size() <= kFrameSuffix.size() || !name.ends_with(kFrameSuffix)) return false;
    name.remove_suffix(kFrameSuffix.size());
    return name.find_first_not_of("0123456789") == std::string_view::npos;
}


Result<std::string> create_frame_folder() {
    const auto folder =
        create_fresh_temporary(kFrameFolderPrefix, "", [](const char* path) { return ::mkdir(path, 0700); });
    if (!folder) return create_error(folder.error());
    auto& made = made_folders();
    {
        std::lock_guard lock(made.mutex);
        std::error_code ec;
        // Stored in canonical form so that remove_frame_folder, which erases the realpath result,
        // finds the same entry.
        made.paths.insert(fs::weakly_canonical(folder->path, ec));
    }
    return path_text(folder->path);
}

Result<fs::path> resolve_frame_folder(std::string_view text) {
    // A NUL would cut the C string that realpath sees, so a different path would be checked than
    // the one given.
    if (text.find('\0') != std::string_view::npos) return fail(std::string(kNotAFrameFile));
    auto folder = real_path(std::string(text));
    if (!folder) return folder;

    const auto temp = temporary_folder();
    if (!temp) return fail(temp.error());
    const auto real_temp = real_path(temp->native());
    // Only a direct child of the real temporary folder with the exact prefix-and-UUID name is
    // accepted.
    if (!real_temp || folder->parent_path() != *real_temp || !is_frame_folder_name(folder->filename().native())) {
        return fail(std::string(kNotAFrameFile));
    }
    struct stat info;
    if (::lstat(folder->c_str(), &info) != 0) return fail(os_error_text(errno));
    // Type and owner are checked last, on the resolved path itself, without following it.
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) return fail(std::string(kNotAFrameFile));
    return folder;
}

void remove_frame_folder(std::string_view text) {
    const auto folder = resolve_frame_folder(text);
    if (!folder) return;
    std::error_code ignored;
    fs::remove_all(*folder, ignored);  // never follows a symlink inside
    auto& made = made_folders();
    std::lock_guard lock(made.mutex);
    made.paths.erase(*folder);
}

void remove_frame_folders_left() {
    std::set<fs::path> left;
    {
        auto& made = made_folders();
        std::lock_guard lock(made.mutex);
        left.swap(made.paths);
    }
    // Removed outside the lock, because remove_frame_folder takes the same non-recursive mutex to
    // erase its entry; the set has already been emptied by the swap.
    for (const auto& folder : left) remove_frame_folder(folder.native());
}

std::string frame_file_name(std::uint64_t index) {
    char name[32];
    // Zero-padded to six digits: 7 gives "000007.png", while 1234567 gives "1234567.png".
    std::snprintf(name, sizeof name, "%06llu.png", static_cast<unsigned long long>(index));
    return name;
}

Result<std::uint64_t> frame_run_length(const fs::path& folder) {
    struct CloseDir {
        void operator()(DIR* dir) const { ::closedir(dir); }
    };
    std::unique_ptr<DIR, CloseDir> dir(::opendir(folder.c_str()));
    if (!dir) return fail(os_error_text(errno));
    std::vector<std::uint64_t> indices;
    for (;;) {
        // errno is reset so that the end of the listing (null with errno 0) can be told from a
        // read error.
        errno = 0;
        const dirent* entry = ::readdir(dir.get());
        if (!entry) break;
        const std::string_view name = entry->d_name;
        // Only names that ffmpeg's "%06d.png" reads: "7.png" or "0000007.png" are not frame 7.
        if (!is_frame_file_name(name) || name.size() > 4 + 18) continue;
        const std::uint64_t index = std::strtoull(entry->d_name, nullptr, 10);
        if (frame_file_name(index) == name) indices.push_back(index);
    }
    if (errno != 0) return fail(os_error_text(errno));
    // Counts up from 0 until the first gap: {0, 1, 2, 4} gives 3, and {1, 2} gives 0. Distinct
    // names always format to distinct indices, so there are no duplicates.
    std::sort(indices.begin(), indices.end());
    std::uint64_t next = 0;
    for (const auto index : indices) {
        if (index != next) break;
        ++next;
    }
    return next;
}

FrameFolders::~FrameFolders() {
    // Failed opens are cached as errors, so only the descriptors that opened are closed.
    for (const auto& [text, fd] : folders_) {
        if (fd) ::close(*fd);
    }
}

Result<FrameTarget> FrameFolders::target(const std::string& path) {
    const auto slash = path.rfind('/');
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    if (!is_frame_file_name(std::string_view(path).substr(name_start))) return fail(std::string(kNotAFrameFile));
    // "a/000001.png" gives "a", "/000001.png" gives "/", and a bare name gives ".".
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);

    const auto fd = folder(parent);
    if (!fd) return fail(fd.error());
    // The name points into the caller's `path`, so that string must outlive the returned target.
    return FrameTarget{*fd, path.c_str() + name_start};
}

Result<int> FrameFolders::folder(const std::string& text) {
    auto known = folders_.find(text);
    // A failed open is cached too, so every frame in that folder gets the same error and the
    // folder is tried only once per FrameFolders.
    if (known == folders_.end()) known = folders_.emplace(text, open_frame_folder(text)).first;
    return known->second;
}

Result<Done> write_frame(const FrameTarget& target, std::span<const std::uint8_t> bytes) {
    // Non-blocking, so that a FIFO in place of the frame cannot hold the writer.
    const int fd = ::openat(target.folder, target.name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                            0600);
    if (fd < 0) return fail(os_error_text(errno));
    struct stat info;
    // fstat checks what was actually opened, so a FIFO or a device in place of the frame is
    // refused; O_TRUNC replaces an existing frame file.
    Result<Done> written = ::fstat(fd, &info) != 0 ? fail(os_error_text(errno))
                           : !S_ISREG(info.st_mode) ? fail(std::string(kNotAFrameFile))
                           : write_all(fd, {reinterpret_cast<const char*>(bytes.data()), bytes.size()});
    // A failed close can be the first report of a failed write (full disk on a network file system).
    if (::close(fd) != 0 && errno != EINTR && written) written = fail(os_error_text(errno));
    return written;
}

}  // namespace kavri
