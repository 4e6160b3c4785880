/*
 * Turns a video into timed words through the transcription service. transcribe_groq runs
 * transcribe_video as work, which extracts the audio to a temporary file. Audio under
 * kChunkedFromBytes goes out in one request through groq_transcribe_file. Larger audio is planned
 * into overlapping chunks by chunk_plan, every chunk is cut with ffmpeg, each is sent in turn, and
 * merge_chunk_words stitches their words together. Every temporary file is held by a
 * TemporaryFile, so it goes when that object does, whichever return is taken.
 */
#include "speech/groq_transcription.hpp"

#include <sys/stat.h>

#include <cerrno>

#include "core/endpoints.hpp"
#include "core/http_client.hpp"
#include "core/json_writer.hpp"
#include "core/locations.hpp"
#include "core/process.hpp"
#include "core/shutdown.hpp"
#include "core/temporary_files.hpp"
#include "core/video_probe.hpp"
#include "speech/audio.hpp"
#include "speech/text.hpp"

namespace kavri {

namespace {

// Answers 0 for a missing key and for any value that is not a JSON number, such as null or text;
// the only caller passes objects alone.
double number_or_zero(const nlohmann::json& element, const char* key) {
    const auto found = element.find(key);
    return found != element.end() && found->is_number() ? found->get<double>() : 0.0;
}

// Cuts [start, start + length) of `audio` into a new chunk file. The seek
// stands before the input, so ffmpeg jumps there instead of decoding every
// chunk from the beginning: cutting a long file takes time in proportion
// to its length, not its square.
Result<TemporaryFile> cut_chunk(const std::string& audio, double start, double length) {
    auto chunk = create_temporary_file("kavri_chunk_", ".flac");
    if (!chunk) return fail("Failed to chunk audio: " + chunk.error());
    // "-y" lets ffmpeg overwrite the empty file just created. On either failure the returned error
    // drops `chunk` and the file with it.
    const auto run = run_process(ffmpeg_path(), {"-ss", plain_decimal_text(start), "-i", media_file_argument(audio),
                                                 "-t", plain_decimal_text(length), "-c:a", "flac", "-y",
                                                 media_file_argument(path_text(chunk->path()))});
    if (!run) return fail("Failed to chunk audio: " + run.error());
    if (!run->success()) return fail("Audio chunking failed: " + valid_utf8(run->err));
    return chunk;
}

Result<std::vector<Word>> transcribe_in_chunks(const std::string& audio, const GroqTranscriptionRequest& request) {
    const auto duration = probe_audio_duration(audio);
    if (!duration) return fail(duration.error());
    // Twenty megabytes of audio that read as no duration: not silence, a probe that failed.
    if (!(*duration > 0)) return fail("Failed to get audio duration");

    // Every chunk is cut before any is sent, so an ffmpeg failure costs no request. Each file is
    // paired with its start in the source audio, which merge_chunk_words needs to shift times
    // back.
    std::vector<std::pair<TemporaryFile, double>> chunks;
    for (const auto& [start, length] : chunk_plan(*duration)) {
        auto chunk = cut_chunk(audio, start, length);
        if (!chunk) return fail(chunk.error());  // the chunks made so far go with `chunks`
        chunks.emplace_back(std::move(*chunk), start);
    }
    std::vector<Word> collected;
    for (auto& [chunk, start] : chunks) {
        auto words = groq_transcribe_file(path_text(chunk.path()), request.api_key, request.language, request.model);
        if (!words) return fail(words.error());
        merge_chunk_words(collected, std::move(*words), start);
        // A chunk is removed as soon as its words are in. After a failed request, the unsent
        // chunks go when `chunks` is destroyed.
        chunk.remove();
    }
    return collected;
}

Result<std::vector<Word>> transcribe_video(const GroqTranscriptionRequest& request) {
    auto extracted = extract_audio_flac(request.video_path);
    if (!extracted) return fail(extracted.error());
    // From here, every return, the stat failure included, takes the extracted audio file with it.
    const TemporaryFile audio(*extracted);
    struct stat info {};
    if (::stat(extracted->c_str(), &info) != 0) return fail("Failed to get file info: " + os_error_text(errno));
    // Example: 20,971,519 bytes go in one request, while 20,971,520 bytes or more are chunked.
    if (static_cast<std::uint64_t>(info.st_size) < kChunkedFromBytes) {
        return groq_transcribe_file(*extracted, request.api_key, request.language, request.model);
    }
    return transcribe_in_chunks(*extracted, request);
}

}  // namespace

Word words_from_groq_json(const nlohmann::json& element) {
    Word word;
    word.confidence = kGroqWordConfidence;
    if (!element.is_object()) return word;
    const auto text = element.find("word");
    if (text != element.end() && text->is_string()) word.text = std::string(trim_white_space(text->get_ref<const std::string&>()));
    word.start = number_or_zero(element, "start");
    word.end = number_or_zero(element, "end");
    return word;
}

Result<std::vector<Word>> groq_transcribe_file(const std::string& path, const std::string& api_key,
                                               const std::string& language, const std::string& model) {
    auto bytes = read_whole_file(path);
    if (!bytes) return fail("Read error: " + bytes.error());
    std::vector<MultipartPart> parts;
    parts.push_back({"file", std::move(*bytes), "audio.flac", "audio/flac"});
    parts.push_back({"model", model, std::nullopt, std::nullopt});
    parts.push_back({"response_format", "verbose_json", std::nullopt, std::nullopt});
    parts.push_back({"timestamp_granularities[]", "word", std::nullopt, std::nullopt});
    // "auto" leaves the language field out entirely, so the service is given no language.
    if (language != "auto") parts.push_back({"language", language, std::nullopt, std::nullopt});

    const auto response = http_post_multipart(groq_base_url() + std::string(kTranscriptionPath),
                                              {{"Authorization", "Bearer " + api_key}}, parts);
    if (!response) return fail("Request failed: " + response.error());
    if (!response->success()) return fail("Groq error: " + response->text());
    const auto answer = response->json();
    if (!answer) return fail(answer.error());

    std::vector<Word> words;
    if (!answer->is_object()) return words;
    const auto list = answer->find("words");
    if (list == answer->end() || !list->is_array()) return words;
    words.reserve(list->size());
    for (const auto& element : *list) words.push_back(words_from_groq_json(element));
    return words;
}

// Example: for 600 s the plan is (0, 300), (290, 300), (580, 20). For 588 s it is (0, 300), (290,
// 298); the step to 580 leaves 8 s, under kShortestRemainder, and that last chunk already reaches
// the end. A stop always falls this way, because a remainder under 10 s after a 290 s step means
// the chunk just planned was shorter than 300 s. A zero, negative or non-number duration gives an
// empty plan.
std::vector<std::pair<double, double>> chunk_plan(double duration) {
    std::vector<std::pair<double, double>> plan;
    for (double start = 0; start < duration;) {
        plan.emplace_back(start, std::min(kChunkSeconds, duration - start));
        start += kChunkStepSeconds;
        if (duration - start < kShortestRemainder) break;
    }
    return plan;
}

// Times are shifted first so the threshold compares source-audio times. Example: if collected ends
// at 295.0 s, the threshold is 294.9, so a chunk starting at 290 keeps only words starting at
// 294.9 s or later.
void merge_chunk_words(std::vector<Word>& collected, std::vector<Word> chunk, double chunk_start) {
    for (auto& word : chunk) {
        word.start += chunk_start;
        word.end += chunk_start;
    }
    if (collected.empty()) {
        collected = std::move(chunk);
        return;
    }
    const double threshold = collected.back().end - kOverlapTolerance;
    for (auto& word : chunk) {
        if (word.start >= threshold) collected.push_back(std::move(word));
    }
}

Result<std::vector<Word>> transcribe_groq(const GroqTranscriptionRequest& request) {
    // As running work: the program's end stops its ffmpeg and its requests, and its files go.
    return run_as_work([&] { return transcribe_video(request); });
}

}  // namespace kavri
