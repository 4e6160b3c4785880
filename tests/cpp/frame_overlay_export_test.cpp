#include "export/frame_overlay_export.hpp"

#include <stdlib.h>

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

// A fresh frame folder holding `count` transparent frames with the white box
// (drawn with geq: drawbox leaves the alpha of an RGBA picture at 0).
std::string make_frames(const fs::path& scratch, int count) {
    const auto folder = create_frame_folder();
    EXPECT_TRUE(folder.ok()) << folder.error();
    const auto frame = scratch / "frame.png";
    ffmpeg({"-f", "lavfi", "-i",
            "color=c=white:s=320x240,format=rgba,geq=r=255:g=255:b=255:a=255*between(X\\,100\\,159)*between(Y\\,80\\,119)",
            "-frames:v", "1", frame.string()});
    for (int i = 0; i < count; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%06d.png", i);
        fs::copy_file(frame, fs::path(*folder) / name);
    }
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

TEST(FrameOverlayExport, ShorterFramesEndTheVideoEarly) {
    Scene scene(8);
    const auto& [tmp, media, clip, frames] = scene;
    const auto output = media.path() / "out.mp4";
    testing::RecordingApp app;
    ASSERT_TRUE(export_video_pixi(app, {clip.string(), output.string(), frames, 10}).ok());
    EXPECT_EQ(probe_streams(output)["streams"][0]["nb_read_frames"], "8");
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
    Scene scene(3);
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

    const auto args = testing::file_lines(log);
    const std::vector<std::string> expected = {
        "-i", "file:" + clip.string(), "-framerate", "29.97002997002997", "-i",
        "file:" + frames + "/%06d.png", "-filter_complex", "[0:v][1:v]overlay=format=yuv420:shortest=1",
        "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p", "-progress", "pipe:1",
        "-stats_period", "0.5", "-c:a", "copy", "-y", "file:" + output.string()};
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
