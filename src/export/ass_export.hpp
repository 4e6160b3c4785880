#pragma once

// The captioned video without the page's frames: the words and the caption
// style as an ASS document in a private temporary file, drawn onto the video
// by ffmpeg's `ass` filter with the caption fonts folder, the file removed
// once ffmpeg has ended.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "export/frame_overlay_export.hpp"

namespace kavri {

inline constexpr std::string_view kAssExportFailed = "Export failed: ";
inline constexpr std::string_view kAssWriteError = "Write error: ";
inline constexpr std::string_view kAssDocumentPrefix = "kavri_";
inline constexpr std::string_view kAssDocumentSuffix = ".ass";

struct AssExportRequest {
    std::string video_path;
    std::string output_path;
    std::vector<Word> words;
    SubtitleStyle style;
};

// Answers the output path as given, or the message: the probe's, the refusal
// kOutputIsSource, "Write error: " + cause, or the run's (failure prefix
// "Export failed: "). The document is gone when the answer comes.
Result<std::string> export_video(AppHandle& app, const AssExportRequest& request);
Result<std::string> export_video(AppHandle& app, const AssExportRequest& request, const ExportTools& tools);

// Writes `document` to a new file "kavri_" + UUID + ".ass" in the temporary
// folder, private (0600) and created fresh (never through a symlink, never
// over an existing file). Answers its path, or "Write error: " + cause with
// nothing left behind.
Result<std::filesystem::path> write_ass_document(std::string_view document);

// The text after "-vf": "ass=" with the document as its file name and, when a
// fonts folder is given, that folder as `fontsdir`. Each path is quoted for
// the filter's option parser and the whole escaped again for the filter
// graph's parser, so quotes, commas, colons, brackets and backslashes in a
// path reach libass as they are.
std::string ass_filter(const std::filesystem::path& document, const std::optional<std::filesystem::path>& fonts);

}  // namespace kavri
