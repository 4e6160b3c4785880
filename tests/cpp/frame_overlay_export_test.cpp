/*
 * Tests the export that lays caption frames over a source video with ffmpeg and writes an H.264
 * file. export_video_pixi reads a frame folder of full-frame PNGs or of TGA caption pictures, one
 * per change, and the frame stream functions take the same pictures while the page draws them. The
 * checks cover the output's codec, frame count, audio and pixels, and the refusals made before
 * ffmpeg runs. They also cover what is left afterwards: the frame folder goes after a run or a
 * refused sequence but stays when the source or the folder is refused, a failure keeps the earlier
 * output, and no hidden temporary file remains. The helpers that count frames, spell rates and
 * patterns, build the concat list and choose the crop are checked against tables.
 */
#include "export/frame_overlay_export.hpp"
#include "export/frame_stream.hpp"

#include <stdlib.h>

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/process.hpp"
#include "export/frame_folder.hpp"
#include "export/frame_images.hpp"
#include "support/files.hpp"
#include "support/dispatch_call.hpp"
#include "support/media.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::ffmpeg;
using testing::make_clip;
using testing::probe_streams;
using testing::rgb_frame;

// The frame size of every clip here unless a test gives another; decoded RGB frames are checked
// against kWidth × kHeight × 3 bytes.
constexpr int kWidth = 320, kHeight = 240;
// The white box every caption frame carries.
constexpr int kBoxX = 100, kBoxY = 80, kBoxW = 60, kBoxH = 40;

// A fresh frame folder holding `count` transparent frames of `size` with the
// white box (drawn with geq: drawbox leaves the alpha of an RGBA picture at 0).
std::string make_frames(const fs::path& scratch, int count, const std::string& size = "320:240") {
    const auto folder = create_frame_folder();
    EXPECT_TRUE(folder.ok()) << folder.error();
    const auto frame = scratch / "frame.png";
    // The commas inside geq are escaped so the filter graph does not split there. Alpha is 255 in
    // the box and 0 outside, while the colour is white everywhere.
    ffmpeg({"-f", "lavfi", "-i",
            "color=c=white,scale=" + size +
                ",format=rgba,geq=r=255:g=255:b=255:a=255*between(X\\,100\\,159)*between(Y\\,80\\,119)",
            "-frames:v", "1", frame.string()});
    // One picture copied under every frame number, so every frame shows the same box.
    for (int i = 0; i < count; ++i) fs::copy_file(frame, fs::path(*folder) / frame_file_name(i));
    return *folder;
}

// Channel c of pixel (x, y) in an RGB frame kWidth wide.
int channel(const std::string& rgb, int x, int y, int c) { return testing::channel(rgb, kWidth, x, y, c); }

struct RealCase {
    const char* label;
    const char* clip_name;
    const char* audio_codec;
    const char* expected_audio;
    const char* tmp_subfolder;  // where the frame folder is made, "" for the temporary folder itself
};

// Lets gtest print a case by its label.
void PrintTo(const RealCase& c, std::ostream* os) { *os << c.label; }

class RealExport : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealExport, LaysTheFramesOverTheVideoAsPlayableH264) {
    const auto& c = GetParam();
    testing::ScopedTmpdir tmp;
    // An empty subfolder means the temporary folder itself. Otherwise TMPDIR points into the new
    // subfolder, so the frame folder is made there.
    if (*c.tmp_subfolder) {
        fs::create_directory(tmp.path() / c.tmp_subfolder);
        ::setenv("TMPDIR", (tmp.path() / c.tmp_subfolder).c_str(), 1);  // ScopedTmpdir restores it
    }
    testing::TempDir media;
    const auto clip = make_clip(media.path(), c.clip_name, c.audio_codec);
    const auto frames = make_frames(media.path(), 20);
    const auto output = media.path() / "clip_subtitled.mp4";
    // An existing file at the output path must be replaced, not refused.
    std::ofstream(output) << "an older export, replaced";

    testing::RecordingApp app;
    // The arguments are the source, the output, the frame folder and the frame rate; 2 s at 10 fps
    // needs the 20 frames made above.
    const auto result = export_video_pixi(app, {clip.string(), output.string(), frames, 10});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, output.string());
    // A successful run returns the output path and removes the frame folder.
    EXPECT_FALSE(fs::exists(frames));
    ASSERT_FALSE(app.events().empty());
    // The last event reports 100 percent at the full 2 s.
    EXPECT_EQ(app.events().back().payload, R"({"percent":100.0,"current_time":2.0,"total_duration":2.0})");

    const auto info = probe_streams(output);
    // Exactly two streams: H.264 video in yuv420p holding all 20 frames, and audio. AAC and MP3
    // are copied; WMA is encoded to AAC.
    ASSERT_EQ(info["streams"].size(), 2u) << info;
    const auto& video = info["streams"][0];
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["nb_read_frames"], "20");
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 2.0, 0.1);
    EXPECT_EQ(info["streams"][1]["codec_type"], "audio");
    EXPECT_EQ(info["streams"][1]["codec_name"], c.expected_audio);

    // Frame 5 of the source and of the export are compared; H.264 is lossy, so every check allows
    // 8 levels.
    const auto source = rgb_frame(clip, 5);
    const auto exported = rgb_frame(output, 5);
    ASSERT_EQ(exported.size(), static_cast<std::size_t>(kWidth * kHeight * 3));
    ASSERT_EQ(source.size(), exported.size());
    // Points well inside the white box, away from its edges, must come out white.
    for (const auto& [x, y] : {std::pair{kBoxX + 4, kBoxY + 4}, {kBoxX + 30, kBoxY + 20}, {kBoxX + 55, kBoxY + 35}}) {
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(channel(exported, x, y, ch), 255, 8) << x << "," << y;
    }
    // Flat areas of the test picture, away from the box and from sharp edges.
    for (const auto& [x, y] : {std::pair{20, 20}, {300, 20}, {20, 220}, {300, 220}, {200, 150}}) {
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_NEAR(channel(exported, x, y, ch), channel(source, x, y, ch), 8) << x << "," << y;
        }
    }
}

// The last two cases put a percent sign, %d and %s into the frame folder's path, and a leading -i
// with %d into the video's name: text ffmpeg could read as a pattern or an option.
INSTANTIATE_TEST_SUITE_P(
    Sources, RealExport,
    ::testing::Values(RealCase{"AacIsCopied", "clip.mp4", "aac", "aac", ""},
                      RealCase{"WmaIsEncodedAsAac", "clip.avi", "wmav2", "aac", ""},
                      RealCase{"Mp3IsCopied", "clip.mov", "libmp3lame", "mp3", ""},
                      RealCase{"PercentInTheFrameFolderPath", "clip.mp4", "aac", "aac", "100%d %s"},
                      RealCase{"OddCharactersInTheVideoName", "-i clip %d.mp4", "aac", "aac", ""}));

// The usual setting: a private temporary folder, a 2 s AAC clip and a frame
// folder with `frame_count` frames.
struct Scene {
    // Members are built in declaration order: tmp is in place before media, and clip and frames
    // are then made inside media. Changing the order of the fields would change that.
    explicit Scene(int frame_count)
        : clip(make_clip(media.path(), "clip.mp4", "aac")), frames(make_frames(media.path(), frame_count)) {}

    testing::ScopedTmpdir tmp;
    testing::TempDir media;
    fs::path clip;
    std::string frames;
};

TEST(FrameOverlayExport, LongerFramesAreCutWhereTheVideoEnds) {
    // 25 frames for a video that needs 20.
    Scene scene(25);
    const auto& [tmp, media, clip, frames] = scene;
    const auto output = media.path() / "out.mp4";
    testing::RecordingApp app;
    ASSERT_TRUE(export_video_pixi(app, {clip.string(), output.string(), frames, 10}).ok());
    // The overlay stops with the shorter input, here the video's 20 frames.
    EXPECT_EQ(probe_streams(output)["streams"][0]["nb_read_frames"], "20");
}

// The 2 s clip at 10 fps needs 20 frames, from 000000.png on; one short is
// rounding. A gap or a short run would end the video early while the audio
// goes on: refused before ffmpeg runs, naming the first frame missing, and
// the folder goes as after a run.
TEST(FrameOverlayExport, ASequenceWithAGapOrTooShortIsRefused) {
    struct Case {
        const char* label;
        int count;
        std::vector<int> removed;
        std::string message;  // empty: exported
    };
    // One frame short counts as rounding, so 19 frames, or 20 with the last removed, still export.
    // A gap, a run of 8, a missing first frame or no frames at all are refused, naming the first
    // missing frame.
    const std::vector<Case> table = {
        {"whole", 20, {}, ""},
        {"one short", 19, {}, ""},
        {"last missing", 20, {19}, ""},
        {"gap at 10", 20, {10}, "PixiJS export failed: frame 000010.png is missing (the video needs 20 frames)"},
        {"short", 8, {}, "PixiJS export failed: frame 000008.png is missing (the video needs 20 frames)"},
        {"first missing", 20, {0}, "PixiJS export failed: frame 000000.png is missing (the video needs 20 frames)"},
        {"empty", 0, {}, "PixiJS export failed: frame 000000.png is missing (the video needs 20 frames)"},
    };
    testing::ScopedTmpdir tmp;
    testing::TempDir media;
    const auto clip = make_clip(media.path(), "clip.mp4", "aac");
    for (const auto& c : table) {
        const auto frames = make_frames(media.path(), c.count);
        // Removed after the folder is made, leaving a gap only among the six-digit names.
        for (const int index : c.removed) fs::remove(fs::path(frames) / frame_file_name(index));
        // Names ffmpeg's pattern does not read fill no gap.
        std::ofstream(fs::path(frames) / "10.png") << "x";
        // These names sit on frame 10 with other paddings; in "gap at 10" they must not hide the
        // missing 000010.png.
        std::ofstream(fs::path(frames) / "0000010.png") << "x";
        const auto output = media.path() / "out.mp4";
        // Cleared so that the existence check below reflects this case alone.
        fs::remove(output);
        testing::RecordingApp app;
        const auto result = export_video_pixi(app, {clip.string(), output.string(), frames, 10});
        // A success compares as the empty string, which is what the exported cases expect.
        EXPECT_EQ(result ? std::string() : result.error(), c.message) << c.label;
        EXPECT_EQ(fs::exists(output), c.message.empty()) << c.label;
        // Refused or not, the frame folder is gone after each case.
        EXPECT_FALSE(fs::exists(frames)) << c.label;
        if (!c.message.empty()) {
            EXPECT_TRUE(app.events().empty()) << c.label;
        }
    }
}

TEST(FrameOverlayExport, FramesNeeded) {
    // Rows are (seconds, fps, frames). Partial frames round up: 1.001 s at 30 fps is 30.03 frames,
    // so 31, and 3 s at 29.97… is 89.91, so 90. Zero, negative or NaN inputs still ask for one
    // frame, and an infinite product gives 10^18.
    const std::vector<std::tuple<double, double, std::uint64_t>> table = {
        {2, 10, 20}, {3, 29.97002997002997, 90}, {1.001, 30, 31}, {0, 30, 1}, {2, 0, 1}, {-1, 30, 1},
        {std::nan(""), 30, 1}, {1e300, 1e300, 1'000'000'000'000'000'000}};
    for (const auto& [duration, fps, frames] : table) EXPECT_EQ(frames_needed(duration, fps), frames) << duration;
}

// A real ffmpeg failure (the frames are no pictures) over an earlier
// export: the earlier file keeps its bytes and nothing is left beside it.
TEST(FrameOverlayExport, AFailedExportLeavesTheEarlierOutputAsItWas) {
    Scene scene(20);
    const auto& [tmp, media, clip, frames] = scene;
    // Overwrites all 20 frames with text, so the run itself fails while reading them.
    for (int i = 0; i < 20; ++i) std::ofstream(fs::path(frames) / frame_file_name(i), std::ios::trunc) << "no picture";
    const auto output = media.path() / "prev.mp4";
    // An earlier export at the output path, which the failure must not touch.
    std::ofstream(output) << "the user's earlier export";
    testing::RecordingApp app;
    const auto result = export_video_pixi(app, {clip.string(), output.string(), frames, 10});
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("PixiJS export failed: ")) << result.error();
    EXPECT_EQ(testing::read_file(output), "the user's earlier export");
    // No file with the .kavri_ prefix of the temporary output is left beside the output.
    EXPECT_EQ(testing::names_in(media.path(), ".kavri_"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(frames));
}

// H.264 in 4:2:0 has no odd sizes: a 321 x 241 source gives a playable
// 320 x 240 video whose captions sit where they sit on a 320 x 240 source.
TEST(FrameOverlayExport, OddSizedSourcesAreCutToEvenSizes) {
    testing::ScopedTmpdir tmp;
    testing::TempDir media;
    std::vector<testing::Box> boxes;
    // The same run for an even size and an odd size.
    for (const std::string size : {"320:240", "321:241"}) {
        // The clip is made in yuv444p, which allows odd sizes, so the odd source really is 321 ×
        // 241.
        const auto clip = make_clip(media.path(), "clip.mp4", "aac",
                                    "color=c=0x2050A0:r=10:d=2,scale=" + size + ",format=yuv444p", "yuv444p");
        const auto frames = make_frames(media.path(), 20, size);
        // std::stoi stops at the colon, so "321:241" gives the width, 321.
        ASSERT_EQ(testing::probe_streams(clip)["streams"][0]["width"], std::stoi(size)) << size;
        const auto output = media.path() / "out.mp4";
        testing::RecordingApp app;
        const auto result = export_video_pixi(app, {clip.string(), output.string(), frames, 10});
        ASSERT_TRUE(result.ok()) << size << ": " << result.error();
        const auto info = probe_streams(output);
        EXPECT_EQ(info["streams"][0]["pix_fmt"], "yuv420p") << size;
        // Both come out 320 × 240: the odd column and row are cut from the right and the bottom.
        EXPECT_EQ(info["streams"][0]["width"], kWidth) << size;
        EXPECT_EQ(info["streams"][0]["height"], kHeight) << size;
        EXPECT_EQ(info["streams"][0]["nb_read_frames"], "20") << size;
        const auto frame = rgb_frame(output, 5);
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(kWidth * kHeight * 3)) << size;
        // box_of gives the bounds of the near-white pixels, which are the caption box.
        boxes.push_back(testing::box_of(frame, kWidth, kHeight, [](int r, int g, int b) {
            return r > 200 && g > 200 && b > 200;
        }));
    }
    // In both videos the box sits where it was drawn, within a pixel, because the crop keeps the
    // top-left corner.
    for (const auto& box : boxes) {
        EXPECT_NEAR(box.left, kBoxX, 1);
        EXPECT_NEAR(box.top, kBoxY, 1);
        EXPECT_NEAR(box.right, kBoxX + kBoxW - 1, 1);
        EXPECT_NEAR(box.bottom, kBoxY + kBoxH - 1, 1);
    }
}

// Refusals: nothing is run, and the frame folder (or the folder that is not
// one) stays as it is.
TEST(FrameOverlayExport, RefusesToOverwriteTheSource) {
    Scene scene(20);
    const auto& [tmp, media, clip, frames] = scene;
    const auto before = fs::file_size(clip);
    fs::create_symlink(clip, media.path() / "link.mp4");
    // The source by its own path, through a /./ step and through a symlink: each one counts as the
    // source.
    for (const auto& same : {clip, media.path() / "." / "clip.mp4", media.path() / "link.mp4"}) {
        testing::RecordingApp app;
        const auto result = export_video_pixi(app, {clip.string(), same.string(), frames, 10});
        ASSERT_FALSE(result.ok()) << same;
        EXPECT_EQ(result.error(), kOutputIsSource);
        EXPECT_TRUE(app.events().empty());
    }
    EXPECT_EQ(fs::file_size(clip), before);
    // The source keeps its size and the frame folder keeps its last frame: this refusal removes
    // nothing.
    EXPECT_TRUE(fs::exists(fs::path(frames) / "000019.png"));
}

TEST(FrameOverlayExport, RefusesAFolderItDidNotMakeAndLeavesItAlone) {
    Scene scene(3);
    const auto& [tmp, media, clip, frames] = scene;
    const auto mine = media.path() / "my_frames";
    fs::create_directory(mine);
    fs::copy_file(fs::path(frames) / "000000.png", mine / "000000.png");
    // A folder in the temporary folder that has the program's name prefix but not the rest of its
    // form.
    const auto disguised = tmp.path() / "kavri_pixi_not-a-uuid";
    fs::create_directory(disguised);
    // A plain folder, the disguised one, a folder that does not exist and the parent of a real
    // frame folder spelt with ..: each is refused, naming the folder as given.
    for (const auto& folder : {mine.string(), disguised.string(), (tmp.path() / "missing").string(),
                               (fs::path(frames) / "..").string()}) {
        testing::RecordingApp app;
        const auto result = export_video_pixi(app, {clip.string(), (media.path() / "out.mp4").string(), folder, 10});
        ASSERT_FALSE(result.ok()) << folder;
        EXPECT_EQ(result.error(), std::string(kNotAFrameFolder) + folder);
        EXPECT_TRUE(app.events().empty());
    }
    EXPECT_TRUE(fs::exists(mine / "000000.png"));
    EXPECT_TRUE(fs::exists(disguised));
    EXPECT_FALSE(fs::exists(media.path() / "out.mp4"));
}

TEST(FrameOverlayExport, AFailedProbeRunsNothingAndKeepsTheFolder) {
    testing::ScopedTmpdir tmp;
    testing::TempDir media;
    const auto tone = media.path() / "tone.m4a";
    // One second of tone and no video stream.
    ffmpeg({"-f", "lavfi", "-i", "sine=d=1", tone.string()});
    const auto frames = make_frames(media.path(), 3);
    testing::RecordingApp app;
    const auto result = export_video_pixi(app, {tone.string(), (media.path() / "out.mp4").string(), frames, 10});
    ASSERT_FALSE(result.ok());
    // The export stops with "No video" before ffmpeg runs and leaves the frame folder as it was.
    EXPECT_EQ(result.error(), "No video");
    EXPECT_TRUE(fs::exists(fs::path(frames) / "000002.png"));
    EXPECT_TRUE(app.events().empty());
}

// A stand-in ffmpeg that fails after some progress: the folder still goes and
// the final event still comes, before the message.
TEST(FrameOverlayExport, FailingFfmpegStillRemovesTheFolder) {
    Scene scene(60);
    const auto& [tmp, media, clip, frames] = scene;
    // A shell script takes ffmpeg's place. It writes each argument on its own line to args.log,
    // prints one progress block at 1 s, writes two error lines ending in CR LF and exits with 1.
    const auto fake = media.path() / "ffmpeg";
    const auto log = media.path() / "args.log";
    std::ofstream(fake) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log.string()
                        << "'\nprintf 'out_time_us=1000000\\nprogress=continue\\n'\n"
                        << "printf 'Error while decoding\\r\\nConversion failed!\\r\\n' >&2\nexit 1\n";
    // Made executable so it can be run in ffmpeg's place.
    fs::permissions(fake, fs::perms::owner_all);

    testing::RecordingApp app;
    const auto output = media.path() / "out.mp4";
    // ExportTools names the program to run and the video encoder. At 29.97… fps the 2 s clip needs
    // 60 frames, which the scene holds.
    const auto result = export_video_pixi(app, {clip.string(), output.string(), frames, 29.97002997002997},
                                          ExportTools{fake.string(), "libx264"});
    ASSERT_FALSE(result.ok());
    // The error is ffmpeg's standard error after the export's prefix, with CR LF turned into LF.
    EXPECT_EQ(result.error(), "PixiJS export failed: Error while decoding\nConversion failed!\n");
    EXPECT_FALSE(fs::exists(frames));
    const auto events = app.events();
    ASSERT_EQ(events.size(), 2u);
    // Progress at 1 s of 2 s gives 50 percent, and the closing 100 percent event still comes
    // although the run failed.
    EXPECT_EQ(events[0].payload, R"({"percent":50.0,"current_time":1.0,"total_duration":2.0})");
    EXPECT_EQ(events[1].payload, R"({"percent":100.0,"current_time":2.0,"total_duration":2.0})");

    // ffmpeg writes a hidden file beside the output, which goes with the failure.
    auto args = testing::file_lines(log);
    ASSERT_FALSE(args.empty());
    // The last argument is the file the run writes: hidden, beside the output, with the .kavri_
    // prefix and the .mp4 ending.
    const auto written = args.back();
    args.pop_back();
    EXPECT_TRUE(written.starts_with("file:" + media.path().string() + "/.kavri_") && written.ends_with(".mp4"))
        << written;
    // Dropping the 5 characters of "file:" gives its path, which must be gone after the failure.
    EXPECT_FALSE(fs::exists(written.substr(5)));
    // The whole command line: the source, then the frames at the given rate through their %06d
    // pattern. Then an overlay that stops with the shorter input, a crop to even sizes, x264 at
    // medium and CRF 23 in yuv420p, and progress on standard output every half second. Last come
    // the copied AAC audio and -y to overwrite.
    const std::vector<std::string> expected = {
        "-i", "file:" + clip.string(), "-framerate", "29.97002997002997", "-i", "file:" + frames + "/%06d.png",
        "-filter_complex", "[0:v][1:v]overlay=format=yuv420:shortest=1,crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0",
        "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p", "-progress", "pipe:1",
        "-stats_period", "0.5", "-c:a", "copy", "-y"};
    EXPECT_EQ(args, expected);
}

TEST(FrameOverlayExport, FrameRateText) {
    // Rates are spelt as plain decimals with no exponent, even for 1e-7 or 1e21, and no trailing
    // zeros; 30000/1001 becomes 29.97002997002997.
    const std::vector<std::pair<double, std::string>> table = {
        {30, "30"},       {30.0, "30"},     {25.5, "25.5"},  {23.976, "23.976"}, {30000.0 / 1001, "29.97002997002997"},
        {1e-7, "0.0000001"}, {1e21, "1000000000000000000000"}, {0, "0"},       {-5, "-5"}};
    for (const auto& [fps, text] : table) EXPECT_EQ(frame_rate_text(fps), text) << text;
}

TEST(FrameOverlayExport, FramePatternDoublesPercentSigns) {
    // The folder follows "file:", with /%06d.png added. Each percent sign in the folder is doubled
    // so the pattern reader takes it literally, so %% becomes %%%%.
    EXPECT_EQ(frame_pattern("/tmp/kavri_pixi_x"), "file:/tmp/kavri_pixi_x/%06d.png");
    EXPECT_EQ(frame_pattern("/tmp/100%d/kavri_pixi_x"), "file:/tmp/100%%d/kavri_pixi_x/%06d.png");
    EXPECT_EQ(frame_pattern("/t/%%"), "file:/t/%%%%/%06d.png");
}

TEST(FrameOverlayExport, ThroughTheCommandTable) {
    Scene scene(20);
    const auto& [tmp, media, clip, frames] = scene;
    const auto output = (media.path() / "clip_subtitled.mp4").string();
    // The command takes videoPath, outputPath, framesDir and fps, and replies with the output
    // path.
    const auto reply = testing::call_command(
        "export_video_pixi", {{"videoPath", clip.string()}, {"outputPath", output}, {"framesDir", frames}, {"fps", 10}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(testing::reply_value(reply), output);
    EXPECT_FALSE(fs::exists(frames));

    const auto refused = testing::call_command(
        "export_video_pixi", {{"videoPath", clip.string()}, {"outputPath", clip.string()}, {"framesDir", frames},
                              {"fps", 10}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(testing::reply_value(refused), "Refused: the output file is the source video");
}

// The page's caption pictures (one per change, cut to their boxes): a white
// box with a half-transparent rim, somewhere along a row, or nothing.
struct Picture {
    std::uint64_t frame;
    int slot;  // where along the row; -1: a blank frame
};

FrameImage picture_box(const Picture& picture) {
    // A blank frame keeps its frame number with an empty box.
    if (picture.slot < 0) return FrameImage{picture.frame, 0, 0, 0, 0};
    // Slot n is 24 × 18 at x = 10 + 30n, y = 150, so slot 6 ends at x 213 and all seven slots fit
    // along one row within 320.
    return FrameImage{picture.frame, static_cast<std::uint32_t>(10 + 30 * picture.slot), 150, 24, 18};
}

std::vector<std::uint8_t> picture_pixels(const FrameImage& box) {
    std::vector<std::uint8_t> pixels;
    for (std::uint32_t y = 0; y < box.height; ++y) {
        for (std::uint32_t x = 0; x < box.width; ++x) {
            // Rim pixels are half transparent, with premultiplied colour (128, 40, 128); the
            // inside is opaque white.
            const bool rim = x == 0 || y == 0 || x + 1 == box.width || y + 1 == box.height;
            const std::uint8_t a = rim ? 128 : 255;
            pixels.insert(pixels.end(), {a, static_cast<std::uint8_t>(rim ? 40 : 255), a, a});
        }
    }
    return pixels;
}

void write_file(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<long>(bytes.size()));
}

// A fresh frame folder with the pictures as write_frame_images leaves them.
std::string write_pictures(const std::vector<Picture>& pictures, int width = kWidth, int height = kHeight) {
    // One TGA per picture, named by its frame and made for the given frame size.
    const auto folder = create_frame_folder();
    EXPECT_TRUE(folder.ok()) << folder.error();
    for (const auto& picture : pictures) {
        const auto box = picture_box(picture);
        write_file(fs::path(*folder) / caption_image_name(picture.frame),
                   caption_image_file(width, height, box, picture_pixels(box)));
    }
    return *folder;
}

// The same pictures as a PNG for every frame, the frame batches' way.
std::string write_png_frames(const std::vector<Picture>& pictures, std::uint64_t count, const fs::path& scratch) {
    const auto folder = create_frame_folder();
    EXPECT_TRUE(folder.ok()) << folder.error();
    // shown indexes the picture in force. For each frame it moves on while the next picture starts
    // at or before that frame, so the pictures must be in frame order, and the first one is used
    // from frame 0 whatever its own frame.
    std::size_t shown = 0;
    for (std::uint64_t frame = 0; frame < count; ++frame) {
        while (shown + 1 < pictures.size() && pictures[shown + 1].frame <= frame) ++shown;
        // PNGs are cached by slot in scratch and kept across calls; this works because a picture's
        // box and pixels depend only on its slot.
        const auto png = scratch / ("slot" + std::to_string(pictures[shown].slot) + ".png");
        if (!fs::exists(png)) {
            // The picture on its whole frame.
            const auto tga = scratch / "picture.tga";
            const auto box = picture_box(pictures[shown]);
            const auto picture = caption_image_file(kWidth, kHeight, box, picture_pixels(box));
            // The header is built directly and the picture is laid over the whole frame, giving a
            // full-size TGA that ffmpeg turns into an RGBA PNG.
            const CaptionImageHeader header{kWidth, kHeight, FrameImage{0, box.x, box.y, box.width, box.height}};
            const auto whole = overlay_image_file(picture, header, {0, 0, kWidth, kHeight});
            EXPECT_TRUE(whole.ok());
            write_file(tga, whole ? *whole : std::vector<std::uint8_t>{});
            ffmpeg({"-i", tga.string(), "-pix_fmt", "rgba", png.string()});
        }
        // Each frame gets its own copy, named as the PNG sequence expects.
        fs::copy_file(png, fs::path(*folder) / frame_file_name(frame));
    }
    return *folder;
}

std::string all_rgb_frames(const fs::path& video) {
    // All frames as rgb24, one after another, each kWidth × kHeight × 3 bytes.
    const auto run = run_process("ffmpeg", {"-v", "error", "-i", "file:" + video.string(), "-f", "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_TRUE(run && run->success());
    return run ? run->out : std::string();
}

// Every pixel of every frame within 2 of the other video's.
void expect_same_frames(const std::string& got, const std::string& expected) {
    // Equal sizes mean equal frame counts. The loop stops at the first byte more than 2 apart,
    // since FAIL ends the function.
    ASSERT_EQ(got.size(), expected.size());
    const std::size_t frame_bytes = kWidth * kHeight * 3;
    for (std::size_t at = 0; at < got.size(); ++at) {
        const int difference = std::abs(static_cast<std::uint8_t>(got[at]) - static_cast<std::uint8_t>(expected[at]));
        if (difference > 2) {
            // Turns the byte offset into a frame number and the pixel's column and row for the
            // message.
            const auto pixel = (at % frame_bytes) / 3;
            FAIL() << "frame " << at / frame_bytes << ", pixel (" << pixel % kWidth << "," << pixel / kWidth
                   << "): " << difference << " apart";
        }
    }
}

// The road of the page's pictures gives, frame for frame, the video that a
// PNG for every frame gives: each picture from its own frame on (at an NTSC
// rate, whose frames do not fall on whole microseconds), the last to the end.
TEST(FrameOverlayExport, CaptionPicturesGiveTheVideoOfAPngForEveryFrame) {
    testing::ScopedTmpdir tmp;
    testing::TempDir media;
    constexpr double kNtsc = 30000.0 / 1001;
    const auto clip = make_clip(media.path(), "clip.mp4", "aac", "testsrc2=size=320x240:rate=30000/1001:d=2");
    // 2 s at 30000/1001 fps is 59.94 frames, rounded up to 60.
    const auto needed = frames_needed(2, kNtsc);
    ASSERT_EQ(needed, 60u);
    // The first list has blanks, pictures one frame apart and a change on the last frame, 59. The
    // second starts with a visible picture and has a blank partway through.
    for (const auto& pictures : std::vector<std::vector<Picture>>{
             {{0, -1}, {1, 0}, {2, 1}, {3, 2}, {10, -1}, {11, 3}, {30, 4}, {31, -1}, {44, 5}, {59, 6}},
             {{0, 2}, {25, -1}, {26, 1}, {40, 0}}}) {
        const auto png_frames = write_png_frames(pictures, needed, media.path());
        const auto picture_frames = write_pictures(pictures);
        testing::RecordingApp app;
        const auto from_pngs = media.path() / "from_pngs.mp4";
        const auto from_pictures = media.path() / "from_pictures.mp4";
        // Both routes use the same clip, rate and app; only the frame folder differs.
        ASSERT_TRUE(export_video_pixi(app, {clip.string(), from_pngs.string(), png_frames, kNtsc}).ok());
        const auto result = export_video_pixi(app, {clip.string(), from_pictures.string(), picture_frames, kNtsc});
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_FALSE(fs::exists(picture_frames));
        EXPECT_EQ(probe_streams(from_pictures)["streams"][0]["nb_read_frames"], "60");
        EXPECT_EQ(probe_streams(from_pictures)["streams"].size(), 2u);

        const auto expected = all_rgb_frames(from_pngs);
        const auto got = all_rgb_frames(from_pictures);
        // Every frame of the caption-picture video must be within 2 of the PNG one.
        expect_same_frames(got, expected);
        const std::size_t frame_bytes = kWidth * kHeight * 3;
        // And the pictures are there: frame 1 of the first list shows slot 0 in white.
        if (pictures[1].frame == 1) {
            // Only the first list has a picture at frame 1. Slot 0's box spans x 10 to 33 and y
            // 150 to 167, so (22, 159) lies inside it, away from the rim.
            const auto frame1 = got.substr(frame_bytes, frame_bytes);
            for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(channel(frame1, 10 + 12, 150 + 9, ch), 255, 8);
        }
    }
}

// The pictures as the page sends them to a stream: batches of write_frame_images.
FrameImagesRequest picture_batch(const std::string& folder, const std::vector<Picture>& pictures) {
    // The request holds the folder, the frame size, the boxes, and all their pixels one after
    // another in box order.
    FrameImagesRequest request{folder, kWidth, kHeight, {}, {}};
    for (const auto& picture : pictures) {
        const auto box = picture_box(picture);
        request.images.push_back(box);
        const auto pixels = picture_pixels(box);
        request.pixels.insert(request.pixels.end(), pixels.begin(), pixels.end());
    }
    return request;
}

// The caption row of picture_box: every slot fits.
constexpr CropBox kRowBox{0, 140, kWidth, 40};

// Streamed while they are drawn, the pictures give the video that their files give.
TEST(FrameStream, StreamedPicturesGiveTheVideoOfThePictureFiles) {
    testing::ScopedTmpdir tmp;
    testing::TempDir media;
    constexpr double kNtsc = 30000.0 / 1001;
    const auto clip = make_clip(media.path(), "clip.mp4", "aac", "testsrc2=size=320x240:rate=30000/1001:d=2");
    const std::vector<Picture> pictures = {{0, -1}, {1, 0}, {2, 1}, {3, 2}, {10, -1}, {11, 3}, {30, 4}, {31, -1}, {44, 5}, {59, 6}};
    testing::RecordingApp app;
    const auto from_files = media.path() / "from_files.mp4";
    ASSERT_TRUE(export_video_pixi(app, {clip.string(), from_files.string(), write_pictures(pictures), kNtsc}).ok());

    const auto folder = create_frame_folder();
    ASSERT_TRUE(folder.ok());
    const auto streamed = media.path() / "streamed.mp4";
    // kRowBox covers rows 140 to 179 across the frame, which holds every slot's box at y 150 to
    // 167. The stream takes the folder, source, output, rate, frame size and that box.
    const auto begun = begin_frame_stream(app, {*folder, clip.string(), streamed.string(), kNtsc, kWidth, kHeight, kRowBox});
    ASSERT_TRUE(begun.ok()) << begun.error();
    const auto events_before = app.events().size();
    // Two batches, the first four pictures and then the rest.
    for (const auto& batch : {std::vector<Picture>(pictures.begin(), pictures.begin() + 4),
                              std::vector<Picture>(pictures.begin() + 4, pictures.end())}) {
        const auto written = stream_frame_images(picture_batch(*folder, batch));
        ASSERT_TRUE(written.has_value());
        ASSERT_TRUE(written->ok()) << written->error();
    }
    // Nothing is announced while the page still draws.
    EXPECT_EQ(app.events().size(), events_before);
    // Finishing runs the export: it returns the output path, removes the folder, and only now
    // sends progress events.
    const auto finished = finish_frame_stream(*folder);
    ASSERT_TRUE(finished.has_value());
    ASSERT_TRUE(finished->ok()) << finished->error();
    // finish_frame_stream gives an optional result; a value means the folder had a stream.
    EXPECT_EQ(**finished, streamed.string());
    EXPECT_FALSE(fs::exists(*folder));
    EXPECT_GT(app.events().size(), events_before);
    EXPECT_EQ(probe_streams(streamed)["streams"][0]["nb_read_frames"], "60");
    EXPECT_EQ(probe_streams(streamed)["streams"].size(), 2u);
    expect_same_frames(all_rgb_frames(streamed), all_rgb_frames(from_files));
    // The folder has no stream any more: its pictures would go to files again.
    EXPECT_FALSE(finish_frame_stream(*folder).has_value());
}

TEST(FrameStream, RefusesPicturesOutOfOrderOrOutsideTheBoxAndThrowsAnAbandonedVideoAway) {
    testing::ScopedTmpdir tmp;
    testing::TempDir media;
    const auto clip = make_clip(media.path(), "clip.mp4", "aac", "testsrc2=size=320x240:rate=30:d=2");
    testing::RecordingApp app;
    const auto folder = create_frame_folder();
    ASSERT_TRUE(folder.ok());
    const auto output = media.path() / "abandoned.mp4";
    // 30 fps here. While this stream is open, a second begin for the same folder is refused.
    ASSERT_TRUE(begin_frame_stream(app, {*folder, clip.string(), output.string(), 30, kWidth, kHeight, kRowBox}).ok());
    // A second stream for the same folder is refused.
    EXPECT_FALSE(begin_frame_stream(app, {*folder, clip.string(), output.string(), 30, kWidth, kHeight, kRowBox}).ok());

    struct Case {
        const char* name;
        std::vector<Picture> pictures;
        std::string error;
    };
    // The cases run in order on one stream. The first frame must be 0, and each later one must
    // come after the last one accepted. A refused batch changes nothing, so frame 0 is still
    // accepted after frame 3 was refused.
    const std::vector<Case> cases = {
        {"not from frame 0", {{3, 0}}, "frame 3 is out of frame order"},
        {"frame 0", {{0, 1}, {5, 2}}, ""},
        {"frame 5 again", {{5, 3}}, "frame 5 is out of frame order"},
        {"later frames", {{6, -1}, {9, 4}}, ""},
    };
    for (const auto& test : cases) {
        const auto written = stream_frame_images(picture_batch(*folder, test.pictures));
        ASSERT_TRUE(written.has_value()) << test.name;
        if (test.error.empty()) {
            EXPECT_TRUE(written->ok()) << test.name << ": " << written->error();
        } else {
            ASSERT_FALSE(written->ok()) << test.name;
            EXPECT_EQ(written->error(), std::string(kInvalidFrameImages) + test.error) << test.name;
        }
    }
    // Far from the box, and one row past it: still inside the margin laid
    // over the video, yet outside the box the page asked for.
    for (const std::uint32_t y : {100u, 163u}) {
        // Frame 12 comes after the accepted 9, so only the place is wrong. y 100 is above the box,
        // and y 163 puts the 18-row picture's last row at 180, one past the box's row 179.
        auto outside = picture_batch(*folder, {{12, 0}});
        outside.images[0].y = y;
        const auto refused = stream_frame_images(outside);
        ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(refused->error(), std::string(kInvalidFrameImages) + "frame 12 " + std::string(kOutsideStreamBox)) << y;
    }

    // Abandoning ends the stream: later batches find none, and the output is never made.
    abandon_frame_stream(*folder);
    EXPECT_FALSE(stream_frame_images(picture_batch(*folder, {{20, 0}})).has_value());
    EXPECT_FALSE(fs::exists(output));
    // Nothing but the source is left beside it: no half-written video.
    EXPECT_EQ(std::distance(fs::directory_iterator(media.path()), fs::directory_iterator()), 1);
}

TEST(FrameOverlayExport, CaptionPicturesMustBeginAtFrameZeroAndShareOneSize) {
    testing::ScopedTmpdir tmp;
    testing::TempDir media;
    const auto clip = make_clip(media.path(), "clip.mp4", "aac");
    // Pictures that start at frame 3 leave frames 0 to 2 without one.
    const auto late = write_pictures({{3, 0}});
    // Frame 0 is made at 320 × 240; frame 5 is then written for a frame twice as wide.
    auto mixed = write_pictures({{0, 0}});
    const auto box = picture_box({5, 1});
    write_file(fs::path(mixed) / caption_image_name(5), caption_image_file(kWidth * 2, kHeight, box, picture_pixels(box)));
    // Both are refused, with the folder removed and no event sent.
    const std::vector<std::pair<std::string, std::string>> table = {
        {late, "PixiJS export failed: frame 000000 has no caption picture"},
        {mixed, "PixiJS export failed: 000005.tga differs in size from 000000.tga"},
    };
    for (const auto& [folder, message] : table) {
        testing::RecordingApp app;
        const auto result = export_video_pixi(app, {clip.string(), (media.path() / "out.mp4").string(), folder, 10});
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), message);
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_TRUE(app.events().empty());
    }
}

// A folder whose path ffmpeg could read as a pattern or an option.
TEST(FrameOverlayExport, CaptionPicturesInAnOddlyNamedTemporaryFolder) {
    testing::ScopedTmpdir tmp;
    // A temporary folder whose name holds a percent pattern, a space and single quotes; the frame
    // folder is made inside it.
    fs::create_directory(tmp.path() / "100%d %s 'quoted'");
    ::setenv("TMPDIR", (tmp.path() / "100%d %s 'quoted'").c_str(), 1);
    testing::TempDir media;
    const auto clip = make_clip(media.path(), "clip.mp4", "aac");
    // Blank at frame 0, slot 1 from frame 5, blank again from 12, over 20 frames at 10 fps.
    const auto frames = write_pictures({{0, -1}, {5, 1}, {12, -1}});
    const auto output = media.path() / "out.mp4";
    testing::RecordingApp app;
    const auto result = export_video_pixi(app, {clip.string(), output.string(), frames, 10});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(probe_streams(output)["streams"][0]["nb_read_frames"], "20");
    const auto white = [](int r, int g, int b) { return r > 200 && g > 200 && b > 200; };
    // The bounds of the near-white pixels in one frame; the checks below read a right of -1 as no
    // box.
    const auto at = [&](int frame) { return testing::box_of(rgb_frame(output, frame), kWidth, kHeight, white); };
    EXPECT_EQ(at(3).right, -1);
    // Slot 1's box starts at (40, 150), but its half-transparent rim is not near-white, so the
    // white area starts one pixel in, at (41, 151).
    EXPECT_NEAR(at(7).left, 41, 1);
    EXPECT_NEAR(at(7).top, 151, 1);
    EXPECT_EQ(at(15).right, -1);
}

TEST(FrameOverlayExport, CaptionConcatList) {
    // Pictures at frames 0, 5 and 12, over 20 frames at 10 fps.
    const std::vector<CaptionPicture> pictures = {{0, "000000.tga"}, {5, "000005.tga"}, {12, "000012.tga"}};
    const auto entry = [](const char* name, const char* duration, const char* rate = "10") {
        return std::string("file '") + name + "'\noption framerate " + rate + "\noption pattern_type none\nduration " +
               duration + "\n";
    };
    // Each picture lasts until the next one's frame: 5 frames is 0.5 s and 7 frames is 0.7 s. The
    // last picture's 8 frames are split into 7 and a final entry of 0.1 s. pattern_type none keeps
    // names from being read as patterns.
    EXPECT_EQ(caption_concat_list(pictures, 20, 10), "ffconcat version 1.0\n" + entry("000000.tga", "0.500000") +
                                                         entry("000005.tga", "0.700000") + entry("000012.tga", "0.700000") +
                                                         entry("000012.tga", "0.100000"));
    // A last picture of one frame is not split; frames past the end still get one.
    EXPECT_EQ(caption_concat_list({{0, "000000.tga"}, {19, "000019.tga"}}, 20, 10),
              "ffconcat version 1.0\n" + entry("000000.tga", "1.900000") + entry("000019.tga", "0.100000"));
    EXPECT_EQ(caption_concat_list({{0, "000000.tga"}}, 0, 10), "ffconcat version 1.0\n" + entry("000000.tga", "0.100000"));
    // At an NTSC rate the durations add up to each picture's rounded start.
    const auto ntsc = caption_concat_list({{0, "a"}, {1, "b"}, {2, "c"}}, 4, 30000.0 / 1001);
    EXPECT_EQ(ntsc, "ffconcat version 1.0\n" + entry("a", "0.033367", "29.97002997002997") +
                        entry("b", "0.033366", "29.97002997002997") + entry("c", "0.033367", "29.97002997002997") +
                        entry("c", "0.033367", "29.97002997002997"));
}

TEST(FrameOverlayExport, CaptionCropCoversEveryBoxWithAMarginAtEvenCorners) {
    struct Case {
        const char* label;
        std::vector<FrameImage> boxes;
        std::uint32_t width, height;
        CropBox crop;
    };
    // Rows are (boxes, frame size, crop). The numbers fit a 16-pixel margin around all drawn
    // boxes, with the corner moved down and the far edge moved up to even values, then clamped to
    // the frame. The box at x 101, width 300 gives 85 → 84 and 417 → 418, so width 334; y 851,
    // height 99 gives 835 → 834 and 966, so height 132. Blank boxes are left out, and with nothing
    // drawn the crop is 2 × 2.
    const std::vector<Case> table = {
        {"nothing drawn", {{0, 0, 0, 0, 0}, {9, 5, 5, 0, 3}}, 1920, 1080, {0, 0, 2, 2}},
        {"one box", {{0, 101, 851, 300, 99}}, 1920, 1080, {84, 834, 334, 132}},
        {"two boxes and a blank", {{0, 101, 851, 300, 99}, {4, 0, 0, 0, 0}, {9, 1500, 900, 20, 20}}, 1920, 1080,
         {84, 834, 1452, 132}},
        {"at the corners", {{0, 0, 0, 10, 10}, {1, 1900, 1070, 20, 10}}, 1920, 1080, {0, 0, 1920, 1080}},
        {"odd frame", {{0, 300, 230, 21, 11}}, 321, 241, {284, 214, 37, 27}},
    };
    for (const auto& c : table) EXPECT_EQ(caption_crop(c.boxes, c.width, c.height), c.crop) << c.label;
    // The filter places the overlay at the crop's corner, stops with the shorter input and cuts
    // the result to even sizes.
    EXPECT_EQ(caption_overlay_filter({84, 834, 334, 132}),
              "[0:v][1:v]overlay=84:834:format=yuv420:shortest=1,crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0");
}

}  // namespace
}  // namespace kavri
