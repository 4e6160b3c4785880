/*
 * Tests the export path from building arguments to a full run. export_arguments lays out the
 * inputs, encoder settings, progress flags, audio handling and target; audio_arguments picks copy
 * or AAC; ProgressReport turns ffmpeg's key=value progress lines into percent events;
 * error_output_text trims stderr for messages. The run tests drive run_ffmpeg_export with a shell
 * script in ffmpeg's place: it checks that the output can be written, runs the program on a hidden
 * file beside the output, sends progress events to the app, runs the job's clean_up, sends a final
 * 100 percent event, and replaces the output only when the program succeeded.
 */
#include "export/export_run.hpp"

#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/files.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Builds a job with two fixed inputs, a 10 second duration and the prefix that failed runs put
// before their message; the run tests replace output_path with a path in a temporary folder.
ExportJob sample_job(std::string audio = "aac") {
    ExportJob job;
    job.inputs = {"-i", "file:/v/clip.mp4", "-vf", "null"};
    job.output_path = "/v/out.mp4";
    job.source_audio_codec = std::move(audio);
    job.duration = 10;
    job.failure_prefix = "PixiJS export failed: ";
    return job;
}

// One encoder name with the settings expected to follow "-c:v" and that name.
struct EncoderCase {
    const char* encoder;
    Strings settings;
};

// Names each parameter case by its encoder in gtest's output.
void PrintTo(const EncoderCase& c, std::ostream* os) { *os << c.encoder; }

class ExportArguments : public ::testing::TestWithParam<EncoderCase> {};

// The target passed as the third argument ends the list, not job.output_path. The AAC source of
// sample_job yields "-c:a copy", and progress goes to stdout ("pipe:1") every 0.5 s.
TEST_P(ExportArguments, AreTheInputsThenEncoderProgressAudioAndOutput) {
    const auto& c = GetParam();
    Strings expected = {"-i", "file:/v/clip.mp4", "-vf", "null", "-c:v", c.encoder};
    expected.insert(expected.end(), c.settings.begin(), c.settings.end());
    expected.insert(expected.end(),
                    {"-progress", "pipe:1", "-stats_period", "0.5", "-c:a", "copy", "-y", "file:/v/out.mp4"});
    EXPECT_EQ(export_arguments(sample_job(), c.encoder, "file:/v/out.mp4"), expected);
}

// Only the exact lowercase names get their own settings: "H264_NVENC" falls back to the generic
// "-preset medium -crf 23", and only libx264 adds "-pix_fmt yuv420p".
INSTANTIATE_TEST_SUITE_P(
    Encoders, ExportArguments,
    ::testing::Values(EncoderCase{"h264_nvenc", {"-preset", "p4", "-cq", "23"}},
                      EncoderCase{"h264_qsv", {"-preset", "medium", "-crf", "23"}},
                      EncoderCase{"libx264", {"-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p"}},
                      EncoderCase{"H264_NVENC", {"-preset", "medium", "-crf", "23"}}));

// Codecs an MP4 file can hold are copied, and so is an empty codec name; every other listed codec
// is re-encoded to AAC.
TEST(ExportArguments, AudioIsCopiedOnlyWhenAnMp4CanHoldIt) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"aac", "copy"},  {"mp3", "copy"},   {"ac3", "copy"}, {"eac3", "copy"},    {"opus", "copy"},
        {"alac", "copy"}, {"mp2", "copy"},   {"", "copy"},    {"wmav2", "aac"},    {"pcm_s16le", "aac"},
        {"flac", "aac"},  {"vorbis", "aac"}, {"wmapro", "aac"}, {"adpcm_ms", "aac"}, {"nellymoser", "aac"}};
    for (const auto& [codec, action] : table) EXPECT_EQ(audio_arguments(codec), (Strings{"-c:a", action})) << codec;
}

// Each line is fed to one report of a 10 s video; the percents it sends.
struct ProgressCase {
    // label names the case in gtest's output, duration is the total in seconds, and percents are
    // the events expected in order.
    const char* label;
    double duration;
    Strings lines;
    std::vector<double> percents;
};

void PrintTo(const ProgressCase& c, std::ostream* os) { *os << c.label; }

class ProgressEvents : public ::testing::TestWithParam<ProgressCase> {};

// Feeds the lines to one report in order and collects the percent of each event it returns; every
// event must carry the report's duration.
TEST_P(ProgressEvents, SendsPercentsByTheRules) {
    const auto& c = GetParam();
    ProgressReport report(c.duration);
    std::vector<double> sent;
    for (const auto& line : c.lines) {
        if (const auto event = report.on_line(line)) {
            sent.push_back(event->percent);
            EXPECT_EQ(event->total_duration, c.duration);
        }
    }
    EXPECT_EQ(sent, c.percents);
}

// Both out_time_us and out_time_ms count microseconds, so 1,500,000 of a 10 s total is 15 percent,
// and a second key with the same value sends nothing. Percents fall to half-percent steps and an
// event goes out only when the step changes, down as well as up: 49,000 µs is 0.49 percent and
// stays at 0, while 50,000 gives 0.5. Times past the end cap at 99. Malformed, negative, zero or
// out-of-range values send nothing, and so does any value under a non-positive duration.
INSTANTIATE_TEST_SUITE_P(
    Reports, ProgressEvents,
    ::testing::Values(
        ProgressCase{"OneProgressLine", 10, {"out_time_us=1500000"}, {15}},
        ProgressCase{"MillisecondKeyIsMicrosecondsToo", 10, {"out_time_ms=1500000"}, {15}},
        ProgressCase{"BothKeysOfOneReportSendOnce", 10,
                     {"frame=45", "out_time_us=1500000", "out_time_ms=1500000", "out_time=00:00:01.500000",
                      "progress=continue"},
                     {15}},
        ProgressCase{"PlusSign", 10, {"out_time_us=+1500000"}, {15}},
        ProgressCase{"RepeatedKey", 10, {"out_time_us=out_time_us=1500000"}, {15}},
        ProgressCase{"NonsenseIsIgnored", 10,
                     {"out_time_us=N/A", "out_time_us=", "out_time_us=-23000", "out_time_us=0", "out_time_us= 1500000",
                      " out_time_us=1500000", "out_time_us=15e5", "out_time_us=99999999999999999999",
                      "out_time=00:00:01.500000", "progress=end"},
                     {}},
        ProgressCase{"PastTheEndIsCappedAt99", 10, {"out_time_us=12000000", "out_time_us=13000000"}, {99}},
        ProgressCase{"HalfPercentSteps", 10,
                     {"out_time_us=30000", "out_time_us=49000", "out_time_us=50000", "out_time_us=90000",
                      "out_time_us=100000"},
                     {0.5, 1.0}},
        ProgressCase{"ADropIsSentToo", 10, {"out_time_us=4000000", "out_time_us=3950000"}, {40, 39.5}},
        ProgressCase{"NoDurationNoEvents", 0, {"out_time_us=1500000"}, {}},
        ProgressCase{"NegativeDurationNoEvents", -3, {"out_time_us=1500000"}, {}}));

// Times are sent in seconds, 1.5 for 1,500,000 µs. final_event reports 100 percent with
// current_time set to the duration, even when that is zero.
TEST(ProgressEvents, EventCarriesSecondsAndTheFinalOneTheDuration) {
    ProgressReport report(10);
    const auto event = report.on_line("out_time_us=1500000");
    ASSERT_TRUE(event);
    EXPECT_EQ(to_json(*event), R"({"percent":15.0,"current_time":1.5,"total_duration":10.0})");
    EXPECT_EQ(to_json(report.final_event()), R"({"percent":100.0,"current_time":10.0,"total_duration":10.0})");
    EXPECT_EQ(to_json(ProgressReport(0).final_event()), R"({"percent":100.0,"current_time":0.0,"total_duration":0.0})");
}

// total_microseconds saturates: 2.5 s is 2,500,000, negative and NaN give 0, and 1e300 gives
// UINT64_MAX instead of overflowing.
TEST(ProgressEvents, TotalSaturates) {
    EXPECT_EQ(ProgressReport(2.5).total_microseconds(), 2'500'000u);
    EXPECT_EQ(ProgressReport(-1).total_microseconds(), 0u);
    EXPECT_EQ(ProgressReport(std::nan("")).total_microseconds(), 0u);
    EXPECT_EQ(ProgressReport(1e300).total_microseconds(), UINT64_MAX);
}

// error_output_text turns CRLF endings into LF and ends an unterminated last line with LF. It
// keeps a carriage return inside a line, and it drops the first line holding bytes that are not
// UTF-8, together with everything after it.
TEST(ErrorOutput, KeepsLinesUpToTheFirstThatIsNotUtf8) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"", ""},
        {"one\ntwo\n", "one\ntwo\n"},
        {"one\r\ntwo", "one\ntwo\n"},
        {"a\rb\n", "a\rb\n"},  // only the carriage return that ends a line goes
        {"\n\n", "\n\n"},
        {"ok\nbad \xff byte\nlater\n", "ok\n"},
        {"caf\xc3\xa9\n", "caf\xc3\xa9\n"}};
    for (const auto& [raw, text] : table) EXPECT_EQ(error_output_text(raw), text) << raw;
}

// A stand-in ffmpeg: logs its arguments, writes "new video" to its output
// file, prints `stdout_text` as its progress report and `stderr_text` as its
// error output, then exits with `status`.
struct FakeFfmpeg {
    // The report and error texts go through files that the script cats, so their raw bytes reach
    // the program's output unchanged, carriage returns and non-UTF-8 bytes included. The script
    // writes to its last argument with "file:" stripped, which is the target that export_arguments
    // puts last.
    FakeFfmpeg(const std::string& stdout_text, const std::string& stderr_text, int status) {
        std::ofstream(dir.path() / "out.txt") << stdout_text;
        std::ofstream(dir.path() / "err.txt") << stderr_text;
        std::ofstream script(program);
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; last=$a; done > '" << log.string() << "'\n"
               << "printf 'new video' > \"${last#file:}\"\n"
               << "cat '" << (dir.path() / "out.txt").string() << "'\n"
               << "cat '" << (dir.path() / "err.txt").string() << "' >&2\n"
               << "exit " << status << "\n";
        // Closing flushes the script before it is made executable and run.
        script.close();
        // owner_all gives the owner read, write and execute, so the script can be executed
        // directly.
        fs::permissions(program, fs::perms::owner_all);
    }

    // The log holds one argument per line, so this reads back arguments that contain no newline.
    Strings arguments() const { return testing::file_lines(log); }

    // dir is declared before program and log, so it exists when their initializers call
    // dir.path().
    testing::TempDir dir;
    fs::path program = dir.path() / "ffmpeg";
    fs::path log = dir.path() / "args.log";
};

// Every recorded event must be "export-progress"; returns the percent field of each payload, in
// order.
std::vector<double> percents_of(const testing::RecordingApp& app) {
    std::vector<double> percents;
    for (const auto& event : app.events()) {
        EXPECT_EQ(event.name, "export-progress");
        percents.push_back(nlohmann::json::parse(event.payload).at("percent").get<double>());
    }
    return percents;
}

// Traced for a 10 s job: 2,000,000 µs gives 20, the out_time_ms copy is not resent, and the CRLF
// ending does not disturb parsing. 2,030,000 stays at 20, 5,000,000 gives 50, 11,000,000 is capped
// at 99, and 12,000,000 repeats 99, so nothing is sent for it. The final event adds 100. The last
// line has no newline.
constexpr const char* kReport =
    "frame=1\nout_time_us=2000000\nout_time_ms=2000000\nprogress=continue\r\n"
    "out_time_us=2030000\nprogress=continue\n"
    "out_time_us=5000000\nprogress=continue\n"
    "out_time_us=11000000\nprogress=continue\n"
    "out_time_us=12000000\nprogress=end";

// succeeds is the expected ok(); message is the expected error text, checked only on failure.
struct RunCase {
    const char* label;
    std::string error_output;
    int status;
    bool succeeds;
    std::string message;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.label; }

class ExportRun : public ::testing::TestWithParam<RunCase> {};

TEST_P(ExportRun, ReportsProgressCleansUpThenSendsTheFinalEventWhateverTheExit) {
    const auto& c = GetParam();
    FakeFfmpeg ffmpeg(kReport, c.error_output, c.status);
    testing::TempDir out_dir;
    const auto output = out_dir.path() / "out.mp4";
    std::ofstream(output) << "the user's earlier video";
    testing::RecordingApp app;
    auto job = sample_job();
    job.output_path = output.string();
    // 99 marks that clean_up never ran; when it runs, it stores the number of events sent by then.
    std::size_t events_at_clean_up = 99;
    job.clean_up = [&] { events_at_clean_up = app.events().size(); };

    const auto result = run_ffmpeg_export(app, ffmpeg.program.string(), "libx264", job);

    // ffmpeg wrote a hidden file of the same type beside the output, not the output.
    const auto arguments = ffmpeg.arguments();
    ASSERT_FALSE(arguments.empty());
    // The script's last argument is the hidden target that run_ffmpeg_export chose.
    const auto written = arguments.back();
    EXPECT_EQ(arguments, export_arguments(job, "libx264", written));
    // The hidden target sits in the output's folder, starts with ".kavri_" and keeps the ".mp4"
    // extension.
    EXPECT_TRUE(written.starts_with("file:" + out_dir.path().string() + "/.kavri_") && written.ends_with(".mp4"))
        << written;
    // Failed exits send the same progress and final events as successful ones.
    EXPECT_EQ(percents_of(app), (std::vector<double>{20, 50, 99, 100}));
    EXPECT_EQ(events_at_clean_up, 3u);  // the clean-up comes before the final event
    EXPECT_EQ(app.events().back().payload, R"({"percent":100.0,"current_time":10.0,"total_duration":10.0})");
    ASSERT_EQ(result.ok(), c.succeeds);
    // A success returns the output path; a failure returns the prefixed error text.
    EXPECT_EQ(result ? *result : result.error(), c.succeeds ? job.output_path : c.message);
    // Replaced only by a successful run; never a file left beside it.
    EXPECT_EQ(testing::read_file(output), c.succeeds ? "new video" : "the user's earlier video");
    EXPECT_EQ(testing::names_in(out_dir.path()), Strings{"out.mp4"});
}

// A failure's message is the job's prefix followed by error_output_text of the program's stderr.
// On success stderr is ignored, and any nonzero status counts as a failure.
INSTANTIATE_TEST_SUITE_P(
    Exits, ExportRun,
    ::testing::Values(
        RunCase{"Success", "", 0, true, ""},
        RunCase{"SuccessIgnoresErrorOutput", "warning: something\n", 0, true, ""},
        RunCase{"FailureCarriesTheLines", "Invalid data found\r\nConversion failed!\n", 1, false,
                "PixiJS export failed: Invalid data found\nConversion failed!\n"},
        RunCase{"FailureWithoutErrorOutput", "", 1, false, "PixiJS export failed: "},
        RunCase{"FailureAnyCode", "last line without a break", 187, false,
                "PixiJS export failed: last line without a break\n"},
        RunCase{"FailureStopsAtAByteThatIsNotUtf8", "first\nbad \xfe\nthird\n", 2, false,
                "PixiJS export failed: first\n"}));

// After construction the script is rewritten, keeping its permissions, to print one line and then
// kill itself with SIGKILL. With no exit status the run still fails with stderr in its message,
// still sends the final event, and leaves no output file.
TEST(ExportRun, EndedBySignalIsAFailure) {
    FakeFfmpeg ffmpeg("", "", 0);
    std::ofstream(ffmpeg.program) << "#!/bin/sh\necho 'dying' >&2\nkill -KILL $$\n";
    testing::RecordingApp app;
    auto job = sample_job();
    job.output_path = (ffmpeg.dir.path() / "out.mp4").string();
    const auto result = run_ffmpeg_export(app, ffmpeg.program.string(), "libx264", job);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "PixiJS export failed: dying\n");
    EXPECT_EQ(percents_of(app), (std::vector<double>{100}));
    EXPECT_FALSE(fs::exists(job.output_path));
}

// The output's folder is missing, so the run fails with the OS error text before the program runs:
// there is no argument log and no event.
TEST(ExportRun, AnOutputThatCannotBeWrittenFailsBeforeFfmpegStarts) {
    FakeFfmpeg ffmpeg("", "", 0);
    testing::RecordingApp app;
    auto job = sample_job();
    job.output_path = (ffmpeg.dir.path() / "missing" / "out.mp4").string();
    const auto result = run_ffmpeg_export(app, ffmpeg.program.string(), "libx264", job);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "PixiJS export failed: Cannot write the output file " + job.output_path +
                                  ": No such file or directory (os error 2)");
    EXPECT_FALSE(fs::exists(ffmpeg.log));
    EXPECT_TRUE(app.events().empty());
}

// A program path that does not exist fails at spawn with a message that has no job prefix.
// clean_up is not called, nothing is sent, and no hidden file stays in the folder.
TEST(ExportRun, WithoutFfmpegFailsToSpawnAndSendsNothing) {
    testing::TempDir dir;
    testing::RecordingApp app;
    auto job = sample_job();
    job.output_path = (dir.path() / "out.mp4").string();
    bool cleaned = false;
    job.clean_up = [&] { cleaned = true; };
    const auto result = run_ffmpeg_export(app, (dir.path() / "ffmpeg").string(), "libx264", job);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "FFmpeg spawn error: No such file or directory (os error 2)");
    EXPECT_TRUE(app.events().empty());
    EXPECT_FALSE(cleaned);
    EXPECT_EQ(testing::names_in(dir.path()), Strings{});
}

// Progress reading stops at the line that is not UTF-8, so 5,000,000 never becomes 50; the run
// still succeeds and ends with the final 100.
TEST(ExportRun, ProgressAfterALineThatIsNotUtf8IsNotRead) {
    FakeFfmpeg ffmpeg("out_time_us=2000000\n\xff\xfe\nout_time_us=5000000\n", "", 0);
    testing::RecordingApp app;
    auto job = sample_job();
    job.output_path = (ffmpeg.dir.path() / "out.mp4").string();
    EXPECT_TRUE(run_ffmpeg_export(app, ffmpeg.program.string(), "libx264", job).ok());
    EXPECT_EQ(percents_of(app), (std::vector<double>{20, 100}));
}

}  // namespace
}  // namespace kavri
