/*
 * Tests the whisper-cli transcription path: building the command line, turning whisper's JSON into
 * timed words, running a scripted whisper-cli end to end, and listing the folders searched for it.
 * FakeWhisper lays out an app root with bin/binaries and data/models. It writes a shell script
 * named whisper-cli that logs its arguments and copies a prepared answer to the output file, with
 * an exit status chosen per test. The end-to-end tests run under a ScopedTmpdir and check that no
 * temporary file is left afterwards, on success and on each failure.
 */
#include "speech/whisper.hpp"

#include <fstream>

#include <gtest/gtest.h>

#include "core/locations.hpp"
#include "speech/models.hpp"
#include "support/files.hpp"
#include "support/media.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

TEST(WhisperArguments, LanguageAndTranslation) {
    // The fixed head: the model, the audio file, the JSON output flags, then the output prefix
    // without its .json extension.
    const Strings head = {"-m", "/m/ggml-tiny.bin", "-f", "/t/a.flac", "-oj", "-ojf", "-of", "/t/kavri_whisper_x"};
    // Only the exact string "auto" drops the language flag; "Auto" and even an empty string are
    // passed with -l. -tr comes last when translating.
    const std::vector<std::tuple<std::string, bool, Strings>> table = {
        {"auto", false, {}},
        {"auto", true, {"-tr"}},
        {"en", false, {"-l", "en"}},
        {"Auto", true, {"-l", "Auto", "-tr"}},
        {"", false, {"-l", ""}},
    };
    for (const auto& [language, translate, tail] : table) {
        Strings expected = head;
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(whisper_arguments("/m/ggml-tiny.bin", "/t/a.flac", "/t/kavri_whisper_x", language, translate), expected)
            << language;
    }
}

struct Expected {
    std::string text;
    double start, end;
};

// A missing or empty transcription and a non-object top level give no words rather than an error;
// only unparsable JSON fails.
TEST(WhisperOutput, SegmentsBecomeEvenlySpreadWords) {
    // Offsets are in milliseconds, and a segment's span is shared equally by its words: 1000..2000
    // with two words gives 1.0..1.5 and 1.5..2.0, and 0..900 with three gives 0.3 each. A leading
    // byte-order mark is skipped. Runs of spaces and U+3000 separate words. No words come from the
    // [Music] segment, blank text, a zero or reversed span, missing offsets, non-string text, or
    // offsets that aren't integers.
    const std::vector<std::pair<std::string, std::vector<Expected>>> table = {
        {R"({"transcription":[{"text":" Hello   world","offsets":{"from":1000,"to":2000}}]})",
         {{"Hello", 1.0, 1.5}, {"world", 1.5, 2.0}}},
        {"\xEF\xBB\xBF" R"({"transcription":[{"text":"a b c","offsets":{"from":0,"to":900}}]})",
         {{"a", 0, 0.3}, {"b", 0.3, 0.6}, {"c", 0.6, 0.9}}},
        {R"({"transcription":[{"text":"[Music] la","offsets":{"from":0,"to":900}},{"text":"  ","offsets":{"from":0,"to":900}},
            {"text":"zero","offsets":{"from":500,"to":500}},{"text":"none"},{"text":7,"offsets":{"from":0,"to":9}},
            {"text":"back","offsets":{"from":900,"to":100}},{"text":"ok.","offsets":{"from":1500.5,"to":"x"}},
            {"text":"fine,\u3000yes","offsets":{"from":2000,"to":3000}}]})",
         {{"fine,", 2.0, 2.5}, {"yes", 2.5, 3.0}}},
        {R"({"result":{}})", {}},
        {R"({"transcription":[]})", {}},
        {R"([1,2])", {}},
        // Half a character at a segment's end: replaced, the rest still read.
        {"{\"transcription\":[{\"text\":\"\xe4\xbd\xa0\xe5\xa5\",\"offsets\":{\"from\":0,\"to\":1000}}]}",
         {{"\xe4\xbd\xa0\xef\xbf\xbd", 0, 1}}},
    };
    for (const auto& [json, expected] : table) {
        const auto words = words_from_whisper_json(json);
        ASSERT_TRUE(words.ok()) << json << ": " << words.error();
        ASSERT_EQ(words->size(), expected.size()) << json;
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ((*words)[i].text, expected[i].text);
            EXPECT_NEAR((*words)[i].start, expected[i].start, 1e-9);
            EXPECT_NEAR((*words)[i].end, expected[i].end, 1e-9);
            // Every word gets the fixed confidence 0.9.
            EXPECT_EQ((*words)[i].confidence, 0.9);
        }
    }
    const auto broken = words_from_whisper_json("{\"transcription\":");
    ASSERT_FALSE(broken.ok());
    EXPECT_TRUE(broken.error().starts_with("JSON parse error: ")) << broken.error();
}

// A stand-in whisper-cli beside the executable (the test's "bin"): it logs its
// arguments and writes the given JSON (or fails) as whisper-cli would.
class FakeWhisper : public ::testing::Test {
protected:
    // Each test gets a one-second clip with audio and video, an app root with bin/binaries and
    // data/models, a model file, and a whisper-cli that exits with 0.
    void SetUp() override {
        testing::ffmpeg({"-f", "lavfi", "-i", "sine=d=1", "-f", "lavfi", "-i", "testsrc2=size=64x48:d=1", "-c:v",
                         "libx264", "-c:a", "aac", clip.string()});
        fs::create_directories(root.path() / "bin" / "binaries");
        fs::create_directories(root.path() / "data" / "models");
        std::ofstream(root.path() / "data" / "models" / "ggml-tiny.bin") << "lmgg model";
        write_program(0);
    }

    // Writes a shell script that logs each argument on its own line and copies the prepared answer
    // to the path after -of plus ".json". It then prints a fixed line to stderr and exits with
    // status.
    void write_program(int status) {
        const auto program = root.path() / "bin" / "binaries" / "whisper-cli";
        std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" << log.string() << "'\n"
                               << "prev=; for a in \"$@\"; do [ \"$prev\" = -of ] && out=$a; prev=$a; done\n"
                               << "cp '" << answer.string() << "' \"$out.json\"\n"
                               << "echo 'whisper says no' >&2\nexit " << status << "\n";
        // owner_all sets the execute bit the script needs in order to be run.
        fs::permissions(program, fs::perms::owner_all);
    }

    testing::TempDir media;
    testing::TempDir root;
    fs::path clip = media.path() / "clip.mp4";
    fs::path log = media.path() / "args.log";
    fs::path answer = media.path() / "answer.json";
};

TEST_F(FakeWhisper, RunsWithTheArgumentsAndLeavesNoFiles) {
    std::ofstream(answer) << R"({"transcription":[{"text":" Hello world","offsets":{"from":0,"to":1000}}]})";
    // Temporary files go under this folder, so it can be checked for leftovers.
    testing::ScopedTmpdir tmp;
    testing::RecordingApp app(root.path());
    // The video, the model, language "en" and translate true become the arguments checked below.
    const auto words = transcribe_whisper(app, {clip.string(), "tiny", "en", true});
    ASSERT_TRUE(words.ok()) << words.error();
    ASSERT_EQ(words->size(), 2u);
    EXPECT_EQ((*words)[1].text, "world");
    // Two words over 0..1000 ms, so the second starts at 0.5 s.
    EXPECT_DOUBLE_EQ((*words)[1].start, 0.5);

    const auto args = testing::file_lines(log);
    ASSERT_EQ(args.size(), 11u);
    EXPECT_EQ(args[0], "-m");
    // The model name tiny resolves to ggml-tiny.bin under the app root's data/models.
    EXPECT_EQ(args[1], (root.path() / "data" / "models" / "ggml-tiny.bin").string());
    EXPECT_EQ(args[2], "-f");
    EXPECT_TRUE(args[3].starts_with(tmp.path().string() + "/kavri_audio_") && args[3].ends_with(".flac")) << args[3];
    EXPECT_EQ((Strings{args[4], args[5], args[6]}), (Strings{"-oj", "-ojf", "-of"}));
    const auto prefix = fs::path(args[7]).filename().string();
    // The prefix is kavri_whisper_ (14 characters) plus a 36-character suffix.
    EXPECT_TRUE(prefix.starts_with("kavri_whisper_") && prefix.size() == 14 + 36) << prefix;
    EXPECT_EQ((Strings{args[8], args[9], args[10]}), (Strings{"-l", "en", "-tr"}));
    // Both the extracted audio and the JSON are deleted after a successful run.
    EXPECT_EQ(testing::names_in(tmp.path()), Strings{});
}

TEST_F(FakeWhisper, FailuresInTheirOrder) {
    std::ofstream(answer) << "not json";
    testing::ScopedTmpdir tmp;
    testing::RecordingApp app(root.path());
    const auto silent = media.path() / "silent.mp4";
    // A clip with no audio stream, so audio extraction fails.
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=64x48:d=1", "-c:v", "libx264", silent.string()});

    struct Case {
        std::string video, model;
        std::string message;  // a prefix when it ends in ": "
    };
    // A clip without audio fails at extraction. An unknown model and a name with a path part fail
    // by name. The answer "not json" fails at parsing.
    const std::vector<Case> table = {
        {silent.string(), "tiny", "Audio extraction failed: "},
        {clip.string(), "small", "Model small not found. Please download it first."},
        {clip.string(), "../tiny", "Invalid model name: ../tiny"},
        {clip.string(), "tiny", "JSON parse error: "},
    };
    for (const auto& c : table) {
        const auto words = transcribe_whisper(app, {c.video, c.model, "auto", false});
        ASSERT_FALSE(words.ok()) << c.message;
        if (c.message.ends_with(": ")) {
            EXPECT_TRUE(words.error().starts_with(c.message)) << words.error();
        } else {
            EXPECT_EQ(words.error(), c.message);
        }
        EXPECT_EQ(testing::names_in(tmp.path()), Strings{}) << c.message;
    }
    // A nonzero exit fails with whisper's stderr, even though the script still wrote a JSON file.
    write_program(3);
    const auto failed = transcribe_whisper(app, {clip.string(), "tiny", "auto", false});
    EXPECT_EQ(failed.ok() ? "" : failed.error(), "Whisper failed: whisper says no\n");
    EXPECT_EQ(testing::names_in(tmp.path()), Strings{});
}

TEST(WhisperLookup, FoldersInOrder) {
    testing::RecordingApp app("/app");
    // Folders are searched in this order: the app's bin/binaries, then bin, then
    // source_binaries_dir(), then resources/binaries.
    const std::vector<fs::path> expected = {"/app/bin/binaries", "/app/bin", source_binaries_dir(),
                                            "/app/resources/binaries"};
    EXPECT_EQ(whisper_folders(app), expected);
}

}  // namespace
}  // namespace kavri
