#pragma once

// A dubbed copy of a video: every sentence spoken by one online voice, each
// clip fitted to its sentence's time, laid over silence into one new track,
// and muxed with the untouched video stream.

#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "speech/sentences.hpp"

namespace kavri {

inline constexpr std::string_view kDubbingProgressEvent = "dubbing-progress";

struct DubbingRequest {
    std::string video_path;
    std::string output_path;
    std::vector<Word> words;
    std::string voice_name;
};

// Records with a space in any text are sentences already (blank ones
// dropped, texts kept untrimmed); otherwise they are words to group.
std::vector<TimedSentence> dubbing_sentences(const std::vector<Word>& words);

// "atempo=1.2500"; factors outside 0.5 to 100 in several stages.
std::string atempo_filter_chain(double factor);

// The filter that lays the clips (inputs 1..n, starting at `starts` seconds)
// over the silent track (input 0), each at its own level.
std::string dubbing_mix_filter(const std::vector<double>& starts);

// {"current":C,"percent":P,"stage":"S","total":T}
std::string dubbing_progress_json(std::string_view stage, std::size_t current, std::size_t total, double percent);

// The command: answers the output path as given, or the message of the step
// that failed. No temporary file stays behind, whatever the outcome.
Result<std::string> generate_dubbed_video(AppHandle& app, const DubbingRequest& request);

}  // namespace kavri
