#include "core/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "core/process.hpp"
#include "core/random.hpp"

namespace kavri {

namespace fs = std::filesystem;

namespace {

// The process's umask, read without changing it (umask(2) would, for a
// moment, for every thread).
mode_t current_umask() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (!line.starts_with("Umask:")) continue;
        return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8) & 0777);
    }
    return 022;
}

Error not_writable(const std::string& target, const std::string& cause) {
    return fail(std::string(kOutputNotWritable) + target + ": " + cause);
}

}  // namespace

bool is_same_file(const std::string& source, const std::string& output) {
    std::error_code ec;
    if (fs::equivalent(source, output, ec)) return true;  // also through links
    const auto a = fs::absolute(source, ec).lexically_normal();
    const auto b = fs::absolute(output, ec).lexically_normal();
    return a == b;
}

Result<OutputFile> OutputFile::create(const std::string& target) {
    if (target.empty() || target.find('\0') != std::string::npos) return not_writable(target, os_error_text(ENOENT));
    std::error_code ec;
    fs::path path = fs::absolute(target, ec);
    if (ec) return not_writable(target, os_error_text(ec.value()));

    struct stat info {};
    mode_t mode = 0;
    if (::stat(path.c_str(), &info) == 0) {
        // A FIFO or a device would be replaced by a file, a folder cannot be.
        if (!S_ISREG(info.st_mode)) return fail(std::string(kOutputNotAFile) + target);
        // Through a link, the file the link names is the one the user sees replaced.
        std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
        if (!real) return not_writable(target, os_error_text(errno));
        path = real.get();
        mode = info.st_mode & 07777;
    } else if (errno == ENOENT) {
        if (::lstat(path.c_str(), &info) == 0) return fail(std::string(kOutputNotAFile) + target);  // a broken link
        mode = 0666 & ~current_umask();
    } else {
        return not_writable(target, os_error_text(errno));
    }
    if (!path.has_filename()) return fail(std::string(kOutputNotAFile) + target);

    auto made = create_fresh_entry(path.parent_path(), kPartialOutputPrefix, path.extension().native(),
                                   [](const char* name) {
                                       return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
                                   });
    if (!made) return not_writable(target, made.error());
    return OutputFile(std::move(path), std::move(made->path), made->handle, static_cast<int>(mode));
}

OutputFile::OutputFile(fs::path target, fs::path temporary, int fd, int mode)
    : target_(std::move(target)), temporary_(std::move(temporary)), fd_(fd), mode_(mode) {}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : target_(std::move(other.target_)),
      temporary_(std::exchange(other.temporary_, fs::path())),
      fd_(std::exchange(other.fd_, -1)),
      mode_(other.mode_) {}

OutputFile::~OutputFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
}

Result<Done> OutputFile::commit() {
    const std::string target = target_.native();
    const auto give_up = [&](int error) {
        return not_writable(target, os_error_text(error));
    };
    // The name must still be the file made here: what goes over the user's
    // file is what the writer wrote, not something put in its place.
    struct stat opened {}, named {};
    if (fd_ < 0) return give_up(EBADF);
    if (::fstat(fd_, &opened) != 0) return give_up(errno);
    if (::lstat(temporary_.c_str(), &named) != 0) return give_up(errno);
    if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) return give_up(ESTALE);
    if (::fchmod(fd_, static_cast<mode_t>(mode_)) != 0) return give_up(errno);
    ::close(std::exchange(fd_, -1));
    // No fsync: ext4 (auto_da_alloc) and btrfs write a file's data before a
    // rename that replaces another, and an export can be gigabytes that the
    // user should not wait on twice.
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) return give_up(errno);
    temporary_.clear();
    return Done{};
}

}  // namespace kavri
