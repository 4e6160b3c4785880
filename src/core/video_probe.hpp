#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/records.hpp"
#include "core/result.hpp"

namespace kavri {

// What an export needs to know of its source: the video, and ffprobe's name
// of the first audio stream's codec ("aac", "wmav2"; empty when there is none).
struct MediaProbe {
    VideoInfo video;
    std::string audio_codec;
};

inline constexpr std::string_view kNotARegularFile = "Refused: not a regular file: ";

// Whether `path` may be handed to ffprobe or ffmpeg as media to read: an
// entry there must be a regular file, also through links. Opening a FIFO
// would wait forever and a device may act on being read. A missing entry
// passes: the tool reports it as for any unreadable file.
Result<Done> check_media_file(const std::string& path);

// Describes the media at `path` with one run of ffprobe. Messages:
// kNotARegularFile + path, "FFprobe error: CAUSE. Install FFmpeg.",
// "FFprobe failed", "JSON parse error: CAUSE", "No streams", "No video".
Result<MediaProbe> probe_media(const std::string& path);
Result<VideoInfo> probe_video_info(const std::string& path);

// Builds the records from ffprobe's JSON output (the part of the probe after
// the run), with the defaults for missing or ill-typed facts.
Result<MediaProbe> media_from_probe(std::string_view probe_json, const std::string& path);

// The whole text as one decimal number: optional sign, digits with an
// optional fraction, optional exponent; nothing around it ("12.5", "-3e2";
// not " 1", "inf", "0x1").
std::optional<double> parse_decimal(std::string_view text);

// "30000/1001" -> 29.97002997002997; a text that is not a rate gives 30.
double parse_frame_rate(std::string_view text);

// The last component of a path: "clip.final.mp4" of "/v/clip.final.mp4", and
// the empty text for "/" or a path ending in "..".
std::string file_name_of(std::string_view path);

// How a local file is named to ffmpeg and ffprobe: absolute, and as a "file:"
// URL, so that no path is read as an option ("-i") or a protocol ("http:").
std::string media_file_argument(const std::string& path);

}  // namespace kavri
