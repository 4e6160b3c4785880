/*
 * Checks how video facts are read from ffprobe. It covers the pure parsers for frame-rate text and
 * file names, the reading of ffprobe's JSON with its defaults and messages, and real ffprobe runs
 * on clips that ffmpeg generates once per suite. Parameterised cases pair inputs with expected
 * values, and PrintTo makes each case show its input text. RealProbe keeps its clips in one
 * temporary folder created in SetUpTestSuite and deleted in TearDownTestSuite. Its last tests
 * check that only regular local files reach ffprobe and that a missing ffprobe gives an install
 * hint.
 */
#include "core/video_probe.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/process.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

namespace fs = std::filesystem;

struct RateCase {
    const char* text;
    double fps;
};

// Prints the input text in quotes, so a failing case names its input rather than a byte dump.
void PrintTo(const RateCase& c, std::ostream* os) { *os << '"' << c.text << '"'; }

class FrameRate : public ::testing::TestWithParam<RateCase> {};

TEST_P(FrameRate, Parses) { EXPECT_EQ(parse_frame_rate(GetParam().text), GetParam().fps) << GetParam().text; }

// A single number is taken as it is when it parses fully, even 0 or a negative. With one slash, an
// unreadable numerator counts as 30 and an unreadable denominator as 1, so "x/2" gives 15 and
// "24/x" gives 24. A zero or negative denominator, a second slash, surrounding spaces, inf or nan
// give 30.
INSTANTIATE_TEST_SUITE_P(
    Texts, FrameRate,
    ::testing::Values(RateCase{"30000/1001", 29.97002997002997}, RateCase{"24000/1001", 23.976023976023978},
                      RateCase{"25/1", 25}, RateCase{"0/0", 30}, RateCase{"24/-1", 30}, RateCase{"x/2", 15},
                      RateCase{"24/x", 24}, RateCase{"25", 25}, RateCase{"abc", 30}, RateCase{"", 30},
                      RateCase{"+", 30}, RateCase{"30/+", 30},
                      RateCase{"1/2/3", 30}, RateCase{" 25", 30}, RateCase{"25 ", 30}, RateCase{"0", 0},
                      RateCase{"-12.5", -12.5}, RateCase{"+25", 25}, RateCase{"1e1", 10}, RateCase{"inf", 30},
                      RateCase{"nan", 30}, RateCase{"+-1", 30}, RateCase{"/", 30}, RateCase{"50/2.0", 25}));

struct NameCase {
    const char* path;
    const char* name;
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class FileName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileName, IsTheLastComponent) { EXPECT_EQ(file_name_of(GetParam().path), GetParam().name); }

// The name is the last component after a trailing slash or "." is dropped. A path ending in ".."
// and the root give an empty name, and invalid UTF-8 is replaced rather than rejected.
INSTANTIATE_TEST_SUITE_P(Paths, FileName,
                         ::testing::Values(NameCase{"/videos/clip.final.mp4", "clip.final.mp4"},
                                           NameCase{"clip.mp4", "clip.mp4"}, NameCase{"/videos/dir/", "dir"},
                                           NameCase{"/videos/clip.mp4/.", "clip.mp4"}, NameCase{"/a/..", ""},
                                           NameCase{"/", ""}, NameCase{"", ""},
                                           NameCase{"/v/bad\xff.mp4", "bad\xEF\xBF\xBD.mp4"}));

// The probe's reading of ffprobe's JSON: defaults, the chosen stream, the messages.
Result<VideoInfo> read(const char* json) {
    // Only the video facts are tested through this helper; the audio codec from the same probe is
    // set aside.
    auto probe = media_from_probe(json, "/v/clip.mp4");
    // A probe error is passed on as it is, so the tests can compare messages exactly.
    if (!probe) return fail(probe.error());
    return probe->video;
}

TEST(ProbeOutput, Messages) {
    // A missing or non-array streams value and a top-level array all give "No streams".
    EXPECT_EQ(read(R"({"format":{}})").error(), "No streams");
    EXPECT_EQ(read(R"({"streams":{}})").error(), "No streams");
    // codec_type must be exactly "video". A case difference, a non-object entry and a non-string
    // type are all skipped, leaving "No video".
    EXPECT_EQ(read(R"({"streams":[{"codec_type":"audio"},{"codec_type":"Video"},3,{"codec_type":1}]})").error(),
              "No video");
    EXPECT_EQ(read("[]").error(), "No streams");
    // Parse failures keep a fixed prefix; the rest is the parser's own text.
    EXPECT_EQ(read("").error().rfind("JSON parse error: ", 0), 0u);
    EXPECT_EQ(read("{\"streams\":[").error().rfind("JSON parse error: ", 0), 0u);
}

// The export decides between copying and re-encoding the audio from the same probe.
TEST(ProbeOutput, FirstAudioStreamsCodec) {
    // The first audio stream decides, even when another with a different codec comes later. A
    // non-string or missing codec_name, and no audio stream at all, give an empty codec.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"streams":[{"codec_type":"video"}]})", ""},
        {R"({"streams":[{"codec_type":"audio","codec_name":"wmav2"},{"codec_type":"video"},)"
         R"({"codec_type":"audio","codec_name":"aac"}]})", "wmav2"},
        {R"({"streams":[{"codec_type":"video"},{"codec_type":"audio","codec_name":7}]})", ""},
        {R"({"streams":[{"codec_type":"video"},{"codec_type":"audio"}]})", ""},
    };
    for (const auto& [json, codec] : cases) {
        const auto probe = media_from_probe(json, "/v/clip.mp4");
        ASSERT_TRUE(probe.ok()) << json;
        EXPECT_EQ(probe->audio_codec, codec) << json;
    }
}

TEST(ProbeOutput, DefaultsForMissingOrIllTypedFacts) {
    // A video stream with no facts takes 1920x1080, codec "unknown", 30 fps, and zero duration and
    // size, while path and filename come from the given path.
    auto info = read(R"({"streams":[{"codec_type":"video"}]})");
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->width, 1920u);
    EXPECT_EQ(info->height, 1080u);
    EXPECT_EQ(info->codec, "unknown");
    EXPECT_EQ(info->fps, 30);
    EXPECT_EQ(info->duration, 0);
    EXPECT_EQ(info->file_size_mb, 0);
    EXPECT_EQ(info->path, "/v/clip.mp4");
    EXPECT_EQ(info->filename, "clip.mp4");

    // Values of the wrong type or range count as missing: a negative width, a fractional height, a
    // numeric codec or frame rate, and a duration of "N/A".
    info = read(R"({"streams":[{"codec_type":"video","width":-5,"height":1080.5,"codec_name":7,"r_frame_rate":25}],
                    "format":{"duration":"N/A","size":10485760}})");
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->width, 1920u);
    EXPECT_EQ(info->height, 1080u);
    EXPECT_EQ(info->codec, "unknown");
    EXPECT_EQ(info->fps, 30);
    EXPECT_EQ(info->duration, 0);
    EXPECT_EQ(info->file_size_mb, 0);  // a size that is a number, not a text, counts as missing
}

TEST(ProbeOutput, TakesTheFirstVideoStreamAndTheContainersFacts) {
    // The leading audio stream and the second video stream are both ignored. Duration and size
    // come from format as text, and 10485760 bytes is 10 MB of 1048576 bytes each.
    auto info = read(R"({"streams":[{"codec_type":"audio","codec_name":"aac"},
                                    {"codec_type":"video","codec_name":"vp9","width":640,"height":360,"r_frame_rate":"24000/1001"},
                                    {"codec_type":"video","codec_name":"mjpeg","width":1,"height":1}],
                         "format":{"duration":"12.5","size":"10485760"}})");
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->codec, "vp9");
    EXPECT_EQ(info->width, 640u);
    EXPECT_EQ(info->height, 360u);
    EXPECT_EQ(info->fps, 23.976023976023978);
    EXPECT_EQ(info->duration, 12.5);
    EXPECT_EQ(info->file_size_mb, 10);
}

TEST(ProbeOutput, KeepsTheLowThirtyTwoBitsOfALargeWidth) {
    // 4294967298 is 2^32 + 2, so only its low 32 bits, 2, are kept.
    auto info = read(R"({"streams":[{"codec_type":"video","width":4294967298}]})");
    ASSERT_TRUE(info.ok());
    EXPECT_EQ(info->width, 2u);
}

// Real ffprobe on clips made by ffmpeg.
class RealProbe : public ::testing::Test {
protected:
    // Runs once for the suite. dir_ is created on the heap so the clips outlive each single test;
    // it is deleted in TearDownTestSuite.
    static void SetUpTestSuite() {
        dir_ = new testing::TempDir;
        // A 320x240 H.264 clip at 30000/1001 fps, about one second long.
        make({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=30000/1001", "-t", "1", "-c:v", "libx264", "-pix_fmt",
              "yuv420p"},
             "clip.mp4");
        // Audio only, for the "No video" message.
        make({"-f", "lavfi", "-i", "sine=frequency=440", "-t", "1"}, "tone.m4a");
        // Mapping the audio input first puts the audio stream ahead of the video stream in the
        // file.
        make({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-f", "lavfi", "-i", "sine", "-t", "1", "-map",
              "1:a", "-map", "0:v", "-c:v", "libx264"},
             "audio-first.mp4");
    }
    static void TearDownTestSuite() { delete dir_; }

    static void make(std::vector<std::string> args, const std::string& name) {
        // Quiet output and overwrite-without-asking are prepended, and the output path goes last,
        // where ffmpeg takes it.
        args.insert(args.begin(), {"-v", "error", "-y"});
        args.push_back((dir_->path() / name).string());
        auto run = run_process("ffmpeg", args);
        // On failure the message shows ffmpeg's stderr, or the launch error when ffmpeg couldn't
        // run.
        ASSERT_TRUE(run.ok() && run->success()) << (run.ok() ? run->err : run.error());
    }

    static fs::path at(const std::string& name) { return dir_->path() / name; }

    static testing::TempDir* dir_;
};

testing::TempDir* RealProbe::dir_ = nullptr;

TEST_F(RealProbe, DescribesAGeneratedClip) {
    const auto path = at("clip.mp4").string();
    auto info = probe_video_info(path);
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->path, path);
    EXPECT_EQ(info->filename, "clip.mp4");
    EXPECT_EQ(info->width, 320u);
    EXPECT_EQ(info->height, 240u);
    EXPECT_EQ(info->codec, "h264");
    // 30000/1001 read from the real stream gives the same double as the parser case above.
    EXPECT_EQ(info->fps, 29.97002997002997);
    // The size in MB is the byte count divided by 1048576, compared exactly.
    EXPECT_EQ(info->file_size_mb, static_cast<double>(fs::file_size(path)) / 1048576.0);
    // The encoded duration can differ slightly from one second, hence the tolerance.
    EXPECT_NEAR(info->duration, 1.0, 0.05);
}

TEST_F(RealProbe, AudioFirstThenVideoGivesTheVideoStream) {
    // The audio stream comes first in this file, yet the 160-pixel video stream is the one
    // described.
    auto info = probe_video_info(at("audio-first.mp4").string());
    ASSERT_TRUE(info.ok()) << info.error();
    EXPECT_EQ(info->width, 160u);
    EXPECT_EQ(info->fps, 25);
}

TEST_F(RealProbe, MessagesForAudioOnlyAndMissingFiles) {
    EXPECT_EQ(probe_video_info(at("tone.m4a").string()).error(), "No video");
    // A missing file isn't refused as irregular; it ends with the generic failure message.
    EXPECT_EQ(probe_video_info(at("missing.mp4").string()).error(), "FFprobe failed");
}

// A FIFO would hold ffprobe (and the call) forever, a device may act on being
// read: both are refused at once, also through a link; a link to a file is fine.
TEST_F(RealProbe, OnlyRegularFilesAreProbed) {
    const auto fifo = at("pipe.mp4");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink(fifo, at("pipe-link.mp4"));
    fs::create_symlink(at("clip.mp4"), at("clip-link.mp4"));
    // The FIFO, a link to it, a device and a directory are each refused. The message quotes the
    // path as given, not the link's target.
    for (const std::string& path : {fifo.string(), at("pipe-link.mp4").string(), std::string("/dev/zero"),
                                   dir_->path().string()}) {
        EXPECT_EQ(probe_video_info(path).error(), "Refused: not a regular file: " + path);
    }
    // A link to a regular file is followed and probed like the file itself.
    const auto linked = probe_video_info(at("clip-link.mp4").string());
    ASSERT_TRUE(linked.ok()) << linked.error();
    EXPECT_EQ(linked->width, 320u);
}

TEST_F(RealProbe, PathsAreLocalFilesNeverOptionsOrProtocols) {
    // Files named like an ffprobe option and like a protocol prefix are made in the suite folder.
    // That folder becomes the working directory so the bare names resolve there.
    fs::copy_file(at("clip.mp4"), at("-version"));
    fs::create_directories(at("concat:a"));
    fs::copy_file(at("clip.mp4"), at("concat:a") / "b.mp4");
    const auto previous = fs::current_path();
    fs::current_path(dir_->path());

    // The name is probed as a file, not an option: the clip's width comes back and the path is
    // kept as given.
    auto option_like = probe_video_info("-version");
    ASSERT_TRUE(option_like.ok()) << option_like.error();
    EXPECT_EQ(option_like->path, "-version");
    EXPECT_EQ(option_like->width, 320u);

    // The protocol-like name is also read as a relative local file.
    auto protocol_like = probe_video_info("concat:a/b.mp4");
    ASSERT_TRUE(protocol_like.ok()) << protocol_like.error();
    EXPECT_EQ(protocol_like->filename, "b.mp4");

    // Read as a (missing) local file, so nothing reaches the network.
    EXPECT_EQ(probe_video_info("http://127.0.0.1:9/clip.mp4").error(), "FFprobe failed");
    // A concat URL naming two real clips still fails, since it is read as a single missing local
    // file.
    EXPECT_EQ(probe_video_info("concat:" + at("clip.mp4").string() + "|" + at("clip.mp4").string()).error(),
              "FFprobe failed");
    // Restores the working directory so that later tests resolve their paths as before.
    fs::current_path(previous);
}

TEST_F(RealProbe, NoFfprobeAnywhere) {
    // PATH is saved and pointed at an empty folder so that no ffprobe can be found. It is restored
    // before the check so that later tests still find ffprobe.
    const std::string saved = std::getenv("PATH");
    testing::TempDir empty;
    ::setenv("PATH", empty.path().c_str(), 1);
    const auto result = probe_video_info(at("clip.mp4").string());
    ::setenv("PATH", saved.c_str(), 1);
    // The launch error is passed through with a hint to install FFmpeg.
    EXPECT_EQ(result.error(), "FFprobe error: No such file or directory (os error 2). Install FFmpeg.");
}

}  // namespace
}  // namespace kavri
