#pragma once

// What the transcription roads need of ffmpeg and ffprobe: a video's first
// audio stream as mono 16 kHz FLAC, and a media file's duration.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kavri {

inline constexpr std::string_view kAudioFilePrefix = "kavri_audio_";

// Extracts the first audio stream of `video_path` into a new private
// temporary file "kavri_audio_" + UUID + ".flac" (one channel, 16,000 Hz)
// and answers its path; the file is the caller's to remove. Fails with
// "Failed to extract audio: " + cause when ffmpeg cannot be started, or
// "Audio extraction failed: " + ffmpeg's error output (a video without audio
// among them); nothing is left behind then.
Result<std::string> extract_audio_flac(const std::string& video_path);

// The duration in seconds that ffprobe gives for the container, 0 when it
// gives none that reads as a number. Fails with "FFprobe error: " + cause,
// "Failed to get audio duration" (ffprobe failed), or "JSON parse error: ".
Result<double> probe_audio_duration(const std::string& path);

}  // namespace kavri
