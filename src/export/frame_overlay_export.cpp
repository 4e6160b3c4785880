#include "export/frame_overlay_export.hpp"

#include <charconv>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "core/json_writer.hpp"
#include "core/locations.hpp"
#include "core/shutdown.hpp"
#include "core/video_probe.hpp"
#include "export/encoder_detection.hpp"
#include "export/export_run.hpp"
#include "export/frame_folder.hpp"

namespace kavri {

namespace fs = std::filesystem;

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
    const double frames = std::ceil(duration * fps);
    if (!(frames >= 1)) return 1;  // no duration, no rate, or not a number
    if (frames >= 1e18) return 1'000'000'000'000'000'000;
    return static_cast<std::uint64_t>(frames);
}

std::string missing_frame_message(std::uint64_t first_missing, std::uint64_t needed) {
    return std::string(kFrameOverlayFailed) + "frame " + frame_file_name(first_missing) +
           " is missing (the video needs " + std::to_string(needed) + " frames)";
}

namespace {

Result<std::string> overlay_frames(AppHandle& app, const FrameOverlayRequest& request, const ExportTools& tools) {
    const auto probe = probe_media(request.video_path);
    if (!probe) return fail(probe.error());
    if (is_same_file(request.video_path, request.output_path)) return fail(std::string(kOutputIsSource));
    const auto folder = resolve_frame_folder(request.frames_dir);
    if (!folder) return fail(std::string(kNotAFrameFolder) + request.frames_dir);

    // A gap or a short sequence would make ffmpeg stop there and answer
    // success with a video that ends early. One frame short is rounding.
    const auto needed = frames_needed(probe->video.duration, request.fps);
    const auto frames = frame_run_length(*folder);
    if (!frames || *frames + 1 < needed || *frames == 0) {
        remove_frame_folder(folder->native());
        if (!frames) return fail(std::string(kFrameOverlayFailed) + frames.error());
        return fail(missing_frame_message(*frames, needed));
    }

    ExportJob job;
    job.inputs = {"-i",         media_file_argument(request.video_path),
                  "-framerate", frame_rate_text(request.fps),
                  "-i",         frame_pattern(folder->native()),
                  "-filter_complex", std::string(kOverlayFilter) + "," + std::string(kEvenSizeCrop)};
    job.output_path = request.output_path;
    job.source_audio_codec = probe->audio_codec;
    job.duration = probe->video.duration;
    job.clean_up = [path = folder->native()] { remove_frame_folder(path); };
    job.failure_prefix = kFrameOverlayFailed;

    const auto encoder = tools.encoder ? *tools.encoder : detect_gpu_encoder(tools.ffmpeg).encoder;
    return run_ffmpeg_export(app, tools.ffmpeg, encoder, job);
}

}  // namespace

Result<std::string> export_video_pixi(AppHandle& app, const FrameOverlayRequest& request, const ExportTools& tools) {
    return run_as_work([&] { return overlay_frames(app, request, tools); });
}

Result<std::string> export_video_pixi(AppHandle& app, const FrameOverlayRequest& request) {
    return export_video_pixi(app, request, ExportTools{ffmpeg_path(), std::nullopt});
}

}  // namespace kavri
