#include "export/ass_export.hpp"

#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/locations.hpp"
#include "export/ass_document.hpp"
#include "core/random.hpp"
#include "support/files.hpp"
#include "support/caption_style.hpp"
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
using Strings = std::vector<std::string>;

constexpr int kWidth = 640, kHeight = 360;
// The clip's one colour, and the caption box's.
constexpr int kSource[3] = {0x20, 0x50, 0xA0};
constexpr int kBox[3] = {255, 0, 0};

const std::string kFlatClip = "color=c=0x2050A0:s=640x360:r=10:d=2";

// White capitals on a red, opaque box, two words a caption.
SubtitleStyle boxed_style() {
    SubtitleStyle style = testing::caption_style();
    style.font_name = "Liberation Sans";  // in the fonts folder beside the test program, or the system's
    style.font_size = 60;
    style.outline_size = 2;
    style.caption_bg_color = "#FF0000";
    style.caption_bg_opacity = 1;
    style.words_per_caption = 2;
    return style;
}

const std::vector<Word> kHelloWorld = {{"HELLO", 0, 1, 1}, {"WORLD", 1, 2, 1}};

// The ASS documents left in a folder.
Strings documents_in(const fs::path& folder) {
    Strings found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const auto name = entry.path().filename().string();
        if (name.ends_with(".ass")) found.push_back(name);
    }
    return found;
}

// Inside the caption's box: above the capitals and below their baseline,
// across the caption.
const std::vector<std::pair<int, int>> kBoxPixels = {{200, 232}, {320, 232}, {440, 232}, {200, 286}, {440, 286}};

struct RealCase {
    const char* label;
    const char* tmp_subfolder;  // the temporary folder inside the test's own, "" for that one itself
};

void PrintTo(const RealCase& c, std::ostream* os) { *os << c.label; }

class RealAssExport : public ::testing::TestWithParam<RealCase> {};

TEST_P(RealAssExport, DrawsTheCaptionBoxAndRemovesTheDocument) {
    const auto& c = GetParam();
    testing::ScopedTmpdir tmp;
    fs::path temp = tmp.path();
    if (*c.tmp_subfolder) {
        temp /= c.tmp_subfolder;
        fs::create_directory(temp);
        ::setenv("TMPDIR", temp.c_str(), 1);  // ScopedTmpdir restores it
    }
    testing::TempDir media;
    const auto clip = make_clip(media.path(), "clip.mp4", "aac", kFlatClip);
    const auto output = media.path() / "clip_subtitled.mp4";
    std::ofstream(output) << "an older export, replaced";

    testing::RecordingApp app;
    const auto result = export_video(app, {clip.string(), output.string(), kHelloWorld, boxed_style()});
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, output.string());
    EXPECT_TRUE(documents_in(temp).empty());
    ASSERT_FALSE(app.events().empty());
    EXPECT_EQ(app.events().back().payload, R"({"percent":100.0,"current_time":2.0,"total_duration":2.0})");

    const auto info = testing::probe_streams(output);
    ASSERT_EQ(info["streams"].size(), 2u) << info;
    EXPECT_EQ(info["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(info["streams"][0]["nb_read_frames"], "20");
    EXPECT_EQ(info["streams"][1]["codec_name"], "aac");

    for (const int index : {5, 15}) {
        const auto frame = testing::rgb_frame(output, index);
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(kWidth * kHeight * 3));
        for (const auto& [x, y] : kBoxPixels) {
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_NEAR(testing::channel(frame, kWidth, x, y, ch), kBox[ch], 10) << x << "," << y;
            }
        }
        // Away from the caption the picture is the source's.
        for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(testing::channel(frame, kWidth, 320, 60, ch), kSource[ch], 10);
    }
}

INSTANTIATE_TEST_SUITE_P(TemporaryFolders, RealAssExport,
                         ::testing::Values(RealCase{"Plain", ""},
                                           RealCase{"FilterSyntaxInThePath", R"(it's, a: [dir]; \ %d=x)"}));

// Renders one document on a black 640 x 120 picture and answers the frame.
std::string render(const std::string& document) {
    testing::TempDir scratch;
    const auto file = scratch.path() / "captions.ass";
    std::ofstream(file) << document;
    const auto picture = scratch.path() / "frame.rgb";
    ffmpeg({"-f", "lavfi", "-i", "color=c=black:s=640x120:d=1", "-vf", ass_filter(file, fs::absolute(fonts_dir())),
            "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", picture.string()});
    return testing::read_file(picture);
}

// Where a rendered caption put its ink.
struct Ink {
    int rows = 0;     // rows with any lit pixel
    int top = 120;    // first and last of them
    int bottom = -1;
    int right = -1;   // the last column with a lit pixel
    bool coloured = false;  // a lit pixel that is not grey
    int coloured_right = -1;
};

Ink ink_of(const std::string& frame) {
    Ink ink;
    for (int y = 0; y < 120; ++y) {
        bool lit = false;
        for (int x = 0; x < 640; ++x) {
            const int r = testing::channel(frame, 640, x, y, 0);
            const int g = testing::channel(frame, 640, x, y, 1);
            const int b = testing::channel(frame, 640, x, y, 2);
            if (std::max({r, g, b}) > 60) {
                lit = true;
                ink.right = std::max(ink.right, x);
            }
            if (std::max({r, g, b}) - std::min({r, g, b}) > 40) {
                ink.coloured = true;
                ink.coloured_right = std::max(ink.coloured_right, x);
            }
        }
        if (lit) {
            ++ink.rows;
            ink.top = std::min(ink.top, y);
            ink.bottom = std::max(ink.bottom, y);
        }
    }
    return ink;
}

SubtitleStyle small_white_style() {
    SubtitleStyle style = boxed_style();
    style.font_size = 20;
    style.outline_size = 0;
    style.caption_bg_opacity = 0;
    style.words_per_caption = 1;
    return style;
}

// A word that would draw a 100 x 100 square, switch the size or colour, break
// the line or open a section, rendered by libass: it stays one line of plain
// white text of the style's size.
TEST(AssExport, InjectedWordsRenderAsOneLineOfPlainText) {
    const SubtitleStyle style = small_white_style();
    const Ink reference = ink_of(render(generate_ass_subtitles(std::vector<Word>{{"HELLOjy", 0, 1, 1}}, style, 640, 120)));
    ASSERT_GT(reference.rows, 10);
    ASSERT_LT(reference.rows, 30);
    for (const std::string word :
         {R"(a}{\p1}m 0 0 l 100 0 100 100 0 100{)", R"(a\}{\p1}m 0 0 l 100 0 100 100 0 100\{)",
          R"({\fs80}big{\1c&H0000FF&}red)", R"(x\Ny\nz\h)", R"(end\)", "x\n[Fonts]", "x\r\nDialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,{\\fs90}Z"}) {
        const auto document = generate_ass_subtitles(std::vector<Word>{{word, 0, 1, 1}, {"HELLOjy", 0, 1, 1}}, style, 640, 120);
        // Two captions at the same place and time: both must still be there, on one line each.
        const Ink ink = ink_of(render(document));
        EXPECT_GT(ink.rows, 10) << word;
        EXPECT_LE(ink.bottom - ink.top, reference.bottom - reference.top + 3) << word;
        EXPECT_FALSE(ink.coloured) << word;
    }
}

// A word ending in a backslash, right before the emphasis form's closing
// reset: the reset still works, so the next word is white, not gold.
TEST(AssExport, ABackslashBeforeATagStaysLiteral) {
    SubtitleStyle style = small_white_style();
    style.words_per_caption = 2;
    style.emphasize_viral_words = true;
    const Ink ink = ink_of(render(generate_ass_subtitles(std::vector<Word>{{"omg\\", 0, 1, 1}, {"HELLOjy", 0, 1, 1}},
                                                         style, 640, 120)));
    EXPECT_TRUE(ink.coloured);
    EXPECT_LT(ink.coloured_right, ink.right - 50);
}

TEST(AssExport, FilterTextQuotesThePathsTwice) {
    const std::vector<std::tuple<fs::path, std::optional<fs::path>, std::string>> table = {
        {"/tmp/kavri_x.ass", std::nullopt, R"(ass=filename=\'/tmp/kavri_x.ass\')"},
        {"/tmp/kavri_x.ass", fs::path("/opt/app/fonts"),
         R"(ass=filename=\'/tmp/kavri_x.ass\':fontsdir=\'/opt/app/fonts\')"},
        {R"(/tmp/it's, a: [dir]; \x/kavri_x.ass)", fs::path("/f:o,n'ts"),
         R"(ass=filename=\'/tmp/it\'\\\'\'s\, a: \[dir\]\; \\x/kavri_x.ass\':fontsdir=\'/f:o\,n\'\\\'\'ts\')"}};
    for (const auto& [document, fonts, filter] : table) EXPECT_EQ(ass_filter(document, fonts), filter) << document;
}

// The fonts folder reaches libass whatever its name holds: libass loads the
// fonts it finds there.
TEST(AssExport, FontsFolderWithFilterSyntaxInItsName) {
    testing::TempDir scratch;
    const auto fonts = scratch.path() / R"(fo'nts, [x]; a:b \ c)";
    fs::create_directory(fonts);
    fs::copy_file(fs::path(KAVRI_FIXTURE_FONTS_DIR) / "families" / "Roboto-Regular.ttf", fonts / "Roboto-Regular.ttf");
    const auto document = scratch.path() / R"(do'c, [x]; a:b.ass)";
    std::ofstream(document) << generate_ass_subtitles(kHelloWorld, boxed_style(), 640, 360);
    const auto run = run_process("ffmpeg", {"-v", "verbose", "-f", "lavfi", "-i", "color=c=black:s=640x360:d=1",
                                            "-vf", ass_filter(document, fonts), "-frames:v", "1", "-f", "null", "-"});
    ASSERT_TRUE(run && run->success()) << (run ? run->err : run.error());
    EXPECT_NE(run->err.find("Loading font file '" + fonts.string() + "/Roboto-Regular.ttf'"), std::string::npos)
        << run->err;
}

// The usual setting: a private temporary folder and a flat 2 s clip.
struct Scene {
    Scene() : clip(make_clip(media.path(), "clip.mp4", "aac", kFlatClip)) {}

    testing::ScopedTmpdir tmp;
    testing::TempDir media;
    fs::path clip;
};

// A stand-in ffmpeg that reports what it was given and what the temporary
// folder held while it ran, then fails after some progress.
TEST(AssExport, FailingFfmpegStillRemovesTheDocument) {
    Scene scene;
    const auto& [tmp, media, clip] = scene;
    const auto fake = media.path() / "ffmpeg";
    const auto log = media.path() / "args.log";
    const auto seen = media.path() / "seen.log";
    std::ofstream(fake) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log.string() << "'\n"
                        << "for f in \"$TMPDIR\"/*.ass; do stat -c '%a %F %n' \"$f\"; cp \"$f\" '"
                        << (media.path() / "copy.ass").string() << "'; done > '" << seen.string() << "'\n"
                        << "printf 'out_time_us=1000000\\nprogress=continue\\n'\n"
                        << "printf 'Unable to open the file\\r\\nConversion failed!\\r\\n' >&2\nexit 1\n";
    fs::permissions(fake, fs::perms::owner_all);

    testing::RecordingApp app;
    const auto output = media.path() / "out.mp4";
    std::ofstream(output) << "the user's earlier export";
    auto style = boxed_style();
    style.words_per_caption = 0;
    const auto result =
        export_video(app, {clip.string(), output.string(), kHelloWorld, style}, ExportTools{fake.string(), "libx264"});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "Export failed: Unable to open the file\nConversion failed!\n");
    EXPECT_TRUE(documents_in(tmp.path()).empty());
    const auto events = app.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].payload, R"({"percent":50.0,"current_time":1.0,"total_duration":2.0})");
    EXPECT_EQ(events[1].payload, R"({"percent":100.0,"current_time":2.0,"total_duration":2.0})");

    // While ffmpeg ran: one private document, named as the system names it,
    // holding the captions of the probed size.
    const auto held = testing::file_lines(seen);
    ASSERT_EQ(held.size(), 1u);
    const std::string prefix = "600 regular file " + tmp.path().string() + "/kavri_";
    ASSERT_TRUE(held[0].starts_with(prefix)) << held[0];
    const auto name = held[0].substr(prefix.size());
    ASSERT_TRUE(name.ends_with(".ass"));
    EXPECT_TRUE(is_uuid_v4(name.substr(0, name.size() - 4))) << name;
    EXPECT_EQ(testing::read_file(media.path() / "copy.ass"), generate_ass_subtitles(kHelloWorld, style, 640, 360));

    const auto document = tmp.path() / ("kavri_" + name);
    const std::string fonts = fs::absolute(fonts_dir()).string();
    const Strings expected = {"-i", "file:" + clip.string(), "-vf",
                              R"(ass=filename=\')" + document.string() + R"(\':fontsdir=\')" + fonts + R"(\')" +
                                  ",crop=trunc(iw/2)*2:trunc(ih/2)*2:0:0",
                              "-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p", "-progress",
                              "pipe:1", "-stats_period", "0.5", "-c:a", "copy", "-y"};
    auto args = testing::file_lines(log);
    ASSERT_FALSE(args.empty());
    const auto written = args.back();
    args.pop_back();
    EXPECT_EQ(args, expected);
    // ffmpeg wrote a hidden file beside the output; it went with the failure.
    EXPECT_TRUE(written.starts_with("file:" + media.path().string() + "/.kavri_") && written.ends_with(".mp4"))
        << written;
    EXPECT_FALSE(fs::exists(written.substr(5)));
    EXPECT_EQ(testing::read_file(output), "the user's earlier export");
}

// H.264 in 4:2:0 has no odd sizes: a 641 x 361 source gives a playable
// 640 x 360 video whose caption box sits where it sits on a 640 x 360 source.
TEST(AssExport, OddSizedSourcesAreCutToEvenSizes) {
    testing::ScopedTmpdir tmp;
    testing::TempDir media;
    std::vector<testing::Box> boxes;
    for (const std::string size : {"640:360", "641:361"}) {
        const auto clip = make_clip(media.path(), "clip.mp4", "aac",
                                    "color=c=0x2050A0:r=10:d=2,scale=" + size + ",format=yuv444p", "yuv444p");
        ASSERT_EQ(testing::probe_streams(clip)["streams"][0]["width"], std::stoi(size)) << size;
        const auto output = media.path() / "out.mp4";
        testing::RecordingApp app;
        const auto result = export_video(app, {clip.string(), output.string(), kHelloWorld, boxed_style()});
        ASSERT_TRUE(result.ok()) << size << ": " << result.error();
        const auto info = testing::probe_streams(output);
        EXPECT_EQ(info["streams"][0]["pix_fmt"], "yuv420p") << size;
        EXPECT_EQ(info["streams"][0]["width"], kWidth) << size;
        EXPECT_EQ(info["streams"][0]["height"], kHeight) << size;
        EXPECT_EQ(info["streams"][0]["nb_read_frames"], "20") << size;
        const auto frame = testing::rgb_frame(output, 5);
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(kWidth * kHeight * 3)) << size;
        boxes.push_back(testing::box_of(frame, kWidth, kHeight, [](int r, int g, int b) {
            return r > 200 && g < 60 && b < 60;
        }));
    }
    // The document is laid out for the source's own size: a row more moves it by a pixel or two.
    ASSERT_GT(boxes[0].right - boxes[0].left, 100);
    EXPECT_NEAR(boxes[1].left, boxes[0].left, 2);
    EXPECT_NEAR(boxes[1].right, boxes[0].right, 2);
    EXPECT_NEAR(boxes[1].top, boxes[0].top, 2);
    EXPECT_NEAR(boxes[1].bottom, boxes[0].bottom, 2);
}

TEST(AssExport, DocumentsAreFreshPrivateFiles) {
    testing::ScopedTmpdir tmp;
    const auto first = write_ass_document("[Script Info]\n");
    const auto second = write_ass_document("");
    ASSERT_TRUE(first.ok() && second.ok());
    EXPECT_NE(*first, *second);
    EXPECT_EQ(first->parent_path(), tmp.path());
    struct stat info;
    ASSERT_EQ(::lstat(first->c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(testing::read_file(*first), "[Script Info]\n");
}

// Ends before ffmpeg runs: no events, and nothing left in the temporary folder.
TEST(AssExport, EarlyEndsLeaveNothingBehind) {
    Scene scene;
    const auto& [tmp, media, clip] = scene;
    const auto marker = media.path() / "ffmpeg-ran";
    const auto fake = media.path() / "ffmpeg";
    std::ofstream(fake) << "#!/bin/sh\ntouch '" << marker.string() << "'\n";
    fs::permissions(fake, fs::perms::owner_all);
    const ExportTools tools{fake.string(), "libx264"};
    const auto output = (media.path() / "out.mp4").string();

    const auto tone = media.path() / "tone.m4a";
    ffmpeg({"-f", "lavfi", "-i", "sine=d=1", tone.string()});
    const auto link = media.path() / "link.mp4";
    fs::create_symlink(clip, link);
    const auto not_a_folder = media.path() / "not-a-folder";
    std::ofstream(not_a_folder) << "x";

    struct Case {
        std::string video, output, tmpdir, message;
    };
    const std::vector<Case> table = {
        {tone.string(), output, tmp.path().string(), "No video"},
        {clip.string(), clip.string(), tmp.path().string(), std::string(kOutputIsSource)},
        {clip.string(), link.string(), tmp.path().string(), std::string(kOutputIsSource)},
        {clip.string(), output, not_a_folder.string(), "Write error: Not a directory (os error 20)"}};
    for (const auto& c : table) {
        ::setenv("TMPDIR", c.tmpdir.c_str(), 1);
        testing::RecordingApp app(tmp.path());
        const auto result = export_video(app, {c.video, c.output, kHelloWorld, boxed_style()}, tools);
        ::setenv("TMPDIR", tmp.path().c_str(), 1);
        ASSERT_FALSE(result.ok()) << c.message;
        EXPECT_EQ(result.error(), c.message);
        EXPECT_TRUE(app.events().empty()) << c.message;
        EXPECT_TRUE(documents_in(tmp.path()).empty()) << c.message;
    }
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(output));
}

// ffmpeg that cannot be started: the run never cleans up, so the export does.
TEST(AssExport, UnstartableFfmpegLeavesNoDocument) {
    Scene scene;
    const auto& [tmp, media, clip] = scene;
    testing::RecordingApp app;
    const auto result = export_video(app, {clip.string(), (media.path() / "out.mp4").string(), kHelloWorld, boxed_style()},
                                     ExportTools{(media.path() / "no-ffmpeg").string(), "libx264"});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "FFmpeg spawn error: No such file or directory (os error 2)");
    EXPECT_TRUE(app.events().empty());
    EXPECT_TRUE(documents_in(tmp.path()).empty());
}

TEST(AssExport, ThroughTheCommandTable) {
    Scene scene;
    const auto& [tmp, media, clip] = scene;
    const auto output = (media.path() / "clip_subtitled.mp4").string();
    json style = {{"font_name", "Liberation Sans"}, {"font_size", 60},        {"font_color", "#FFFFFF"},
                  {"outline_color", "#000000"},     {"outline_size", 2},      {"highlight_color", "#FFFF00"},
                  {"highlight_style", "pop"},       {"caption_animation", "zoom"}, {"caption_bg_color", "#FF0000"},
                  {"caption_bg_opacity", 1.0},        {"position", "bottom"},   {"words_per_caption", 0},
                  {"highlight_current_word", true}, {"rtl", false},           {"emphasize_viral_words", true}};
    const json words = {{{"text", "HELLO"}, {"start", 0}, {"end", 1}, {"confidence", 0.9}},
                        {"WORLD", 1, 2, 0.9}};
    const auto reply = testing::call_command(
        "export_video", {{"videoPath", clip.string()}, {"outputPath", output}, {"words", words}, {"style", style}});
    ASSERT_TRUE(reply.ok) << reply.json;
    EXPECT_EQ(testing::reply_value(reply), output);
    EXPECT_TRUE(documents_in(tmp.path()).empty());
    EXPECT_EQ(testing::probe_streams(output)["streams"][0]["nb_read_frames"], "20");

    // No words: a document without events, and the video re-encoded without captions.
    const auto bare = (media.path() / "bare.mp4").string();
    const auto empty = testing::call_command(
        "export_video", {{"videoPath", clip.string()}, {"outputPath", bare}, {"words", json::array()}, {"style", style}});
    ASSERT_TRUE(empty.ok) << empty.json;
    EXPECT_EQ(testing::reply_value(empty), bare);
    const auto frame = testing::rgb_frame(bare, 5);
    for (int ch = 0; ch < 3; ++ch) EXPECT_NEAR(testing::channel(frame, kWidth, 320, 232, ch), kSource[ch], 10);

    const auto refused = testing::call_command(
        "export_video", {{"videoPath", clip.string()}, {"outputPath", clip.string()}, {"words", words}, {"style", style}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(testing::reply_value(refused), "Refused: the output file is the source video");
}

}  // namespace
}  // namespace kavri
