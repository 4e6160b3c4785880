/*
 * Two helpers built on the ffmpeg tools for speech work. extract_audio_flac writes the first audio
 * stream of a media file into a new temporary FLAC file, 16 kHz mono, and answers its path.
 * probe_audio_duration reads a file's duration in seconds from the format section of ffprobe's
 * JSON output.
 */
#include "speech/audio.hpp"

#include <nlohmann/json.hpp>

#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/locations.hpp"
#include "core/process.hpp"
#include "core/temporary_files.hpp"
#include "core/video_probe.hpp"

namespace kavri {

Result<std::string> extract_audio_flac(const std::string& video_path) {
    if (auto checked = check_media_file(video_path); !checked) return fail(checked.error());
    auto audio = create_temporary_file(kAudioFilePrefix, ".flac");
    if (!audio) return fail("Failed to extract audio: " + audio.error());
    const std::string path = path_text(audio->path());
    // "-map 0:a:0" takes the first audio stream, so a file without audio makes ffmpeg fail. "-y"
    // lets it write over the temporary file just created.
    const auto run = run_process(ffmpeg_path(), {"-i", media_file_argument(video_path), "-vn", "-ar", "16000", "-ac",
                                                 "1", "-map", "0:a:0", "-c:a", "flac", "-y", media_file_argument(path)});
    if (!run) return fail("Failed to extract audio: " + run.error());
    if (!run->success()) return fail("Audio extraction failed: " + valid_utf8(run->err));
    // Reached only after ffmpeg has succeeded.
    audio->release();
    return path;
}

Result<double> probe_audio_duration(const std::string& path) {
    const auto run =
        run_process(ffprobe_path(), {"-v", "quiet", "-print_format", "json", "-show_format", media_file_argument(path)});
    if (!run) return fail("FFprobe error: " + run.error());
    if (!run->success()) return fail("Failed to get audio duration");
    const auto root = parse_json(run->out);
    if (!root) return fail("JSON parse error: " + root.error());
    // Output that parses but lacks a format duration string answers 0.0 rather than an error.
    // ffprobe gives the duration as text, for example "12.345000", which becomes 12.345.
    if (!root->is_object()) return 0.0;
    const auto format = root->find("format");
    if (format == root->end() || !format->is_object()) return 0.0;
    const auto duration = format->find("duration");
    if (duration == format->end() || !duration->is_string()) return 0.0;
    return parse_decimal(duration->get_ref<const std::string&>()).value_or(0.0);
}

}  // namespace kavri
