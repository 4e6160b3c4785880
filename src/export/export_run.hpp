#pragma once

// The ffmpeg run that both video exports end in: the encoder's arguments, the
// progress report turned into "export-progress" events, the error output
// gathered for the failure message, the clean-up after the exit.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace kavri {

inline constexpr std::string_view kExportProgressEvent = "export-progress";
inline constexpr std::string_view kSpawnError = "FFmpeg spawn error: ";

// H.264 in 4:2:0 needs an even width and height: a video of odd size loses
// its last column or row. Cut from the bottom right, so every caption pixel
// stays where the preview shows it and no black edge is added.
inline constexpr std::string_view kEvenSizeCrop = "crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0";

// One export, as its command hands it to the run.
struct ExportJob {
    std::vector<std::string> inputs;   // ffmpeg's inputs and filter, ahead of the common tail
    std::string output_path;           // as the page named it: written whole or not at all; the answer on success
    std::string source_audio_codec;    // ffprobe's codec name of the source's audio; empty when none
    double duration = 0;               // the source's probed duration in seconds
    std::function<void()> clean_up;    // removes the export's temporary artefact; must not fail
    std::string failure_prefix;        // "PixiJS export failed: "
    int input_fd = -1;                 // ffmpeg's standard input (see ChildSetup); -1: none
    std::function<void(int pid)> on_start;  // told ffmpeg's pid once it runs
    std::function<void()> on_exit;          // and before it is reaped (see ChildSetup)
    std::function<bool()> announce;    // progress events only while this says so; unset: always
};

// The whole argument list: the job's inputs, then the encoder, its settings,
// 4:2:0 output, the progress report, the audio and `output_argument` (how
// ffmpeg is told the file it writes: "file:" + absolute path).
std::vector<std::string> export_arguments(const ExportJob& job, const std::string& encoder,
                                          const std::string& output_argument);

// "-c:a copy" when an MP4 can hold the source's audio as it is (or there is
// none), else an AAC encode: copying WMA or PCM into MP4 makes ffmpeg fail.
std::vector<std::string> audio_arguments(std::string_view source_audio_codec);

// Turns the progress report's lines into events: a share of the duration,
// capped at 99 while ffmpeg runs (100 is the final event's alone), and sent
// only when it has moved by half a percent, so a long export sends at most
// about 200 events.
class ProgressReport {
public:
    explicit ProgressReport(double duration);

    // The event this line of the report calls for, if any.
    std::optional<ExportProgress> on_line(std::string_view line);
    ExportProgress final_event() const { return {100, duration_, duration_}; }

    std::uint64_t total_microseconds() const { return total_us_; }

private:
    double duration_;
    std::uint64_t total_us_;
    double last_sent_ = 0;
};

// The failure message's part from ffmpeg: each line of its error output
// followed by a line feed, carriage returns that ended lines dropped, up to
// the first line that is not valid UTF-8.
std::string error_output_text(std::string_view error_output);

// Runs ffmpeg for `job` with `encoder`, sending progress events to `app`.
// ffmpeg writes a temporary file beside the output (see OutputFile), which
// replaces the output only when ffmpeg succeeded. Answers the job's output
// path, or the failure prefix + OutputFile's cause when the output cannot be
// written, or "FFmpeg spawn error: " + cause when ffmpeg cannot be run, or the
// failure prefix + error output when ffmpeg exits with anything but 0. After any exit
// the clean-up runs and a final 100 % event is sent, in that order, before
// the answer.
Result<std::string> run_ffmpeg_export(AppHandle& app, const std::string& ffmpeg, const std::string& encoder,
                                      const ExportJob& job);

}  // namespace kavri
