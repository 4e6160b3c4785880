#pragma once

// A file the user named (an exported or dubbed video), written whole or not
// at all. The program writing it (ffmpeg) writes a private temporary file in
// the same folder; only when it succeeded is that file renamed over the
// user's path. A failure, a cancel or a crash never leaves a broken file where
// the user's file was, and an existing file there stays as it was.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kavri {

// The temporary file's name begins with this, so a file left by a killed
// process is recognisable (and hidden) in the user's folder.
inline constexpr std::string_view kPartialOutputPrefix = ".kavri_";
inline constexpr std::string_view kOutputNotAFile = "Refused: the output is not a regular file: ";
inline constexpr std::string_view kOutputNotWritable = "Cannot write the output file ";
inline constexpr std::string_view kOutputIsSource = "Refused: the output file is the source video";

// Whether writing `output` would replace `source` (the user's own video),
// also through links or another spelling of the path.
bool is_same_file(const std::string& source, const std::string& output);

class OutputFile {
public:
    // Makes the temporary file beside `target` (new, 0600, never through a
    // symlink). An existing `target` must be a regular file, also through
    // links, whose final file is then the one replaced. Fails with
    // kOutputNotAFile + path, or kOutputNotWritable + path + ": " + cause.
    static Result<OutputFile> create(const std::string& target);

    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&&) = delete;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    // Removes the temporary file unless it was committed.
    ~OutputFile();

    // Where the writer writes: "<folder>/.kavri_<uuid><extension of target>",
    // so that ffmpeg still picks the container from the extension.
    const std::filesystem::path& temporary() const { return temporary_; }

    // Gives the temporary file the permissions the output would have had
    // (those of the file it replaces, else 0666 less the umask) and renames
    // it over the target. On failure the temporary file is removed and the
    // target untouched; the cause is kOutputNotWritable + path + ": " + cause.
    Result<Done> commit();

private:
    OutputFile(std::filesystem::path target, std::filesystem::path temporary, int fd, int mode);

    std::filesystem::path target_;
    std::filesystem::path temporary_;
    int fd_ = -1;  // the temporary file, kept open to know it is still ours at commit
    int mode_ = 0;
};

}  // namespace kavri
