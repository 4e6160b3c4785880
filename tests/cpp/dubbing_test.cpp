/*
 * Tests the dubbing pipeline, first through pure helpers that build ffmpeg filter strings,
 * progress JSON and sentence groups, then through whole generate_dubbed_video runs. The suite
 * set-up makes speech audio with espeak-ng and ffmpeg, plus a six-second clip whose own sound is a
 * tone. Each run points the backend at a VoiceFakeService, and TearDown drops those settings.
 * Results are checked through the progress events, ffprobe stream info, ffmpeg volumedetect
 * levels, the texts the fake received, and what is left on disk.
 */
#include "dubbing/dubbing.hpp"

#include <gtest/gtest.h>

#include "core/process.hpp"
#include "support/dispatch_call.hpp"
#include "support/fake_service.hpp"
#include "support/files.hpp"
#include "support/media.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(DubbingFilters, TempoChainsAndTheMix) {
    // One stage carries the factor to four decimals. For 0.2 the table expects 0.5 × 0.5 × 0.8,
    // and for 250 it expects 100 × 2.5.
    const std::vector<std::pair<double, std::string>> chains = {
        {1.25, "atempo=1.2500"}, {1.3, "atempo=1.3000"}, {1.04, "atempo=1.0400"},
        {0.2, "atempo=0.5,atempo=0.5,atempo=0.8000"}, {250, "atempo=100.0,atempo=2.5000"}};
    for (const auto& [factor, chain] : chains) EXPECT_EQ(atempo_filter_chain(factor), chain) << factor;
    // Delays become whole milliseconds: 1.5 s gives 1500, 0.0625 s rounds 62.5 up to 63, and a
    // negative start gives 0. The mix takes input 0 plus one labelled delay per clip, with
    // normalize=0 so levels are not rescaled.
    EXPECT_EQ(dubbing_mix_filter({1.5, 4.2}),
              "[1:a]adelay=1500|1500[d1];[2:a]adelay=4200|4200[d2];[0:a][d1][d2]"
              "amix=inputs=3:duration=first:dropout_transition=0:normalize=0");
    EXPECT_EQ(dubbing_mix_filter({0.0625, 0, -1}),
              "[1:a]adelay=63|63[d1];[2:a]adelay=0|0[d2];[3:a]adelay=0|0[d3];[0:a][d1][d2][d3]"
              "amix=inputs=4:duration=first:dropout_transition=0:normalize=0");
    // Even with no clips the string keeps its leading ";" and mixes a single input.
    EXPECT_EQ(dubbing_mix_filter({}), ";[0:a]amix=inputs=1:duration=first:dropout_transition=0:normalize=0");
    // Keys come out in alphabetical order, and percent keeps full double precision.
    EXPECT_EQ(dubbing_progress_json("tts", 2, 3, 13.333333333333332),
              R"({"current":2,"percent":13.333333333333332,"stage":"tts","total":3})");
}

TEST(DubbingSentences, SentencesOrWords) {
    // Without a sentence-ending period each non-blank entry is its own sentence and blank ones are
    // dropped. With a period, the entries up to it are joined with single spaces.
    const auto sentences = dubbing_sentences({{" one two ", 0, 1, 1}, {"  ", 1, 2, 1}, {"three", 2, 3, 1}});
    ASSERT_EQ(sentences.size(), 2u);
    EXPECT_EQ(sentences[0].text, " one two ");  // untrimmed
    EXPECT_EQ(sentences[1].text, "three");
    const auto grouped = dubbing_sentences({{"one", 0, 1, 1}, {"two.", 1, 2, 1}, {"three", 2, 3, 1}});
    ASSERT_EQ(grouped.size(), 2u);
    EXPECT_EQ(grouped[0].text, "one two.");
    EXPECT_TRUE(dubbing_sentences({}).empty());
}

// The mean volume in dB of [from, from + length) of the audio of `file`.
double mean_volume(const fs::path& file, double from, double length) {
    const auto run = run_process("ffmpeg", {"-v", "info", "-ss", std::to_string(from), "-t", std::to_string(length), "-i",
                                            file.string(), "-af", "volumedetect", "-vn", "-f", "null", "-"});
    EXPECT_TRUE(run && run->success());
    const auto at = run->err.find("mean_volume: ");
    if (at == std::string::npos) return -200;
    return std::stod(run->err.substr(at + 13));
}

class Dubbing : public ::testing::Test {
protected:
    // Built once for the whole suite and deleted in TearDownTestSuite.
    static void SetUpTestSuite() {
        media_ = new testing::TempDir;
        const auto wav = media_->path() / "speech.wav";
        const auto spoken = run_process("espeak-ng", {"-w", wav.string(), "hello there"});
        ASSERT_TRUE(spoken && spoken->success());
        // The fake answers speech requests with this 24 kHz mono mp3, named in script().
        testing::ffmpeg({"-i", wav.string(), "-ar", "24000", "-ac", "1", "-c:a", "libmp3lame", "-b:a", "48k",
                         (media_->path() / "speech.mp3").string()});
        // A loud 1 kHz tone as the source's own sound: none of it may reach the dub.
        testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:d=6", "-f", "lavfi", "-i",
                         "sine=frequency=1000:d=6", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "aac",
                         (media_->path() / "clip.mp4").string()});
    }
    static void TearDownTestSuite() { delete media_; }

    // The fake's voice list holds only "Aria", and "mp3" is the audio it returns.
    json script() const {
        return {{"voices", {{{"Name", "Aria"}}}}, {"mp3", (media_->path() / "speech.mp3").string()}};
    }
    void point_at(const testing::VoiceFakeService& fake) { fake.point_backend_here(); }
    void TearDown() override { testing::VoiceFakeService::forget_backend_settings(); }
    // The JSON arguments of the generate_dubbed_video command.
    static json call(const std::string& output, json words, const std::string& voice = "Aria") {
        return {{"videoPath", (media_->path() / "clip.mp4").string()}, {"outputPath", output}, {"words", std::move(words)},
                {"voiceName", voice}};
    }

    static testing::TempDir* media_;
};

testing::TempDir* Dubbing::media_ = nullptr;

TEST_F(Dubbing, ThreeSentencesSpokenAtTheirTimesEachAtItsOwnLevel) {
    testing::VoiceFakeService fake(script());
    point_at(fake);
    testing::ScopedTmpdir tmp;
    const auto output = media_->path() / "dubbed.mp4";
    testing::RecordingApp app;
    DubbingRequest request{(media_->path() / "clip.mp4").string(), output.string(),
                           {{"Tom & Jerry go", 1.0, 2.5, 0.85}, {"second one here", 3.0, 4.0, 0.85},
                            {"third sentence now", 4.5, 5.5, 0.85}},
                           "Aria"};
    const auto result = generate_dubbed_video(app, request);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(*result, output.string());

    std::vector<std::string> events;
    for (const auto& event : app.events()) {
        EXPECT_EQ(event.name, "dubbing-progress");
        events.push_back(event.payload);
    }
    // tts spans 0 to 40 % as (current − 1) / 3 × 40, so current 2 gives 13.33. adjusting adds
    // (current − 1) × 10 to 40, and merging, muxing and done sit at 70, 90 and 100.
    const std::vector<std::string> expected = {
        R"({"current":1,"percent":0.0,"stage":"tts","total":3})",
        R"({"current":2,"percent":13.333333333333332,"stage":"tts","total":3})",
        R"({"current":3,"percent":26.666666666666664,"stage":"tts","total":3})",
        R"({"current":1,"percent":40.0,"stage":"adjusting","total":3})",
        R"({"current":2,"percent":50.0,"stage":"adjusting","total":3})",
        R"({"current":3,"percent":60.0,"stage":"adjusting","total":3})",
        R"({"current":0,"percent":70.0,"stage":"merging","total":1})",
        R"({"current":1,"percent":90.0,"stage":"muxing","total":1})",
        R"({"current":1,"percent":100.0,"stage":"done","total":1})"};
    EXPECT_EQ(events, expected);
    // The run leaves nothing behind in the temporary folder.
    EXPECT_EQ(testing::names_in(tmp.path()), std::vector<std::string>{});

    const auto info = testing::probe_streams(output);
    ASSERT_EQ(info["streams"].size(), 2u) << info;
    EXPECT_EQ(info["streams"][0]["codec_name"], "h264");
    EXPECT_EQ(info["streams"][1]["codec_name"], "aac");
    // The output keeps the clip's six-second length.
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 6.0, 0.2);
    // The first sentence starts at 1.0 s, so this stretch must be near silence, below -60 dB.
    EXPECT_LT(mean_volume(output, 0.0, 0.9), -60);  // no speech yet, and nothing of the source's tone
    std::vector<double> levels;
    for (const double start : {1.0, 3.0, 4.5}) levels.push_back(mean_volume(output, start, 0.5));
    for (const double level : levels) {
        EXPECT_GT(level, -40);
        // Each sentence's level stays within 1 dB of the first one's.
        EXPECT_NEAR(level, levels[0], 1.0);
    }

    std::vector<std::string> spoken;
    for (const auto& record : fake.requests()) {
        // Only text requests count; the texts must arrive unchanged and in order, "&" included.
        if (record["type"] == "text" && record.contains("text")) spoken.push_back(record["text"]);
    }
    EXPECT_EQ(spoken, (std::vector<std::string>{"Tom & Jerry go", "second one here", "third sentence now"}));
}

TEST_F(Dubbing, FailuresLeaveTheUsersFilesAndNoTemporaryOnes) {
    testing::VoiceFakeService fake(script());
    point_at(fake);
    testing::ScopedTmpdir tmp;
    const json words = {{{"text", "one two"}, {"start", 1.0}, {"end", 2.0}, {"confidence", 0.85}}};

    // The output folder does not exist, so the failure comes from the mux.
    const auto missing = (media_->path() / "missing" / "out.mp4").string();
    const auto no_folder = testing::call_command("generate_dubbed_video", call(missing, words));
    ASSERT_FALSE(no_folder.ok);
    EXPECT_TRUE(testing::reply_value(no_folder).get<std::string>().starts_with("Video mux failed: ")) << no_folder.json;

    const auto existing = media_->path() / "earlier.xyz";  // no container ffmpeg knows: the mux fails
    std::ofstream(existing) << "the user's earlier file";
    const auto failed = testing::call_command("generate_dubbed_video", call(existing.string(), words));
    ASSERT_FALSE(failed.ok);
    EXPECT_TRUE(testing::reply_value(failed).get<std::string>().starts_with("Video mux failed: ")) << failed.json;
    EXPECT_EQ(testing::read_file(existing), "the user's earlier file");
    // A failed run leaves no entries matching ".kavri_" beside the output.
    EXPECT_EQ(testing::names_in(media_->path(), ".kavri_"), std::vector<std::string>{});

    // Voice names match exactly: "aria" does not find "Aria".
    const auto unknown = testing::call_command("generate_dubbed_video", call((media_->path() / "x.mp4").string(), words, "aria"));
    EXPECT_EQ(testing::reply_value(unknown), "Voice not found: aria");
    // Writing over the source video is refused.
    const auto source = testing::call_command("generate_dubbed_video", call((media_->path() / "clip.mp4").string(), words));
    EXPECT_EQ(testing::reply_value(source), "Refused: the output file is the source video");
    EXPECT_EQ(testing::names_in(tmp.path()), std::vector<std::string>{});

    testing::RecordingApp app;
    DubbingRequest none{(media_->path() / "clip.mp4").string(), (media_->path() / "x.mp4").string(), {}, "Aria"};
    EXPECT_EQ(generate_dubbed_video(app, none).error(), "No sentences to dub");
    // Two entries are very short and the third is blank; none of them yields audio.
    DubbingRequest short_ones{(media_->path() / "clip.mp4").string(), (media_->path() / "x.mp4").string(),
                              {{"a b", 1.0, 1.04, 1}, {"c d", 2, 2.01, 1}, {"   ", 2, 3, 1}}, "Aria"};
    EXPECT_EQ(generate_dubbed_video(app, short_ones).error(), "No audio generated from TTS");
    EXPECT_EQ(app.events().size(), 2u);  // the two "tts" events of the second call only
    // No output file is created when no audio was generated.
    EXPECT_FALSE(fs::exists(media_->path() / "x.mp4"));
}

}  // namespace
}  // namespace kavri
