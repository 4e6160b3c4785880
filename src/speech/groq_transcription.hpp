#pragma once

// Speech to timed words through the Groq transcription service: one file in
// one request, and the command that sends a whole video's audio, cut into
// overlapping chunks when it is large.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/records.hpp"
#include "core/result.hpp"

namespace kavri {

inline constexpr std::string_view kTranscriptionPath = "/openai/v1/audio/transcriptions";
inline constexpr double kGroqWordConfidence = 0.95;

// From this size on, the extracted audio is sent in chunks.
inline constexpr std::uint64_t kChunkedFromBytes = 20 * 1024 * 1024;
inline constexpr double kChunkSeconds = 300;
inline constexpr double kChunkStepSeconds = 290;  // neighbouring chunks overlap by 10 s
inline constexpr double kShortestRemainder = 10;
inline constexpr double kOverlapTolerance = 0.1;

// One element of the answer's "words" as a Word: the trimmed "word" text,
// "start" and "end" when they are numbers (else 0), confidence 0.95.
Word words_from_groq_json(const nlohmann::json& element);

// Sends the file at `path` to the service and answers its words, timed from
// the start of that file. Messages: "Read error: " + cause, "Request failed: "
// + the client's description (an API key that cannot stand in a header
// among them, refused before any connection), "Groq error: " + the answer's
// body, or the client's description alone for a success whose body is not
// JSON ("error decoding response body"). The key appears in no message.
Result<std::vector<Word>> groq_transcribe_file(const std::string& path, const std::string& api_key,
                                               const std::string& language, const std::string& model);

// Where the chunks of `duration` seconds of audio start and how long they
// are: at most 300 s, starting every 290 s, no chunk for a remainder under
// 10 s after a step.
std::vector<std::pair<double, double>> chunk_plan(double duration);

// Adds a chunk's words (timed from the chunk's start) to `collected`:
// shifted by `chunk_start`, and, after the first chunk with words, only
// those that start no earlier than 0.1 s before the end of the last word
// collected before this chunk: the overlap's words are not repeated.
void merge_chunk_words(std::vector<Word>& collected, std::vector<Word> chunk, double chunk_start);

struct GroqTranscriptionRequest {
    std::string video_path;
    std::string api_key;
    std::string language;
    std::string model;
};

// The command: the video's audio extracted, sent whole (under 20 MiB) or in
// chunks, the words answered in spoken order. Every temporary file is gone
// when it answers, whatever the outcome.
Result<std::vector<Word>> transcribe_groq(const GroqTranscriptionRequest& request);

}  // namespace kavri
