#include "export/frame_overlay_export.hpp"

#include <stdlib.h>

#include <cmath>
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/process.hpp"
#include "export/frame_folder.hpp"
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

constexpr int kWidth = 320, kHeight = 240;
// The white box every caption frame carries.
constexpr int kBoxX = 100, kBoxY = 80, kBoxW = 60, kBoxH = 40;

// A fresh frame folder holding `count` transparent frames of `size` with the
// white box (drawn with geq: drawbox leaves the alpha of an RGBA picture at 0).
std::string make_frames(const fs::path& scratch, int count, const std::string& size = "320:240") {
    const auto folder = create_frame_folder();
    EXPECT_TRUE(folder.ok()) << folder.error();
    const auto frame = scratch / "frame.png";
    ffmpeg({"-f", "lavfi", "-i",
            "color=c=white,scale=" + size +
                ",format=rgba,geq=r=255:g=255:b=255:a=255*between(X\\,100\\,159)*between(Y\\,80\\,119)",
            "-frames:v", "1", frame.string()});
    for (int i = 0; i < count; ++i) fs::copy_file(frame, fs::path(*folder) / frame_file_name(i));
    return *folder;
}

int channel(const std::string& rgb, int x, int y, int c) { return testing::channel(rgb, kWidth, x, y, c); }

struct RealCase {
    const char* label;
    const char* clip_name;
    const char* audio_codec;
    const char* expected_audio;
    const char* tmp_subfolder;  // where the frame folder is made, "" for the temporary folder itself
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.label; }

class RealExport : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealExport, LaysTheFramesOverTheVideoAsPlayableH264) {
    const auto& c = GetParam();
    testing::ScopedTmpdir tmp;
    if (*c.tmp_subfolder) {
        fs::create_directory(tmp.path() / c.tmp_subfolder);
        ::setenv("TMPDIR", (tmp.path() / c.tmp_subfolder).c_str(), 1);  // ScopedTmpdir restores it
    }
    testing::TempDir media;
    const auto clip = make_clip(media.path(), c.clip_name, c.audio_codec);
    const auto frames = make_frames(media.path(), 20);
    const auto output = media.path() / "clip_subtitled.mp4";
    std::ofstream(output) << "an older export, replaced";

    testing::RecordingApp app;
    const auto result = export_video_pixi(app, {clip.string(), output.string(), frames, 10});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, output.string());
    EXPECT_FALSE(fs::exists(frames));
    ASSERT_FALSE(app.events().empty());
    EXPECT_EQ(app.events().back().payload, R"({"percent":100.0,"current_time":2.0,"total_duration":2.0})");

    const auto info = probe_streams(output);
    ASSERT_EQ(info["streams"].size(), 2u) << info;
    const auto& video = info["streams"][0];
    EXPECT_EQ(video["codec_name"], "h264");
    EXPECT_EQ(video["pix_fmt"], "yuv420p");
    EXPECT_EQ(video["nb_read_frames"], "20");
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 2.0, 0.1);
    EXPECT_EQ(info["streams"][1]["codec_type"], "audio");
    EXPECT_EQ(info["streams"][1]["codec_name"], c.expected_audio);

    const auto source = rgb_frame(clip, 5);
    const auto exported = rgb_frame(output, 5);
    ASSERT_EQ(exported.size(), static_cast<std::size_t>(kWidth * kHeight * 3));
    ASSERT_EQ(source.size(), exported.size());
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
    explicit Scene(int frame_count)
        : clip(make_clip(media.path(), "clip.mp4", "aac")), frames(make_frames(media.path(), frame_count)) {}

    testing::ScopedTmpdir tmp;
    testing::TempDir media;
    fs::path clip;
    std::string frames;
};

TEST(FrameOverlayExport, LongerFramesAreCutWhereTheVideoEnds) {
    Scene scene(25);
    const auto& [tmp, media, clip, frames] = scene;
    const auto output = media.path() / "out.mp4";
    testing::RecordingApp app;
    ASSERT_TRUE(export_video_pixi(app, {clip.string(), output.string(), frames, 10}).ok());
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
        for (const int index : c.removed) fs::remove(fs::path(frames) / frame_file_name(index));
        // Names ffmpeg's pattern does not read fill no gap.
        std::ofstream(fs::path(frames) / "10.png") << "x";
        std::ofstream(fs::path(frames) / "0000010.png") << "x";
        const auto output = media.path() / "out.mp4";
        fs::remove(output);
        testing::RecordingApp app;
        const auto result = export_video_pixi(app, {clip.string(), output.string(), frames, 10});
        EXPECT_EQ(result ? std::string() : result.error(), c.message) << c.label;
        EXPECT_EQ(fs::exists(output), c.message.empty()) << c.label;
        EXPECT_FALSE(fs::exists(frames)) << c.label;
        if (!c.message.empty()) {
            EXPECT_TRUE(app.events().empty()) << c.label;
        }
    }
}

TEST(FrameOverlayExport, FramesNeeded) {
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
    for (int i = 0; i < 20; ++i) std::ofstream(fs::path(frames) / frame_file_name(i), std::ios::trunc) << "no picture";
    const auto output = media.path() / "prev.mp4";
    std::ofstream(output) << "the user's earlier export";
    testing::RecordingApp app;
    const auto result = export_video_pixi(app, {clip.string(), output.string(), frames, 10});
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("PixiJS export failed: ")) << result.error();
    EXPECT_EQ(testing::read_file(output), "the user's earlier export");
    EXPECT_EQ(testing::names_in(media.path(), ".kavri_"), std::vector<std::string>{});
    EXPECT_FALSE(fs::exists(frames));
}

// H.264 in 4:2:0 has no odd sizes: a 321 x 241 source gives a playable
// 320 x 240 video whose captions sit where they sit on a 320 x 240 source.
TEST(FrameOverlayExport, OddSizedSourcesAreCutToEvenSizes) {
    testing::ScopedTmpdir tmp;
    testing::TempDir media;
    std::vector<testing::Box> boxes;
    for (const std::string size : {"320:240", "321:241"}) {
        const auto clip = make_clip(media.path(), "clip.mp4", "aac",
                                    "color=c=0x2050A0:r=10:d=2,scale=" + size + ",format=yuv444p", "yuv444p");
        const auto frames = make_frames(media.path(), 20, size);
        ASSERT_EQ(testing::probe_streams(clip)["streams"][0]["width"], std::stoi(size)) << size;
        const auto output = media.path() / "out.mp4";
        testing::RecordingApp app;
        const auto result = export_video_pixi(app, {clip.string(), output.string(), frames, 10});
        ASSERT_TRUE(result.ok()) << size << ": " << result.error();
        const auto info = probe_streams(output);
        EXPECT_EQ(info["streams"][0]["pix_fmt"], "yuv420p") << size;
        EXPECT_EQ(info["streams"][0]["width"], kWidth) << size;
        EXPECT_EQ(info["streams"][0]["height"], kHeight) << size;
        EXPECT_EQ(info["streams"][0]["nb_read_frames"], "20") << size;
        const auto frame = rgb_frame(output, 5);
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(kWidth * kHeight * 3)) << size;
        boxes.push_back(testing::box_of(frame, kWidth, kHeight, [](int r, int g, int b) {
            return r > 200 && g > 200 && b > 200;
        }));
    }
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
    for (const auto& same : {clip, media.path() / "." / "clip.mp4", media.path() / "link.mp4"}) {
        testing::RecordingApp app;
        const auto result = export_video_pixi(app, {clip.string(), same.string(), frames, 10});
        ASSERT_FALSE(result.ok()) << same;
        EXPECT_EQ(result.error(), kOutputIsSource);
        EXPECT_TRUE(app.events().empty());
    }
    EXPECT_EQ(fs::file_size(clip), before);
    EXPECT_TRUE(fs::exists(fs::path(frames) / "000019.png"));
}

TEST(FrameOverlayExport, RefusesAFolderItDidNotMakeAndLeavesItAlone) {
    Scene scene(3);
    const auto& [tmp, media, clip, frames] = scene;
    const auto mine = media.path() / "my_frames";
    fs::create_directory(mine);
    fs::copy_file(fs::path(frames) / "000000.png", mine / "000000.png");
    const auto disguised = tmp.path() / "kavri_pixi_not-a-uuid";
    fs::create_directory(disguised);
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
    ffmpeg({"-f", "lavfi", "-i", "sine=d=1", tone.string()});
    const auto frames = make_frames(media.path(), 3);
    testing::RecordingApp app;
    const auto result = export_video_pixi(app, {tone.string(), (media.path() / "out.mp4").string(), frames, 10});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "No video");
    EXPECT_TRUE(fs::exists(fs::path(frames) / "000002.png"));
    EXPECT_TRUE(app.events().empty());
}

// A stand-in ffmpeg that fails after some progress: the folder still goes and
// the final event still comes, before the message.
TEST(FrameOverlayExport, FailingFfmpegStillRemovesTheFolder) {
    Scene scene(60);
    const auto& [tmp, media, clip, frames] = scene;
    const auto fake = media.path() / "ffmpeg";
    const auto log = media.path() / "args.log";
    std::ofstream(fake) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log.string()
                        << "'\nprintf 'out_time_us=1000000\\nprogress=continue\\n'\n"
                        << "printf 'Error while decoding\\r\\nConversion failed!\\r\\n' >&2\nexit 1\n";
    fs::permissions(fake, fs::perms::owner_all);

    testing::RecordingApp app;
    const auto output = media.path() / "out.mp4";
    const auto result = export_video_pixi(app, {clip.string(), output.string(), frames, 29.97002997002997},
                                          ExportTools{fake.string(), "libx264"});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "PixiJS export failed: Error while decoding\nConversion failed!\n");
    EXPECT_FALSE(fs::exists(frames));
    const auto events = app.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, R"({"percent":50.0,"current_time":1.0,"total_duration":2.0})");
    EXPECT_EQ(events[1].payload, R"({"percent":100.0,"current_time":2.0,"total_duration":2.0})");

    // ffmpeg writes a hidden file beside the output, which goes with the failure.
    auto args = testing::file_lines(log);
    ASSERT_FALSE(args.empty());
    const auto written = args.back();
    args.pop_back();
    EXPECT_TRUE(written.starts_with("file:" + media.path().string() + "/.kavri_") && written.ends_with(".mp4"))
        << written;
    EXPECT_FALSE(fs::exists(written.substr(5)));
    const std::vector<std::string> expected = {
        "-i", "file:" + clip.string(), "-framerate", "29.97002997002997", "-i", "file:" + frames + "/%06d.png",
        "-filter_complex", "[0:v][1:v]overlay=format=yuv420:shortest=1,crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0",
        "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p", "-progress", "pipe:1",
        "-stats_period", "0.5", "-c:a", "copy", "-y"};
    EXPECT_EQ(args, expected);
}

TEST(FrameOverlayExport, FrameRateText) {
    const std::vector<std::pair<double, std::string>> table = {
        {30, "30"},       {30.0, "30"},     {25.5, "25.5"},  {23.976, "23.976"}, {30000.0 / 1001, "29.97002997002997"},
        {1e-7, "0.0000001"}, {1e21, "1000000000000000000000"}, {0, "0"},       {-5, "-5"}};
    for (const auto& [fps, text] : table) EXPECT_EQ(frame_rate_text(fps), text) << text;
}

TEST(FrameOverlayExport, FramePatternDoublesPercentSigns) {
    EXPECT_EQ(frame_pattern("/tmp/kavri_pixi_x"), "file:/tmp/kavri_pixi_x/%06d.png");
    EXPECT_EQ(frame_pattern("/tmp/100%d/kavri_pixi_x"), "file:/tmp/100%%d/kavri_pixi_x/%06d.png");
    EXPECT_EQ(frame_pattern("/t/%%"), "file:/t/%%%%/%06d.png");
}

TEST(FrameOverlayExport, ThroughTheCommandTable) {
    Scene scene(20);
    const auto& [tmp, media, clip, frames] = scene;
    const auto output = (media.path() / "clip_subtitled.mp4").string();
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

}  // namespace
}  // namespace kavri
