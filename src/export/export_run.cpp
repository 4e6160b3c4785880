#include "export/export_run.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "core/json_writer.hpp"
#include "core/output_file.hpp"
#include "core/process.hpp"
#include "core/video_probe.hpp"

namespace kavri {

namespace {

// The progress report's keys with the output time in microseconds. ffmpeg
// writes both with the same value ("ms" is a historic misnomer kept by ffmpeg).
constexpr std::array<std::string_view, 2> kOutTimeKeys = {"out_time_us=", "out_time_ms="};

std::optional<std::int64_t> parse_signed(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    // Accumulated as a negative number, whose range is one larger.
    std::int64_t value = 0;
    constexpr auto lowest = std::numeric_limits<std::int64_t>::min();
    for (const char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const int digit = c - '0';
        if (value < (lowest + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == lowest) return std::nullopt;
        value = -value;
    }
    return value;
}

std::optional<std::int64_t> out_time_of(std::string_view line) {
    for (const auto key : kOutTimeKeys) {
        if (!line.starts_with(key)) continue;
        while (line.starts_with(key)) line.remove_prefix(key.size());
        return parse_signed(line);
    }
    return std::nullopt;
}

bool is_valid_utf8(std::string_view text) { return valid_utf8(text) == text; }

std::uint64_t microseconds_of(double seconds) {
    const double us = seconds * 1'000'000;
    if (!(us > 0)) return 0;  // negative or NaN
    if (us >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(us);
}

bool is_nvenc(const std::string& encoder) { return encoder == "h264_nvenc"; }

}  // namespace

std::vector<std::string> audio_arguments(std::string_view source_audio_codec) {
    static constexpr std::array<std::string_view, 7> kMp4Audio = {"aac", "mp3", "mp2", "ac3", "eac3", "alac", "opus"};
    bool copy = source_audio_codec.empty();
    for (const auto codec : kMp4Audio) copy = copy || codec == source_audio_codec;
    return {"-c:a", copy ? "copy" : "aac"};
}

std::vector<std::string> export_arguments(const ExportJob& job, const std::string& encoder,
                                          const std::string& output_argument) {
    auto args = job.inputs;
    args.insert(args.end(), {"-c:v", encoder});
    if (is_nvenc(encoder)) {
        args.insert(args.end(), {"-preset", "p4", "-cq", "23"});
    } else {
        args.insert(args.end(), {"-preset", "medium", "-crf", "23"});
    }
    // Without it libx264 keeps a 4:4:4 or RGB input as High 4:4:4, which most players cannot play.
    if (encoder == "libx264") args.insert(args.end(), {"-pix_fmt", "yuv420p"});
    args.insert(args.end(), {"-progress", "pipe:1", "-stats_period", "0.5"});
    const auto audio = audio_arguments(job.source_audio_codec);
    args.insert(args.end(), audio.begin(), audio.end());
    args.insert(args.end(), {"-y", output_argument});
    return args;
}

ProgressReport::ProgressReport(double duration) : duration_(duration), total_us_(microseconds_of(duration)) {}

std::optional<ExportProgress> ProgressReport::on_line(std::string_view line) {
    const auto us = out_time_of(line);
    if (!us || *us <= 0 || total_us_ == 0) return std::nullopt;
    const double percent = std::min(static_cast<double>(*us) / static_cast<double>(total_us_) * 100, 99.0);
    if (std::abs(percent - last_sent_) < 0.5) return std::nullopt;
    last_sent_ = percent;
    return ExportProgress{percent, static_cast<double>(*us) / 1'000'000, duration_};
}

std::string error_output_text(std::string_view error_output) {
    std::string text;
    while (!error_output.empty()) {
        const auto end = error_output.find('\n');
        auto line = error_output.substr(0, end);
        error_output.remove_prefix(end == std::string_view::npos ? error_output.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (!is_valid_utf8(line)) break;
        text.append(line).push_back('\n');
    }
    return text;
}

// glibc hands every block above its dynamic threshold (a few MiB at most)
// back to the system when it is freed. A filter that makes its input frame
// writable gets a fresh 1080p frame each time, so ffmpeg faulted in and
// zeroed about 3 MiB of new pages per frame: a tenth more CPU and a fifth
// more time than a plain re-encode. Frames kept on the heap are used again.
const EnvironmentDefaults kFfmpegEnvironment = {
    {"GLIBC_TUNABLES", "glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=268435456"}};

Result<std::string> run_ffmpeg_export(AppHandle& app, const std::string& ffmpeg, const std::string& encoder,
                                      const ExportJob& job) {
    auto output = OutputFile::create(job.output_path);
    if (!output) return fail(job.failure_prefix + output.error());

    ProgressReport report(job.duration);
    bool readable = true;  // reading the report stops at a line that is not UTF-8; the pipe is still drained
    const auto arguments = export_arguments(job, encoder, media_file_argument(output->temporary().native()));
    const auto run = run_process_lines(ffmpeg, arguments, [&](std::string_view line) {
        readable = readable && is_valid_utf8(line);
        if (!readable) return;
        const auto event = report.on_line(line);
        if (event && (!job.announce || job.announce())) emit_event(app, kExportProgressEvent, *event);
    }, ChildSetup{kFfmpegEnvironment, job.input_fd, job.on_start, job.on_exit});
    // The process module does not tell a failed start from a failed wait; a
    // wait on our own child does not fail, so this is the start.
    if (!run) return fail(std::string(kSpawnError) + run.error());

    if (job.clean_up) job.clean_up();
    emit_event(app, kExportProgressEvent, report.final_event());
    if (run->success()) {
        if (auto committed = output->commit(); !committed) return fail(job.failure_prefix + committed.error());
        return job.output_path;
    }
    return fail(job.failure_prefix + error_output_text(run->err));
}

}  // namespace kavri
