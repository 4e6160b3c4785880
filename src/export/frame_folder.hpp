#pragma once

// Frame folders: where the page's rendered caption frames wait for the overlay
// export. The page names the folder and the frame files in its calls, so every
// name it sends is checked against what this program makes: a frame folder is
// a directory "kavri_pixi_" + UUID directly inside the system's temporary
// folder, and a frame file is a numbered PNG directly inside one. Nothing else
// is written or removed, so a caller cannot reach the user's files.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "core/temporary_files.hpp"
#include "core/result.hpp"

namespace kavri {

inline constexpr std::string_view kFrameFolderPrefix = "kavri_pixi_";

// The cause of a refused frame path or folder, after "Write error for PATH: ".
inline constexpr std::string_view kNotAFrameFile = "Refused: not a numbered .png frame inside a frame folder";

// Creates a new, empty, private (0700) frame folder in the temporary folder
// ($TMPDIR honoured) and answers its path as text. Fails with
// "Failed to create temp dir: " + cause.
Result<std::string> create_frame_folder();

// The folder `text` names, symlinks resolved, when it is a frame folder owned
// by this user; otherwise the cause (the system's error when the folder cannot
// be resolved, such as a missing one, else kNotAFrameFile).
Result<std::filesystem::path> resolve_frame_folder(std::string_view text);

// Removes a frame folder with everything in it. Anything that is not a frame
// folder is left alone, and failures are ignored: nobody waits for them.
void remove_frame_folder(std::string_view text);

// Removes every frame folder this process made that is still there: at the
// program's end, an export's frames are of no use to anyone.
void remove_frame_folders_left();

// "000042.png": how ffmpeg's "%06d.png" names frame `index`.
std::string frame_file_name(std::uint64_t index);

// How many frames the folder holds in one unbroken run from 000000.png: the
// index of the first frame missing. Fails with the system's error when the
// folder cannot be read.
Result<std::uint64_t> frame_run_length(const std::filesystem::path& folder);

// One frame file to write: its frame folder, checked and open, and its name there.
struct FrameTarget {
    int folder = -1;           // open descriptor of the frame folder
    const char* name = nullptr;  // digits + ".png"
};

// The frame folders that the frames of one batch name, each resolved and
// opened once (a batch names one folder), and closed with this object. Used
// from one thread; the targets it hands out can be written from any thread
// while it lives.
class FrameFolders {
public:
    FrameFolders() = default;
    ~FrameFolders();
    FrameFolders(const FrameFolders&) = delete;
    FrameFolders& operator=(const FrameFolders&) = delete;

    // Where the frame `path` goes when it names a file of digits + ".png"
    // directly inside a frame folder; otherwise the cause (kNotAFrameFile, or
    // the system's error, such as for a folder that is gone). The target
    // points into `path`, which must outlive it.
    Result<FrameTarget> target(const std::string& path);

    // The open descriptor of the frame folder `text` names, or the cause as
    // for target().
    Result<int> folder(const std::string& text);

private:
    std::map<std::string, Result<int>, std::less<>> folders_;  // folder text -> open descriptor or cause
};

// Creates (0600) or empties the target's file without following a symlink or
// waiting on a FIFO, and writes all of `bytes`. Fails with the cause.
Result<Done> write_frame(const FrameTarget& target, std::span<const std::uint8_t> bytes);

bool is_frame_folder_name(std::string_view name);
bool is_frame_file_name(std::string_view name);

}  // namespace kavri
