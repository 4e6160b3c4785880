#pragma once

// Where the tools, caption fonts and speech models are found. Nothing is
// cached: every call looks at the file system afresh, so a tool or model added
// while the program runs is seen at the next call.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/result.hpp"

namespace kavri {

// The program to start: "binaries/NAME" beside the executable, else "NAME"
// beside it, else the bare name for the search path. Never fails.
std::string ffmpeg_path();
std::string ffprobe_path();
std::string tool_path(const std::optional<std::filesystem::path>& executable_dir, std::string_view name);

// "fonts" beside the executable, else the source tree's fonts folder (fixed at
// build time, returned whether it exists or not).
std::filesystem::path fonts_dir();
std::filesystem::path fonts_dir(const std::optional<std::filesystem::path>& executable_dir);

// "binaries/models" beside the executable, else the source tree's one when it
// exists, else none.
std::optional<std::filesystem::path> shipped_models_dir();
std::optional<std::filesystem::path> shipped_models_dir(const std::optional<std::filesystem::path>& executable_dir);

// "models" in the application's data folder, created with its parents when
// missing. Fails with "Failed to get app data directory: " or
// "Failed to create models directory: " and the cause.
Result<std::filesystem::path> models_dir(const AppHandle& app);

// The file "ggml-NAME.bin" in the models folder, else in the shipped models
// folder; "Model NAME not found. Please download it first." otherwise.
Result<std::filesystem::path> model_file_path(const AppHandle& app, std::string_view name);

// The source tree's folders, for a build that runs inside its source tree.
std::filesystem::path source_fonts_dir();
std::filesystem::path source_models_dir();
std::filesystem::path source_binaries_dir();

// Present: the file system can report the entry's metadata, whatever it is.
bool is_present(const std::filesystem::path& path);

// A path as text, with what UTF-8 cannot hold replaced by U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace kavri
