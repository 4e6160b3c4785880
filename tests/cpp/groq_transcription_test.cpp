/*
 * Tests the Groq speech path: reading each word element of the answer, trimming Unicode white
 * space, planning overlapping chunks of a recording and merging their words, and then whole
 * requests against a scripted fake HTTP service. The pure functions are checked against literal
 * tables. The service tests share two audio files made once per suite with ffmpeg, and point the
 * client at the fake through an environment variable that each test sets and TearDown clears. The
 * fake records each request it gets, so a failure before sending shows up as a smaller request
 * count.
 */
#include "speech/groq_transcription.hpp"

#include <gtest/gtest.h>

#include "core/json_writer.hpp"
#include "speech/text.hpp"
#include "support/fake_service.hpp"
#include "support/files.hpp"
#include "support/media.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

using nlohmann::json;

TEST(GroqWords, FromTheAnswersElements) {
    struct Case {
        json element;
        std::string text;
        double start, end;
    };
    // Each row pairs an element with the word expected. Text is trimmed. A missing or non-string
    // word gives empty text, and a non-number start or end gives 0. A start after the end is kept
    // as it is, and an element that is not an object gives an empty word at 0.
    const std::vector<Case> table = {
        {{{"word", " hello "}, {"start", 0.5}, {"end", 1.25}}, "hello", 0.5, 1.25},
        {{{"word", "\u3000\u00a0mot\u2029\t"}, {"start", 3}, {"end", 4}}, "mot", 3, 4},
        {{{"start", 1}, {"end", 2}}, "", 1, 2},
        {{{"word", 7}, {"start", "1.5"}, {"end", nullptr}}, "", 0, 0},
        {{{"word", "back"}, {"start", 5}, {"end", 4}}, "back", 5, 4},
        {json::array({1, 2}), "", 0, 0},
        {"text", "", 0, 0},
    };
    for (const auto& c : table) {
        const Word word = words_from_groq_json(c.element);
        EXPECT_EQ(word.text, c.text) << c.element;
        EXPECT_EQ(word.start, c.start) << c.element;
        EXPECT_EQ(word.end, c.end) << c.element;
        // The parser sets 0.95 as the confidence in every row, whatever the element holds.
        EXPECT_EQ(word.confidence, 0.95);
    }
}

TEST(GroqWords, TrimmingKeepsWhatIsNotWhiteSpace) {
    // Trimming removes Unicode white space such as U+0085 and U+200A at either end. Bytes that are
    // not valid UTF-8, and a cut-off sequence, are kept: the " \xe2\x80" row loses only its space.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"", ""}, {"   ", ""}, {"\u0085x\u200a", "x"}, {"a b", "a b"}, {"\u200bx", "\u200bx"},  // zero width space is no white space
        {"\xff x \xfe", "\xff x \xfe"}, {" \xe2\x80", "\xe2\x80"}, {"é ", "é"}};
    for (const auto& [text, trimmed] : table) EXPECT_EQ(trim_white_space(text), trimmed) << text;
}

TEST(GroqChunks, PlanStartsEvery290SecondsAndSkipsShortRemainders) {
    using Plan = std::vector<std::pair<double, double>>;
    // Chunks start 290 s apart and last up to 300 s, so neighbours overlap by 10 s. A remainder
    // under 10 s gets no chunk of its own: 299.99 stays one chunk while 300 adds {290, 10}, and
    // 589 ends with {290, 299} because a chunk at 580 would hold only 9 s. Zero or negative
    // durations give no chunks.
    const std::vector<std::pair<double, Plan>> table = {
        {100, {{0, 100}}},
        {300, {{0, 300}, {290, 10}}},
        {299.99, {{0, 299.99}}},
        {589, {{0, 300}, {290, 299}}},
        {600, {{0, 300}, {290, 300}, {580, 20}}},
        {1234.5678, {{0, 300}, {290, 300}, {580, 300}, {870, 300}, {1160, 1234.5678 - 1160}}},
        {0, {}},
        {-5, {}},
    };
    for (const auto& [duration, plan] : table) EXPECT_EQ(chunk_plan(duration), plan) << duration;
    // 601.123 − 580 is not exact as a double, and the text keeps every digit of it; a whole number
    // such as 580 comes out without a decimal point.
    EXPECT_EQ(plain_decimal_text(chunk_plan(601.123).back().second), "21.123000000000047");
    EXPECT_EQ(plain_decimal_text(chunk_plan(601.123).back().first), "580");
}

// Builds test words with the same 0.95 confidence the parser sets, so merged words compare like
// parsed ones.
std::vector<Word> words(std::initializer_list<std::tuple<const char*, double, double>> list) {
    std::vector<Word> out;
    for (const auto& [text, start, end] : list) out.push_back({text, start, end, 0.95});
    return out;
}

// Words of a later chunk are shifted by its offset and dropped when they start more than 0.1 s
// before the end of the last word already collected; "x" at 290 + 4.8 = 294.8 falls below 295 −
// 0.1.
TEST(GroqChunks, MergeShiftsAndDropsWhatTheOverlapRepeats) {
    std::vector<Word> collected;
    // An empty chunk leaves nothing collected, so the next chunk at offset 0 is kept whole.
    merge_chunk_words(collected, {}, 0);  // a first chunk without words
    merge_chunk_words(collected, words({{"a", 1, 2}, {"b", 285, 295}}), 0);
    // 294.95 >= 295 - 0.1 is kept; 294.8 is not; the threshold does not move
    // with the words appended, so "d" (294.9) stays although it starts before "c" ends.
    merge_chunk_words(collected, words({{"x", 4.8, 5.2}, {"c", 4.95, 5.4}, {"d", 4.9, 5.0}, {"e", 10, 11}}), 290);
    ASSERT_EQ(collected.size(), 5u);
    const std::vector<std::string> texts = {"a", "b", "c", "d", "e"};
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(collected[i].text, texts[i]);
    EXPECT_DOUBLE_EQ(collected[2].start, 294.95);
    EXPECT_DOUBLE_EQ(collected[2].end, 295.4);
    // "e" at 10 s in the chunk lands at 290 + 10 = 300.
    EXPECT_DOUBLE_EQ(collected[4].start, 300);
}

}  // namespace
}  // namespace kavri

namespace kavri {
namespace {

// Against a fake service, with real ffmpeg.
class GroqService : public ::testing::Test {
protected:
    // Both files are shared by every test in the suite; at 800 s the noise file plans into chunks
    // at 0, 290 and 580 s.
    static void SetUpTestSuite() {
        media_ = new testing::TempDir;
        testing::ffmpeg({"-f", "lavfi", "-i", "sine=d=2", (media_->path() / "tone.flac").string()});
        // White noise hardly compresses: 800 s of it make more than 20 MiB of FLAC.
        testing::ffmpeg({"-f", "lavfi", "-i", "anoisesrc=d=800:sample_rate=16000", (media_->path() / "noise.wav").string()});
    }
    static void TearDownTestSuite() { delete media_; }

    static std::string at(const char* name) { return (media_->path() / name).string(); }

    // Builds a single POST route on the transcription path, answered with the listed responses in
    // turn.
    static nlohmann::json script(nlohmann::json responses) {
        return {{"routes",
                 {{{"method", "POST"}, {"path", "/openai/v1/audio/transcriptions"}, {"responses", std::move(responses)}}}}};
    }

    // The client takes its base URL from this variable; TearDown removes it so no later test
    // reaches a fake that no longer exists.
    void point_at(const testing::FakeService& fake) { ::setenv("KAVRI_GROQ_BASE_URL", fake.base_url().c_str(), 1); }
    void TearDown() override { ::unsetenv("KAVRI_GROQ_BASE_URL"); }

    static testing::TempDir* media_;
};

testing::TempDir* GroqService::media_ = nullptr;

TEST_F(GroqService, TheLanguagePartIsLeftOutForAutoOnly) {
    testing::FakeService fake(script({{{"json", {{"words", nullptr}}}}}));
    point_at(fake);
    // "Auto" differs from "auto" only by case, so it still sends a language part, as does the
    // empty string.
    for (const std::string language : {"auto", "en", "Auto", ""}) {
        const auto words = groq_transcribe_file(at("tone.flac"), "k", language, "");
        ASSERT_TRUE(words.ok()) << words.error();
        EXPECT_TRUE(words->empty());
    }
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 4u);
    // Only "auto" leaves out the fifth part.
    EXPECT_EQ(requests[0]["parts"].size(), 4u);
    for (std::size_t i = 1; i < 4; ++i) {
        ASSERT_EQ(requests[i]["parts"].size(), 5u);
        EXPECT_EQ(requests[i]["parts"][4]["name"], "language");
    }
    EXPECT_EQ(requests[1]["parts"][4]["text"], "en");
    EXPECT_EQ(requests[2]["parts"][4]["text"], "Auto");
    EXPECT_EQ(requests[3]["parts"][4]["text"], "");
    EXPECT_EQ(requests[3]["parts"][1]["text"], "");  // the model as given, even empty
}

TEST_F(GroqService, FailuresBeforeAndAfterTheRequest) {
    // The first answer has no words key and counts as success with no words; the second is a 500
    // whose body, declared latin1, becomes the error text.
    testing::FakeService fake(script({{{"json", nlohmann::json::object()}},
                                      {{"status", 500}, {"headers", {{"content-type", "text/plain; charset=latin1"}}},
                                       {"base64", "ZXJyZXVyIOk="}}}));
    point_at(fake);
    const auto empty = groq_transcribe_file(at("tone.flac"), "k", "auto", "m");
    ASSERT_TRUE(empty.ok());
    EXPECT_TRUE(empty->empty());
    const auto refused = groq_transcribe_file(at("tone.flac"), "k", "auto", "m");
    EXPECT_EQ(refused.error(), "Groq error: erreur \xc3\xa9");
    // Both remaining cases fail before sending: the file is missing, or the key holds CR LF and
    // cannot be a header value. Neither reaches the fake, so it records only the two earlier
    // requests.
    const auto missing = groq_transcribe_file(at("missing.flac"), "k", "auto", "m");
    EXPECT_EQ(missing.error(), "Read error: No such file or directory (os error 2)");
    const auto key = groq_transcribe_file(at("tone.flac"), "gsk_secret\r\nX-Injected: 1", "auto", "m");
    EXPECT_EQ(key.error(), "Request failed: builder error: invalid value for the header Authorization");
    EXPECT_EQ(fake.requests().size(), 2u);
}

// The second of three chunks is refused: that message, no words, the third
// chunk not sent, and no file left of the audio or the chunks.
TEST_F(GroqService, AFailedChunkEndsTheCommandAndLeavesNoFiles) {
    testing::FakeService fake(script({{{"json", {{"words", {{{"word", "a"}, {"start", 1}, {"end", 2}}}}}}},
                                      {{"status", 429}, {"text", "slow down"}}}));
    point_at(fake);
    testing::ScopedTmpdir tmp;  // after the fake, whose own folder is not the command's
    const auto words = transcribe_groq({at("noise.wav"), "k", "auto", "m"});
    // Printing "words" on success keeps the mismatch readable if no error comes back.
    EXPECT_EQ(words.ok() ? "words" : words.error(), "Groq error: slow down");
    EXPECT_EQ(fake.requests().size(), 2u);
    // The audio and chunk files the command wrote under this folder are removed even though the
    // command failed.
    EXPECT_EQ(testing::names_in(tmp.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace kavri
