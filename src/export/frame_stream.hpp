#pragma once

// An export whose ffmpeg runs while the page still draws: our own protocol
// between the page's frame exporter and the backend, beside the caption
// pictures of frame_images.hpp.
//
// `begin_frame_stream` starts ffmpeg at once, reading the caption pictures as
// a Matroska stream (picture_stream.hpp) from its standard input and laying
// them over the video at a box fixed now (the part of the frame the page
// found its captions in). Each `write_frame_images` for the stream's folder
// then goes into that stream instead of files, and `export_video_pixi` for
// the folder ends the stream, waits for ffmpeg and answers as always. Its
// progress events are held back until then: before, the page reports its
// own drawing. `cleanup_temp_dir` for the folder ends ffmpeg and throws the
// half-written video away.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/app_handle.hpp"
#include "core/result.hpp"
#include "export/frame_images.hpp"
#include "export/frame_overlay_export.hpp"

namespace kavri {

inline constexpr std::string_view kOutsideStreamBox = "lies outside the caption box of the export";

struct FrameStreamRequest {
    std::string frames_dir;   // from get_export_temp_dir
    std::string video_path;
    std::string output_path;
    double fps = 0;
    std::uint32_t width = 0;  // the frame's, the video's size
    std::uint32_t height = 0;
    CropBox box;              // where every caption picture of the export lies
};

// Starts the export's ffmpeg; fails with the reason (probe, refusal, a box
// outside the frame, a second stream for the folder) without starting it.
Result<Done> begin_frame_stream(AppHandle& app, const FrameStreamRequest& request, const ExportTools& tools);
Result<Done> begin_frame_stream(AppHandle& app, const FrameStreamRequest& request);

// For a folder with a stream: the pictures written into it, or why not (an
// invalid request, frames out of order across batches, a picture outside the
// box: kInvalidFrameImages + ...; ffmpeg's own failure once it has ended).
// Nullopt for any other folder.
std::optional<Result<Done>> stream_frame_images(const FrameImagesRequest& request);

// For a folder with a stream: ends it and answers as export_video_pixi does.
// Nullopt for any other folder.
std::optional<Result<std::string>> finish_frame_stream(const std::string& frames_dir);

// For a folder with a stream: ends ffmpeg and waits for it; its output is
// not kept. Does nothing for any other folder.
void abandon_frame_stream(const std::string& frames_dir);

}  // namespace kavri
