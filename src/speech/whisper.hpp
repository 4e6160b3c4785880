#pragma once

// Local transcription: whisper-cli run once over a video's audio with a
// speech model, each recognised segment's words spread over its time span.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace kavri {

inline constexpr std::string_view kWhisperProgram = "whisper-cli";
inline constexpr std::string_view kWhisperNotFound =
    "Whisper binaries not found. Install whisper-cli in app binaries folder.";
inline constexpr double kWhisperWordConfidence = 0.9;

// The folders whisper-cli is looked for in, in order: "binaries" beside the
// executable, the executable's folder, the source tree's "binaries" (fixed
// at build time), "binaries" in the resource folder (else the relative
// "binaries").
std::vector<std::filesystem::path> whisper_folders(const AppHandle& app);

// The whisper-cli arguments: model, audio, full JSON output to PREFIX.json,
// "-l LANGUAGE" unless the language is "auto", "-tr" to translate.
std::vector<std::string> whisper_arguments(const std::string& model, const std::string& audio,
                                           const std::string& prefix, const std::string& language, bool translate);

// The words of whisper-cli's JSON output (a byte-order mark allowed, bytes
// that are not UTF-8 replaced): each segment's text split at white space and
// spread evenly over its span; segments that are empty, begin with "[" or
// have no length give none. Fails with "JSON parse error: " + cause.
Result<std::vector<Word>> words_from_whisper_json(std::string_view text);

struct WhisperRequest {
    std::string video_path;
    std::string model;
    std::string language;
    bool translate = false;
};

// The command. Messages: the extraction's, kWhisperNotFound, "Whisper binary
// not found at: " + path, the model lookup's, "Whisper error: " + cause,
// "Whisper failed: " + its error output, "Failed to read JSON output: " +
// cause, "JSON parse error: " + cause, "Invalid model name: " + name. No
// temporary file is left, whatever the outcome.
Result<std::vector<Word>> transcribe_whisper(const AppHandle& app, const WhisperRequest& request);

}  // namespace kavri
