#include "dubbing/dubbing.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <optional>

#include "core/json_writer.hpp"
#include "core/locations.hpp"
#include "core/output_file.hpp"
#include "core/process.hpp"
#include "core/random.hpp"
#include "core/shutdown.hpp"
#include "core/temporary_files.hpp"
#include "core/video_probe.hpp"
#include "dubbing/speech_service.hpp"
#include "speech/audio.hpp"
#include "speech/text.hpp"

namespace kavri {

namespace fs = std::filesystem;

namespace {

constexpr double kShortestSentence = 0.05;
constexpr double kFastest = 1.3;

// Fixed decimals with a point whatever the locale: these go on ffmpeg's command line.
std::string fixed(double value, int decimals) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals).ptr;
    return std::string(text, end);
}

struct Item {
    TemporaryFile clip;
    double start = 0;
    double duration = 0;
};

struct Fitted {
    TemporaryFile file;
    double start = 0;
};

class Run {
public:
    Run(AppHandle& app, const DubbingRequest& request) : app_(app), request_(request) {}

    Result<std::string> go() {
        if (is_same_file(request_.video_path, request_.output_path)) return fail(std::string(kOutputIsSource));
        const auto sentences = dubbing_sentences(request_.words);
        if (sentences.empty()) return fail("No sentences to dub");
        const auto uuid = random_uuid_v4();
        if (!uuid) return fail("Failed to write TTS audio: " + uuid.error());
        const auto temp = temporary_folder();
        if (!temp) return fail("Failed to write TTS audio: " + temp.error());
        uuid_ = *uuid;
        temp_ = *temp;
        ffmpeg_ = ffmpeg_path();

        const std::size_t n = sentences.size();
        for (std::size_t i = 0; i < n; ++i) {
            progress("tts", i + 1, n, static_cast<double>(i) / static_cast<double>(n) * 40);
            const auto& sentence = sentences[i];
            if (sentence.end - sentence.start < kShortestSentence || trim_white_space(sentence.text).empty()) continue;
            if (auto spoken = speak(sentence, i); !spoken) return fail(spoken.error());
        }
        if (items_.empty()) return fail("No audio generated from TTS");

        const std::size_t m = items_.size();
        for (std::size_t j = 0; j < m; ++j) {
            progress("adjusting", j + 1, m, 40 + static_cast<double>(j) / static_cast<double>(m) * 30);
            if (auto fitted = fit(j); !fitted) return fail(fitted.error());
        }
        progress("merging", 0, 1, 70);
        auto merged = merge();
        if (!merged) return fail(merged.error());
        progress("muxing", 1, 1, 90);
        if (auto muxed = mux(merged->path()); !muxed) return fail(muxed.error());
        silent_.remove();
        merged->remove();
        items_.clear();
        fitted_.clear();
        progress("done", 1, 1, 100);
        return request_.output_path;
    }

private:
    fs::path temp_path(const std::string& kind, std::optional<std::size_t> index = std::nullopt) const {
        std::string name = "kavri_dub_" + kind + uuid_;
        if (index) name += "_" + std::to_string(*index);
        return temp_ / (name + ".mp3");
    }

    void progress(std::string_view stage, std::size_t current, std::size_t total, double percent) {
        app_.emit(kDubbingProgressEvent, dubbing_progress_json(stage, current, total, percent));
    }

    Result<Done> speak(const TimedSentence& sentence, std::size_t index) {
        const auto audio = run_speech_job([&] { return tts_synthesize(request_.voice_name, sentence.text); });
        if (!audio) return fail(audio.error());
        TemporaryFile clip(temp_path("", index));
        const int fd = ::open(clip.path().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) return fail("Failed to write TTS audio: " + os_error_text(errno));
        auto written = write_all(fd, *audio);
        // A failed close can be the first report of a failed write.
        if (::close(fd) != 0 && errno != EINTR && written) written = fail(os_error_text(errno));
        if (!written) return fail("Failed to write TTS audio: " + written.error());
        items_.push_back({std::move(clip), sentence.start, sentence.end - sentence.start});
        return Done{};
    }

    Result<Done> fit(std::size_t j) {
        const Item& item = items_[j];
        const auto clip = path_text(item.clip.path());
        const auto length = probe_audio_duration(clip);
        if (!length) return fail(length.error());
        if (!(*length > 0)) return Done{};
        const double slot = j + 1 < items_.size() ? std::max(item.duration, items_[j + 1].start - item.start)
                                                   : 2 * item.duration;
        TemporaryFile fitted(temp_path("adj_", j));
        const double ratio = *length / slot;
        if (ratio <= 1.0) {
            std::error_code ec;
            fs::copy_file(item.clip.path(), fitted.path(), fs::copy_options::overwrite_existing, ec);
            if (ec) return fail("Failed to copy audio: " + os_error_text(ec.value()));
        } else {
            const auto run = run_process(ffmpeg_, {"-i", media_file_argument(clip), "-filter:a",
                                                   atempo_filter_chain(std::min(ratio, kFastest)), "-t", fixed(slot, 3),
                                                   "-y", media_file_argument(path_text(fitted.path()))});
            if (!run) return fail("FFmpeg atempo error: " + run.error());
            if (!run->success()) return fail("Audio tempo adjustment failed: " + valid_utf8(run->err));
        }
        fitted_.push_back({std::move(fitted), item.start});
        return Done{};
    }

    Result<TemporaryFile> merge() {
        const auto video = probe_video_info(request_.video_path);
        if (!video) return fail(video.error());
        silent_ = TemporaryFile(temp_path("silent_"));
        const auto silent = run_process(
            ffmpeg_, {"-f", "lavfi", "-i",
                      "anullsrc=channel_layout=mono:sample_rate=24000:duration=" + plain_decimal_text(video->duration),
                      "-c:a", "libmp3lame", "-b:a", "96k", "-y", media_file_argument(path_text(silent_.path()))});
        if (!silent) return fail("Silent audio generation failed: " + silent.error());
        if (!silent->success()) return fail("Silent audio failed: " + valid_utf8(silent->err));

        TemporaryFile merged(temp_path("merged_"));
        std::vector<std::string> args = {"-i", media_file_argument(path_text(silent_.path()))};
        std::vector<double> starts;
        for (const auto& clip : fitted_) {
            args.insert(args.end(), {"-i", media_file_argument(path_text(clip.file.path()))});
            starts.push_back(clip.start);
        }
        args.insert(args.end(), {"-filter_complex", dubbing_mix_filter(starts), "-c:a", "libmp3lame", "-b:a", "128k",
                                 "-y", media_file_argument(path_text(merged.path()))});
        const auto run = run_process(ffmpeg_, args);
        if (!run) return fail("Audio merge failed: " + run.error());
        if (!run->success()) return fail("Audio merge failed: " + valid_utf8(run->err));
        return merged;
    }

    // Written beside the output and renamed over it only when ffmpeg succeeded.
    Result<Done> mux(const fs::path& merged) {
        auto output = OutputFile::create(request_.output_path);
        if (!output) return fail("Video mux failed: " + output.error());
        const auto run = run_process(
            ffmpeg_, {"-i", media_file_argument(request_.video_path), "-i", media_file_argument(path_text(merged)),
                      "-map", "0:v:0", "-map", "1:a:0", "-c:v", "copy", "-c:a", "aac", "-b:a", "128k", "-shortest", "-y",
                      media_file_argument(path_text(output->temporary()))});
        if (!run) return fail("Video mux failed: " + run.error());
        if (!run->success()) return fail("Video mux failed: " + valid_utf8(run->err));
        if (auto committed = output->commit(); !committed) return fail("Video mux failed: " + committed.error());
        return Done{};
    }

    AppHandle& app_;
    const DubbingRequest& request_;
    std::string uuid_;
    fs::path temp_;
    std::string ffmpeg_;
    std::vector<Item> items_;
    std::vector<Fitted> fitted_;
    TemporaryFile silent_;
};

}  // namespace

std::vector<TimedSentence> dubbing_sentences(const std::vector<Word>& words) {
    bool sentences = false;
    for (const auto& word : words) sentences = sentences || word.text.find(' ') != std::string::npos;
    if (!sentences) return group_words_into_sentences(words);
    std::vector<TimedSentence> result;
    for (const auto& word : words) {
        if (!trim_white_space(word.text).empty()) result.push_back({word.text, word.start, word.end});
    }
    return result;
}

std::string atempo_filter_chain(double factor) {
    std::string chain;
    while (factor < 0.5) {
        chain += "atempo=0.5,";
        factor *= 2;
    }
    while (factor > 100) {
        chain += "atempo=100.0,";
        factor /= 100;
    }
    return chain + "atempo=" + fixed(factor, 4);
}

std::string dubbing_mix_filter(const std::vector<double>& starts) {
    std::string filter;
    std::string labels;
    for (std::size_t k = 1; k <= starts.size(); ++k) {
        const double ms = std::round(starts[k - 1] * 1000);
        const auto delay = std::to_string(ms > 0 ? static_cast<unsigned long long>(ms) : 0ULL);
        const auto label = "[d" + std::to_string(k) + "]";
        filter += "[" + std::to_string(k) + ":a]adelay=" + delay + "|" + delay + label + ";";
        labels += label;
    }
    if (filter.empty()) filter = ";";
    // normalize=0: amix would otherwise scale every input down by the count
    // of those still playing, so each later sentence would come out louder.
    return filter + "[0:a]" + labels + "amix=inputs=" + std::to_string(starts.size() + 1) +
           ":duration=first:dropout_transition=0:normalize=0";
}

std::string dubbing_progress_json(std::string_view stage, std::size_t current, std::size_t total, double percent) {
    JsonWriter out;
    out.begin_object();
    out.key("current").unsigned_number(current);
    out.key("percent").number(percent);
    out.key("stage").string(stage);
    out.key("total").unsigned_number(total);
    out.end_object();
    return std::move(out).take();
}

Result<std::string> generate_dubbed_video(AppHandle& app, const DubbingRequest& request) {
    return run_as_work([&] { return Run(app, request).go(); });
}

}  // namespace kavri
