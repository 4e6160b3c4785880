/*
 * Builds and runs the ffmpeg export that lays the page's caption frames over the video, by one of
 * two roads. overlay_frames resolves the frame folder. If the folder holds caption pictures,
 * overlay_pictures cuts each one to a shared crop, writes an ffconcat list that shows each until
 * the next begins, and overlays that crop at its place. Otherwise the numbered PNGs must run
 * unbroken far enough, and they are read as an image sequence. Both roads end in run_overlay,
 * whose clean-up removes the folder after ffmpeg; every failure before it removes the folder too.
 */
#include "export/frame_overlay_export.hpp"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/json_writer.hpp"
#include "core/locations.hpp"
#include "core/process.hpp"
#include "core/shutdown.hpp"
#include "core/video_probe.hpp"
#include "export/encoder_detection.hpp"
#include "export/export_run.hpp"
#include "export/frame_batch.hpp"
#include "export/frame_folder.hpp"
#include "export/frame_images.hpp"

namespace kavri {

namespace fs = std::filesystem;

// ffmpeg's sequence pattern reads % as a format sign, so each % of the folder is doubled. The
// "file:" prefix keeps the name from being read as another protocol. Example: "/tmp/a%b" gives
// "file:/tmp/a%%b/%06d.png".
std::string frame_pattern(std::string_view folder) {
    std::string pattern = "file:";
    for (const char c : folder) {
        if (c == '%') pattern.push_back('%');
        pattern.push_back(c);
    }
    return pattern + "/%06d.png";
}

std::string frame_rate_text(double fps) { return plain_decimal_text(fps); }

std::uint64_t frames_needed(double duration, double fps) {
    // Example: 10.01 s at 30 fps gives ceil(300.3) = 301.
    const double frames = std::ceil(duration * fps);
    // A NaN fails every comparison, so it lands here as well.
    if (!(frames >= 1)) return 1;  // no duration, no rate, or not a number
    if (frames >= 1e18) return 1'000'000'000'000'000'000;
    return static_cast<std::uint64_t>(frames);
}

std::string missing_frame_message(std::uint64_t first_missing, std::uint64_t needed) {
    return std::string(kFrameOverlayFailed) + "frame " + frame_file_name(first_missing) +
           " is missing (the video needs " + std::to_string(needed) + " frames)";
}

namespace {

// Example: 1033367 µs gives "1.033367".
std::string microseconds_text(std::uint64_t us) {
    char text[48];
    std::snprintf(text, sizeof text, "%llu.%06llu", static_cast<unsigned long long>(us / 1'000'000),
                  static_cast<unsigned long long>(us % 1'000'000));
    return text;
}

std::uint64_t frame_start_us(std::uint64_t frame, double fps) {
    // Each frame's start is rounded to the microsecond, and durations are differences of starts,
    // so they add up without drift. Example at 30 fps: starts 0, 33333 and 66667 give durations of
    // 33333 and 33334.
    return static_cast<std::uint64_t>(std::llround(static_cast<double>(frame) / fps * 1e6));
}

// The caption pictures of a folder, in frame order, each with its header.
struct CaptionImage {
    std::uint64_t index = 0;
    std::string name;
    CaptionImageHeader header;
};

Result<std::vector<CaptionImage>> caption_images_in(const fs::path& folder) {
    std::vector<CaptionImage> images;
    std::error_code ec;
    // Errors end the loop through ec and are reported after it.
    for (fs::directory_iterator entry(folder, ec), end; !ec && entry != end; entry.increment(ec)) {
        const auto name = entry->path().filename().string();
        if (!is_caption_image_name(name)) continue;
        const std::uint64_t index = std::strtoull(name.c_str(), nullptr, 10);
        // This also drops "0000042.tga" and digit strings too long for 64 bits, whose strtoull
        // value prints differently, so each index has at most one file.
        if (caption_image_name(index) != name) continue;  // "7.tga" is not a picture of frame 7
        auto header = read_caption_image_header(entry->path());
        // One file that is not a caption picture fails the whole export.
        if (!header) return fail(std::string(kFrameOverlayFailed) + header.error());
        images.push_back({index, name, *header});
    }
    if (ec) return fail(std::string(kFrameOverlayFailed) + os_error_text(ec.value()));
    // Directory order is unspecified, so the pictures are sorted by frame.
    std::sort(images.begin(), images.end(), [](const auto& a, const auto& b) { return a.index < b.index; });
    return images;
}

}  // namespace

std::string caption_concat_list(const std::vector<CaptionPicture>& pictures, std::uint64_t needed, double fps) {
    const auto rate = frame_rate_text(fps);
    std::string list = "ffconcat version 1.0\n";
    const auto entry = [&](const std::string& name, std::uint64_t from, std::uint64_t to) {
        // Each file is read alone at the export's rate, its name taken as it
        // is (no "%d" pattern), and shown until the next one begins.
        list += "file '" + name + "'\noption framerate " + rate + "\noption pattern_type none\nduration " +
                microseconds_text(frame_start_us(to, fps) - frame_start_us(from, fps)) + "\n";
    };
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        const auto from = pictures[i].index;
        // The last picture lasts until the frame count needed, but at least one frame from its
        // start.
        const auto to = i + 1 < pictures.size() ? pictures[i + 1].index : std::max(needed, from + 1);
        // Example at 30 fps, with pictures at 0 and 250 and 301 frames needed: durations of
        // 8.333333, then 1.666667 for 250 to 300, then 0.033333 for 300 to 301.
        if (i + 1 == pictures.size() && to - from > 1) {
            // The last picture once more on the last frame: ffmpeg ends the
            // pictures one frame after the last one begins, and the overlay
            // ends with them.
            entry(pictures[i].name, from, to - 1);
            entry(pictures[i].name, to - 1, to);
        } else {
            entry(pictures[i].name, from, to);
        }
    }
    return list;
}

CropBox caption_crop(const std::vector<FrameImage>& boxes, std::uint32_t width, std::uint32_t height) {
    // left and top start at the frame's size and right and bottom at 0, so only non-empty boxes
    // move them.
    std::uint64_t left = width, top = height, right = 0, bottom = 0;
    for (const auto& box : boxes) {
        if (box.width == 0 || box.height == 0) continue;
        left = std::min<std::uint64_t>(left, box.x);
        top = std::min<std::uint64_t>(top, box.y);
        right = std::max<std::uint64_t>(right, std::uint64_t{box.x} + box.width);
        bottom = std::max<std::uint64_t>(bottom, std::uint64_t{box.y} + box.height);
    }
    // With nothing visible, a 2x2 crop at the origin (smaller only for a smaller frame) still
    // gives ffmpeg a valid input.
    if (right <= left || bottom <= top) return {0, 0, std::min(width, 2u), std::min(height, 2u)};
    // A margin of transparency, and even corners, so that the colour
    // subsampling meets the same neighbours as on the whole frame.
    left = left > kCropMargin ? (left - kCropMargin) & ~std::uint64_t{1} : 0;
    top = top > kCropMargin ? (top - kCropMargin) & ~std::uint64_t{1} : 0;
    // Adding the margin and 1, then clearing the low bit, rounds up to even; the clamp to the
    // frame may leave an odd edge there.
    right = std::min<std::uint64_t>(width, (right + kCropMargin + 1) & ~std::uint64_t{1});
    bottom = std::min<std::uint64_t>(height, (bottom + kCropMargin + 1) & ~std::uint64_t{1});
    return {static_cast<std::uint32_t>(left), static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(right - left),
            static_cast<std::uint32_t>(bottom - top)};
}

std::string caption_overlay_filter(const CropBox& crop) {
    // The overlay is placed at the crop's corner and blends in yuv420; shortest=1 ends the output
    // with the pictures.
    return "[0:v][1:v]overlay=" + std::to_string(crop.x) + ":" + std::to_string(crop.y) + ":format=yuv420:shortest=1," +
           std::string(kEvenSizeCrop);
}

namespace {

// The ffmpeg run of either road, given its inputs and filter; the folder goes when ffmpeg has ended.
Result<std::string> run_overlay(AppHandle& app, const FrameOverlayRequest& request, const ExportTools& tools,
                                const MediaProbe& probe, const fs::path& folder, std::vector<std::string> inputs) {
    ExportJob job;
    job.inputs = std::move(inputs);
    job.output_path = request.output_path;
    job.source_audio_codec = probe.audio_codec;
    job.duration = probe.video.duration;
    // The path is captured by value, so the clean-up does not depend on `folder` still existing
    // when ffmpeg ends.
    job.clean_up = [path = folder.native()] { remove_frame_folder(path); };
    job.failure_prefix = kFrameOverlayFailed;
    // An encoder given in the tools is used; otherwise one is detected with this ffmpeg.
    const auto encoder = tools.encoder ? *tools.encoder : detect_gpu_encoder(tools.ffmpeg).encoder;
    return run_ffmpeg_export(app, tools.ffmpeg, encoder, job);
}

// The pictures the page sent (frame_images.hpp), each over its frames.
Result<std::string> overlay_pictures(AppHandle& app, const FrameOverlayRequest& request, const ExportTools& tools,
                                     const MediaProbe& probe, const fs::path& folder,
                                     const std::vector<CaptionImage>& images) {
    // The folder is of no further use once this road fails, so it is removed before the error is
    // returned.
    const auto refuse = [&](std::string message) -> Result<std::string> {
        remove_frame_folder(folder.native());
        return fail(std::string(kFrameOverlayFailed) + std::move(message));
    };
    // The caller passes a non-empty list. Frame 0 must have a picture, or the first frames would
    // have no overlay.
    if (images.front().index != 0) return refuse("frame 000000 has no caption picture");
    std::vector<FrameImage> boxes;
    for (const auto& image : images) {
        // The crop is measured against the first picture's frame size, so every picture must share
        // it.
        if (image.header.width != images.front().header.width || image.header.height != images.front().header.height) {
            return refuse(image.name + " differs in size from " + images.front().name);
        }
        boxes.push_back(image.header.box);
    }
    const auto crop = caption_crop(boxes, images.front().header.width, images.front().header.height);

    // Each picture cut to the part laid over the video: ffmpeg then decodes
    // and converts that part alone, however many pictures there are.
    FrameFolders folders;
    // Opened again through FrameFolders, which keeps its checks of a frame folder and gives
    // write_frame a descriptor.
    const auto fd = folders.folder(folder.native());
    if (!fd) return refuse(fd.error());
    std::vector<CaptionPicture> pictures;
    // The "overlay-" names are not caption image names, so they never mix with the pictures. They
    // are built before the steps, so their c_str pointers stay valid.
    for (const auto& image : images) pictures.push_back({image.index, "overlay-" + image.name});
    const auto cut = run_frame_steps(images.size(), [&](std::size_t i) -> Result<Done> {
        if (program_closing()) return fail(std::string(kProgramClosing));
        const auto picture = read_whole_file((folder / images[i].name).native());
        if (!picture) return fail(images[i].name + ": " + picture.error());
        const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(picture->data()), picture->size());
        const auto overlay = overlay_image_file(bytes, images[i].header, crop);
        if (!overlay) return fail(images[i].name + ": " + overlay.error());
        return write_frame({*fd, pictures[i].name.c_str()}, *overlay);
    });
    if (!cut) return refuse(cut.error());

    // The frame count needed bounds the last picture's duration in the list.
    const auto needed = frames_needed(probe.video.duration, request.fps);
    const auto list = folder / "frames.ffconcat";
    const auto text = caption_concat_list(pictures, needed, request.fps);
    // The list is written through the same folder descriptor and write_frame as the pictures.
    if (auto written = write_frame({*fd, "frames.ffconcat"}, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
        !written) {
        return refuse(written.error());
    }
    // The overlay blends a band of each frame: split into slices across
    // threads it costs more than it saves, and the encoder has the cores.
    return run_overlay(app, request, tools, probe, folder,
                       {"-filter_complex_threads", "1", "-i", media_file_argument(request.video_path), "-f", "concat",
                        "-safe", "0", "-i",
                        media_file_argument(list.native()), "-filter_complex", caption_overlay_filter(crop)});
}

Result<std::string> overlay_frames(AppHandle& app, const FrameOverlayRequest& request, const ExportTools& tools) {
    const auto probe = probe_media(request.video_path);
    if (!probe) return fail(probe.error());
    // Refused before the folder is resolved, so in that case the frames are left in place.
    if (is_same_file(request.video_path, request.output_path)) return fail(std::string(kOutputIsSource));
    const auto folder = resolve_frame_folder(request.frames_dir);
    if (!folder) return fail(std::string(kNotAFrameFolder) + request.frames_dir);

    const auto images = caption_images_in(*folder);
    if (!images) {
        // A bad or unreadable picture ends the export, and its frames go with it.
        remove_frame_folder(folder->native());
        return fail(images.error());
    }
    if (!images->empty()) return overlay_pictures(app, request, tools, *probe, *folder, *images);

    // A gap or a short sequence would make ffmpeg stop there and answer
    // success with a video that ends early. One frame short is rounding.
    const auto needed = frames_needed(probe->video.duration, request.fps);
    const auto frames = frame_run_length(*folder);
    // One frame short passes, but zero frames never do. Example: with 301 frames needed, 300 are
    // accepted, while 299 are refused with a message naming 000299.png.
    if (!frames || *frames + 1 < needed || *frames == 0) {
        remove_frame_folder(folder->native());
        if (!frames) return fail(std::string(kFrameOverlayFailed) + frames.error());
        return fail(missing_frame_message(*frames, needed));
    }

    // -framerate stands before the second -i, so it sets the rate of the PNG sequence input.
    return run_overlay(app, request, tools, *probe, *folder,
                       {"-i", media_file_argument(request.video_path), "-framerate", frame_rate_text(request.fps), "-i",
                        frame_pattern(folder->native()), "-filter_complex",
                        std::string(kOverlayFilter) + "," + std::string(kEvenSizeCrop)});
}

}  // namespace

Result<std::string> export_video_pixi(AppHandle& app, const FrameOverlayRequest& request, const ExportTools& tools) {
    // Run as work, so that the program's end can wait for the export.
    return run_as_work([&] { return overlay_frames(app, request, tools); });
}

Result<std::string> export_video_pixi(AppHandle& app, const FrameOverlayRequest& request) {
    // No encoder is given, so run_overlay detects one.
    return export_video_pixi(app, request, ExportTools{ffmpeg_path(), std::nullopt});
}

}  // namespace kavri
