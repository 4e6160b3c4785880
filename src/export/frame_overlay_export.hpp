#pragma once

// The captioned video from the page's rendered frames: the numbered PNGs of a
// frame folder laid over the source video by ffmpeg, the folder removed once
// ffmpeg has ended.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "core/output_file.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "export/frame_images.hpp"

namespace kavri {

inline constexpr std::string_view kFrameOverlayFailed = "PixiJS export failed: ";
inline constexpr std::string_view kNotAFrameFolder = "Refused: not a frame folder of this program: ";

// The overlay keeps the source's 4:2:0 layout ("auto" would pick 4:4:4 for the
// RGBA frames, giving H.264 that browsers and phones cannot play), ends with
// the shorter of video and frames; the run cuts it to an even size
// (kEvenSizeCrop).
inline constexpr std::string_view kOverlayFilter = "[0:v][1:v]overlay=format=yuv420:shortest=1";

struct FrameOverlayRequest {
    std::string video_path;
    std::string output_path;
    std::string frames_dir;
    double fps = 0;
};

// The program and encoder to use; by default the ffmpeg this program ships or
// finds and the encoder detection's choice.
struct ExportTools {
    std::string ffmpeg;
    std::optional<std::string> encoder;
};

// Answers the output path as given, or the message: the probe's, a refusal
// (kOutputIsSource, kNotAFrameFolder + folder), a frame missing from the
// sequence (see missing_frame_message), or the run's. The frame folder is
// removed after ffmpeg has run, and when frames are missing.
//
// The folder holds either the numbered PNG of every frame (the frame
// batches), or the page's caption pictures (frame_images.hpp), one for each
// change: then each picture is shown from its frame until the next one's, the
// last until the end, and only the part of the frame that any picture covers
// is laid over the video. A folder with pictures must have one for frame 0.
Result<std::string> export_video_pixi(AppHandle& app, const FrameOverlayRequest& request);
Result<std::string> export_video_pixi(AppHandle& app, const FrameOverlayRequest& request, const ExportTools& tools);

// "file:/tmp/kavri_pixi_.../%06d.png", a "%" of the folder doubled so the
// image reader does not take it for a number.
std::string frame_pattern(std::string_view folder);

// 30 -> "30", 25.5 -> "25.5", 30000/1001 -> "29.97002997002997": shortest
// round-trip, never with an exponent.
std::string frame_rate_text(double fps);

// How many frames a video of `duration` seconds at `fps` needs: the page
// renders ceil(duration x fps); at least one.
std::uint64_t frames_needed(double duration, double fps);

// "PixiJS export failed: frame 000010.png is missing (the video needs 90 frames)"
std::string missing_frame_message(std::uint64_t first_missing, std::uint64_t needed);

// The caption pictures as ffmpeg's concat demuxer reads them: each file from
// the start of its first frame to the start of the next picture's, the last
// to the end of frame `needed` - 1. Durations are whole microseconds between
// rounded frame starts, so each picture begins on its own frame.
struct CaptionPicture {
    std::uint64_t index = 0;
    std::string name;  // in the list's folder
};
std::string caption_concat_list(const std::vector<CaptionPicture>& pictures, std::uint64_t needed, double fps);

// The part of the frame that the pictures' boxes cover, with a margin of
// kCropMargin, at even coordinates; a 2 x 2 corner when no box holds anything.
inline constexpr std::uint32_t kCropMargin = 16;
CropBox caption_crop(const std::vector<FrameImage>& boxes, std::uint32_t width, std::uint32_t height);

// The pictures (input 1), each a TGA of the part `crop` of the frame (see
// overlay_image_file), laid over the video (input 0) at the part's place; the
// result cut to an even size (kEvenSizeCrop).
std::string caption_overlay_filter(const CropBox& crop);


}  // namespace kavri
