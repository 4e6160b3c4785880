/*
 * Tests the translation step, which sends sentences to a chat completions endpoint served by
 * FakeService at KAVRI_GROQ_BASE_URL. translations_from_answer maps a numbered reply onto a batch
 * by position, and sentences without a line keep their source text. translate_groq first asks the
 * service to split the words into sentences, falling back to local grouping if that fails. It then
 * translates in batches of ten, emitting a translate-progress event before each batch, and fails
 * as a whole if any batch fails. Prompt texts and request fields are checked word for word.
 */
#include "speech/translation.hpp"

#include <gtest/gtest.h>

#include "support/fake_service.hpp"
#include "support/files.hpp"

namespace kavri {
namespace {

using nlohmann::json;

// Sentence i spans i to i+1 seconds.
std::vector<TimedSentence> sentences_of(std::vector<std::string> texts) {
    std::vector<TimedSentence> sentences;
    for (std::size_t i = 0; i < texts.size(); ++i) sentences.push_back({texts[i], double(i), double(i) + 1});
    return sentences;
}

TEST(TranslationAnswer, LinesToSentences) {
    const auto batch = sentences_of({"s1", "s2", "s3"});
    using Texts = std::vector<std::string>;
    // The text after the first ". " is kept, the prefix may be empty, and lines go to sentences by
    // their place, not their number; surplus lines are dropped and missing ones keep the source
    // text.
    const std::vector<std::tuple<const char*, std::string, Texts>> table = {
        {"numbered", "1. uno\n2. dos\r\n3. tres\n", {"uno", "dos", "tres"}},
        {"an introduction before numbered lines", "Here you go:\n\n1. uno\n2. dos\n3. tres", {"uno", "dos", "tres"}},
        {"a parenthesis is no number", "3) x\n2) y\n1) z", {"3) x", "2) y", "1) z"}},
        {"only the first full stop splits", "2. a. b.", {"a. b.", "s2", "s3"}},
        {"a full stop without a space", "1.uno\n2. dos", {"1.uno", "dos", "s3"}},
        {"fewer lines keep their own texts", "1. uno", {"uno", "s2", "s3"}},
        {"more lines are dropped", "1. a\n2. b\n3. c\n4. d", {"a", "b", "c"}},
        {"out of order goes by position", "2. dos\n1. uno\n3. tres", {"dos", "uno", "tres"}},
        {"twice the same number", "1. a\n1. b\n2. c", {"a", "b", "c"}},
        {"an empty prefix", ". uno\n. dos", {"uno", "dos", "s3"}},
        {"no numbers", "  uno  \n dos", {"uno", "dos", "s3"}},
        {"nothing", "", {"s1", "s2", "s3"}},
    };
    for (const auto& [label, answer, texts] : table) EXPECT_EQ(translations_from_answer(answer, batch), texts) << label;
}

TEST(TranslationPrompt, MessagesAndNumbering) {
    EXPECT_EQ(translation_system_message("the source language", "Spanish"),
              "You are a professional translator. Translate from the source language to Spanish accurately and naturally.");
    // The batch is listed after a blank line, numbered from 1.
    const auto user = translation_user_message("Hindi", "Spanish", sentences_of({"one", "two"}));
    EXPECT_EQ(user,
              "Translate the following Hindi sentences to Spanish.\nRules:\n"
              "- Translate each sentence as a COMPLETE thought, preserving the full meaning\n"
              "- Consider context across sentences for consistent terminology and pronouns\n"
              "- Output ONLY the translated sentences, one per line, numbered to match input\n"
              "- Format: \"1. translated text\"\n"
              "- Do NOT add explanations, notes, or extra text\n"
              "- Preserve proper nouns and names as-is\n"
              "- Keep the translation natural, fluent, and suitable for spoken dubbing in Spanish\n"
              "- Maintain the same tone and register as the original\n\n"
              "1. one\n2. two");
}

json chat_route(json responses) {
    return {{"method", "POST"}, {"path", "/openai/v1/chat/completions"}, {"responses", std::move(responses)}};
}
// A chat completion reply whose first choice carries the given text as its message content.
json answer(const std::string& text) { return {{"json", {{"choices", {{{"message", {{"content", text}}}}}}}}}; }

// 25 words, each its own sentence ("w1." ... "w25.").
std::vector<Word> sentence_words(std::size_t count) {
    // Word i starts at i, lasts 0.5 s and has confidence 0.95.
    std::vector<Word> words;
    for (std::size_t i = 1; i <= count; ++i) words.push_back({"w" + std::to_string(i) + ".", double(i), double(i) + 0.5, 0.95});
    return words;
}

class Translation : public ::testing::Test {
protected:
    void point_at(const testing::FakeService& fake) { ::setenv("KAVRI_GROQ_BASE_URL", fake.base_url().c_str(), 1); }
    void TearDown() override { ::unsetenv("KAVRI_GROQ_BASE_URL"); }

    // Numbers lines from 1 within a batch but names them by global index, so sentences 11 to 20
    // come back as "1. t11 x" to "10. t20 x".
    static std::string numbered(std::size_t from, std::size_t to) {
        std::string text;
        for (std::size_t i = from; i <= to; ++i) text += std::to_string(i - from + 1) + ". t" + std::to_string(i) + " x\n";
        return text;
    }
};

TEST_F(Translation, TwentyFiveSentencesInThreeAnnouncedBatches) {
    std::string formatted;
    for (std::size_t i = 1; i <= 25; ++i) formatted += "W" + std::to_string(i) + ".\n";
    // Replies come in order: first the segmentation with each word on its own line, capitalised so
    // batch prompts can be told apart from the source words, then answers for batches of 10, 10
    // and 5.
    testing::FakeService fake({{"routes", {chat_route({answer(formatted), answer(numbered(1, 10)), answer(numbered(11, 20)),
                                                       answer(numbered(21, 25))})}}});
    point_at(fake);
    testing::EventsBetweenRequests app(fake);
    ::testing::internal::CaptureStdout();
    const auto result = translate_groq(app, sentence_words(25), "k", "auto", "es");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_EQ(result->sentences.size(), 25u);
    // Each translation, e.g. "t13 x", has two words, so 25 sentences give 50 words.
    ASSERT_EQ(result->words.size(), 50u);
    // Sentence 13 keeps its source span of 13 to 13.5 and gets confidence 0.85; its two words
    // split that span evenly, so the second runs from 13.25 to 13.5.
    EXPECT_EQ(result->sentences[12].text, "t13 x");
    EXPECT_EQ(result->sentences[12].start, 13);
    EXPECT_EQ(result->sentences[12].end, 13.5);
    EXPECT_EQ(result->sentences[12].confidence, 0.85);
    EXPECT_EQ(result->words[25].text, "x");
    EXPECT_EQ(result->words[25].start, 13.25);
    EXPECT_EQ(result->words[25].end, 13.5);

    ASSERT_EQ(app.seen.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(app.seen[i].name, "translate-progress");
        EXPECT_EQ(app.seen[i].payload, "{\"current\":" + std::to_string(i + 1) + ",\"total\":3}");
        EXPECT_EQ(app.seen[i].requests_before, i + 1);  // after the formatting request and the batches before it
    }
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 4u);
    for (std::size_t i = 1; i < 4; ++i) {
        const auto& body = requests[i]["json"];
        EXPECT_EQ(body["temperature"], 0.2);
        EXPECT_EQ(body["max_tokens"], 4000);
        EXPECT_EQ(body["messages"][0]["content"],
                  "You are a professional translator. Translate from the source language to Spanish accurately and naturally.");
        const std::string user = body["messages"][1]["content"];
        // Batch i lists the formatted sentence (i-1)*10+1 first, e.g. W11. for the second batch,
        // which confirms ten sentences per batch.
        EXPECT_NE(user.find("\n\n1. W" + std::to_string((i - 1) * 10 + 1) + ".\n2. "), std::string::npos) << user;
    }
}

TEST_F(Translation, AFormattingFailureFallsBackToGrouping) {
    // The segmentation request gets 401, so grouping falls back to local heuristics, and the one
    // remaining reply translates both words as a single sentence.
    testing::FakeService fake({{"routes", {chat_route({{{"status", 401}, {"text", "no"}}, answer("1. hola")})}}});
    point_at(fake);
    testing::RecordingApp app;
    const std::vector<Word> words = {{"hello", 0, 0.5, 0.9}, {"there", 0.6, 1, 0.9}};
    ::testing::internal::CaptureStdout();
    const auto result = translate_groq(app, words, "k", "en", "es");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Smart segmentation failed, falling back to heuristics\n");
    ASSERT_TRUE(result.ok()) << result.error();
    // The sentence runs from the first word's start to the last word's end, 0 to 1.
    EXPECT_EQ(to_json(*result),
              R"({"words":[{"text":"hola","start":0.0,"end":1.0,"confidence":0.85}],)"
              R"("sentences":[{"text":"hola","start":0.0,"end":1.0,"confidence":0.85}]})");
    // A language code is written out by name, en as English, where "auto" gave "the source
    // language".
    EXPECT_EQ(fake.requests()[1]["json"]["messages"][1]["content"].get<std::string>().substr(0, 46),
              "Translate the following English sentences to S");
}

TEST_F(Translation, ASecondBatchFailingEndsWithNothing) {
    std::string formatted;
    for (std::size_t i = 1; i <= 25; ++i) formatted += "w" + std::to_string(i) + ".\n";
    // The second batch gets 429, so the fourth reply is never requested and the error carries the
    // response body.
    testing::FakeService fake({{"routes", {chat_route({answer(formatted), answer(numbered(1, 10)),
                                                       {{"status", 429}, {"json", {{"error", "slow"}}}}, answer("never")})}}});
    point_at(fake);
    testing::RecordingApp app;
    const auto result = translate_groq(app, sentence_words(25), "k", "hi", "en");
    EXPECT_EQ(result.ok() ? "" : result.error(), R"(Groq translation error: {"error":"slow"})");
    EXPECT_EQ(fake.requests().size(), 3u);
    // One progress event for each batch that was tried.
    EXPECT_EQ(app.events().size(), 2u);
}

TEST_F(Translation, EmptyWordsAndBlankSentences) {
    testing::FakeService fake({{"routes", {chat_route({answer("a\n  \nb"), {{"text", "not json"}}})}}});
    point_at(fake);
    testing::RecordingApp app;
    // Empty input makes no request and emits no event.
    const auto empty = translate_groq(app, {}, "k", "hi", "en");
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(to_json(*empty), R"({"words":[],"sentences":[]})");
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_TRUE(app.events().empty());

    // A blank source sentence without a line: one word of its blank text, no record.
    const auto batch = sentences_of({"s1", " "});
    EXPECT_EQ(translations_from_answer("1. uno", batch), (std::vector<std::string>{"uno", " "}));
    ::setenv("KAVRI_GROQ_BASE_URL", "http://127.0.0.1:9", 1);
    EXPECT_TRUE(translate_sentence_batch(batch, "k", "a", "b").error().starts_with("Groq translation request failed: "));
}

}  // namespace
}  // namespace kavri
