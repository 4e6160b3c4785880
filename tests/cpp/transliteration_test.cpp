/*
 * Drives word transliteration and sentence formatting against a FakeService that serves scripted
 * chat-completion replies, one per POST, in the order given. The Chat fixture points the client at
 * that service through KAVRI_GROQ_BASE_URL and clears the variable after each test, so it never
 * outlives its server. The tests check the exact request bytes of one batch, and how a long word
 * list is split into batches with a progress event sent before each request. They also check how
 * malformed answers map back onto the input words without changing their count, and which failures
 * end a command, with what message.
 */
#include "speech/transliteration.hpp"

#include <gtest/gtest.h>

#include "speech/chat.hpp"
#include "speech/sentence_formatting.hpp"
#include "support/fake_service.hpp"
#include "support/files.hpp"
#include "support/recording_app.hpp"

namespace kavri {
namespace {

using nlohmann::json;

// Builds a service script with a single POST route at the chat-completions path. The tests rely on
// its responses being served one per request in list order, so a table of cases can be played
// through consecutive calls.
json chat_script(json responses) {
    return {{"routes", {{{"method", "POST"}, {"path", "/openai/v1/chat/completions"}, {"responses", std::move(responses)}}}}};
}

// Wraps text as a JSON reply holding one choice whose message content is text.
json answer(const std::string& text) { return {{"json", {{"choices", {{{"message", {{"content", text}}}}}}}}}; }

// Makes count words whose texts, timings and confidences differ by index, so a test can tell
// whether output word i kept the timing of input word i. For i = 8: start 4.0, end 4.25,
// confidence 0.9 - 0.001 = 0.899 (8 % 7 is 1).
std::vector<Word> numbered(std::size_t count) {
    std::vector<Word> words;
    for (std::size_t i = 0; i < count; ++i) {
        words.push_back({"\xE0\xA4\x95" + std::to_string(i), 0.5 * double(i), 0.5 * double(i) + 0.25, 0.9 - 0.001 * double(i % 7)});
    }
    return words;
}

class Chat : public ::testing::Test {
protected:
    // The environment variable is process-wide, so TearDown must remove it; otherwise a later test
    // would reach a server that has already stopped.
    void point_at(const testing::FakeService& fake) { ::setenv("KAVRI_GROQ_BASE_URL", fake.base_url().c_str(), 1); }
    void TearDown() override { ::unsetenv("KAVRI_GROQ_BASE_URL"); }
};

// Only the exact lower-case codes have their own descriptions. Upper case, three-letter codes, an
// empty string and "auto" all get the generic text.
TEST(ScriptDescriptions, ByExactTwoLetterCode) {
    EXPECT_EQ(script_description("hi"), "Hindi to Hinglish (Roman script)");
    EXPECT_EQ(script_description("ru"), "Russian Cyrillic to Latin transliteration");
    for (const char* other : {"auto", "HI", "hin", "", "xx"}) {
        EXPECT_EQ(script_description(other), "the native script to Roman/Latin script") << other;
    }
}

TEST_F(Chat, TheExactBodyOfATenWordBatch) {
    testing::FakeService fake(chat_script({answer("a | b")}));
    point_at(fake);
    auto words = numbered(10);
    // One batch for ten words produces exactly one request, which is checked byte for byte below.
    ASSERT_TRUE(groq_transliterate_batch(words, "key", script_description("hi")).ok());
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    std::string joined;
    // The words go into the prompt joined by " | ", the same separator the model is told to answer
    // with.
    for (std::size_t i = 0; i < words.size(); ++i) joined += (i ? " | " : "") + words[i].text;
    // The description is followed by a space before the period. The escaped quotes are already in
    // their JSON form, since this text is compared with the raw body.
    const std::string prompt =
        "Transliterate the following words from Hindi to Hinglish (Roman script) .\nRules:\n"
        "- Keep the pronunciation as close to the original as possible\n"
        "- Use common romanization conventions (e.g., \\\"kya\\\" for \xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xAF\xE0\xA4\xBE, "
        "\\\"hai\\\" for \xE0\xA4\xB9\xE0\xA5\x88)\n"
        "- Output ONLY the transliterated words separated by \\\" | \\\" (pipe with spaces)\n"
        "- Do NOT add explanations or translations\n- Keep the same number of words\n\nInput: " + joined +
        "\n\nOutput:";
    // Keys appear in alphabetical order, and max_tokens is 2000 for a ten-word batch. A change to
    // either the key order or the token budget breaks this comparison.
    const std::string expected = "{\"max_tokens\":2000,\"messages\":[{\"content\":\"" +
                                 std::string(prompt).replace(prompt.find("\n"), 0, "") + "\",\"role\":\"user\"}],"
                                 "\"model\":\"llama-3.3-70b-versatile\",\"temperature\":0.1}";
    std::string escaped = expected;
    // Each raw newline becomes the two-character JSON escape, finishing the encoding that the
    // already-escaped quotes began.
    for (std::size_t at = 0; (at = escaped.find('\n', at)) != std::string::npos;) escaped.replace(at, 1, "\\n");
    EXPECT_EQ(testing::read_file(requests[0]["bodyFile"].get<std::string>()), escaped);
    EXPECT_EQ(requests[0]["headers"]["authorization"], "Bearer key");
    EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
}

// 450 words become batches of 200, 200 and 50. The answers below mirror that split, so word i
// comes back as "r" followed by i.
TEST_F(Chat, FourHundredFiftyWordsInThreeAnnouncedBatches) {
    std::string first, second, third;
    for (int i = 0; i < 200; ++i) first += (i ? " | " : "") + std::string("r") + std::to_string(i);
    for (int i = 200; i < 400; ++i) second += (i > 200 ? " | " : "") + std::string("r") + std::to_string(i);
    for (int i = 400; i < 450; ++i) third += (i > 400 ? " | " : "") + std::string("r") + std::to_string(i);
    // The middle answer is wrapped in newlines and spaces to show that the whole answer is trimmed
    // before it is split.
    testing::FakeService fake(chat_script({answer(first), answer("\n " + second + " \n"), answer(third)}));
    point_at(fake);
    testing::EventsBetweenRequests app(fake);
    const auto words = numbered(450);
    const auto result = transliterate_groq(app, words, "k", "hi");
    ASSERT_TRUE(result.ok()) << result.error();
    ASSERT_EQ(result->size(), 450u);
    // Only the text is replaced; start, end and confidence are copied from the input word at the
    // same index.
    for (std::size_t i = 0; i < 450; ++i) {
        EXPECT_EQ((*result)[i].text, "r" + std::to_string(i));
        EXPECT_EQ((*result)[i].start, words[i].start);
        EXPECT_EQ((*result)[i].end, words[i].end);
        EXPECT_EQ((*result)[i].confidence, words[i].confidence);
    }
    // There is one progress event per batch, carrying its 1-based number and the batch count.
    ASSERT_EQ(app.seen.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(app.seen[i].name, "transliterate-progress");
        EXPECT_EQ(app.seen[i].payload, "{\"current\":" + std::to_string(i + 1) + ",\"total\":3}");
        EXPECT_EQ(app.seen[i].requests_before, i);  // announced before its request was sent
    }
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 3u);
    // The token budget follows the batch: 3000 for each 200-word batch and 2000 for the 50-word
    // tail.
    const std::vector<unsigned> tokens = {3000, 3000, 2000};
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(requests[i]["json"]["max_tokens"], tokens[i]);
}

TEST_F(Chat, AnswersThatBreakTheFormatChangeNoCount) {
    const auto words = numbered(3);
    struct Case {
        json response;
        std::vector<std::string> texts;  // empty: the input texts
    };
    // Each case is one request for three words. With fewer pieces, the rest keep their input text,
    // and extra pieces are dropped. Pieces are split only on " | " with its spaces and are
    // trimmed, and an empty piece still replaces its word. A blank answer, no choices or a null
    // content leave all texts unchanged without failing. Only the first choice is read.
    const std::vector<Case> table = {
        {answer("a | b"), {"a", "b", words[2].text}},
        {answer("a | b | c | d"), {"a", "b", "c"}},
        {answer(" a\n |  b  | c\t"), {"a", "b", "c"}},
        {answer("a|b|c"), {"a|b|c", words[1].text, words[2].text}},
        {answer("a |  | c"), {"a", "", "c"}},
        {answer("  \n "), {}},
        {{{"json", {{"choices", json::array()}}}}, {}},
        {{{"json", {{"choices", {{{"message", {{"content", nullptr}}}}}}}}}, {}},
        {{{"json", {{"choices", {{{"message", {{"content", "x | y | z"}}}}, {{"message", {{"content", "no"}}}}}}}}},
         {"x", "y", "z"}},
    };
    // The responses are queued in table order, which is the order the loop below consumes them.
    testing::FakeService fake([&] {
        json responses = json::array();
        for (const auto& c : table) responses.push_back(c.response);
        return chat_script(responses);
    }());
    point_at(fake);
    for (const auto& c : table) {
        // The description "x" is passed through as given, so no language mapping is involved.
        const auto result = groq_transliterate_batch(words, "k", "x");
        ASSERT_TRUE(result.ok()) << result.error();
        ASSERT_EQ(result->size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ((*result)[i].text, c.texts.empty() ? words[i].text : c.texts[i]) << c.response;
            EXPECT_EQ((*result)[i].start, words[i].start);
        }
    }
}

TEST_F(Chat, ABatchThatFailsEndsTheCommand) {
    // The second of three batches gets a 401. The command stops there, its error carries the body,
    // the third reply is never requested, and only two progress events are sent.
    testing::FakeService fake(chat_script({answer("x"), {{"status", 401}, {"json", {{"error", {{"message", "bad key"}}}}}},
                                           answer("never")}));
    point_at(fake);
    testing::EventsBetweenRequests app(fake);
    const auto result = transliterate_groq(app, numbered(450), "k", "auto");
    EXPECT_EQ(result.ok() ? "" : result.error(), R"(Groq transliteration error: {"error":{"message":"bad key"}})");
    EXPECT_EQ(fake.requests().size(), 2u);
    EXPECT_EQ(app.seen.size(), 2u);
}

TEST_F(Chat, OtherFailuresAndEmptyInput) {
    testing::FakeService fake(chat_script({{{"text", "<html>"}}}));
    point_at(fake);
    testing::EventsBetweenRequests app(fake);
    // Empty input returns an empty list without sending a request or a progress event.
    EXPECT_TRUE(transliterate_groq(app, {}, "k", "hi").value().empty());
    EXPECT_TRUE(app.seen.empty());
    // A reply that isn't JSON fails while its body is decoded.
    EXPECT_EQ(transliterate_groq(app, numbered(2), "k", "hi").error(), "error decoding response body");
    // A key containing a newline can't form an Authorization header, so the request fails before
    // it is sent and the request count stays at 1.
    EXPECT_EQ(transliterate_groq(app, numbered(2), "k\nX-Other: 1", "hi").error(),
              "Groq request failed: builder error: invalid value for the header Authorization");
    EXPECT_EQ(fake.requests().size(), 1u);
    ::setenv("KAVRI_GROQ_BASE_URL", "http://127.0.0.1:9", 1);
    // A base URL whose connection fails yields an error that keeps only the fixed prefix checked
    // here; TearDown removes this setting too.
    EXPECT_TRUE(transliterate_groq(app, numbered(2), "k", "hi").error().starts_with("Groq request failed: "));
}

TEST_F(Chat, SentenceFormattingRequestAndItsFallbacks) {
    testing::FakeService fake(chat_script({answer("Hello world.\nHow are you?"), {{"status", 500}, {"text", "down"}},
                                           {{"text", "not json"}}, {{"json", {{"choices", json::array()}}}}}));
    point_at(fake);
    const std::vector<Word> words = {{"hello", 0, 1, 0.9}, {"world", 1, 2, 0.9}, {"how", 3, 4, 0.9},
                                     {"are", 4, 5, 0.9},   {"you", 5, 6, 0.9}};
    // The first reply holds two lines, one per sentence. Each sentence takes its start from its
    // first word and its end from its last, so "How are you?" spans 3 to 6, from "how" (3..4) to
    // "you" (5..6).
    const auto sentences = smart_segment_sentences(words, "k");
    ASSERT_TRUE(sentences);
    ASSERT_EQ(sentences->size(), 2u);
    EXPECT_EQ((*sentences)[1].text, "How are you?");
    EXPECT_EQ((*sentences)[1].start, 3);
    EXPECT_EQ((*sentences)[1].end, 6);
    // A 500 status, a body that isn't JSON and an empty choices list each give an empty result
    // instead of sentences.
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(smart_segment_sentences(words, "k"));
    const auto request = fake.requests()[0]["json"];
    // The formatting request uses 8000 tokens and a temperature of zero. The instruction is the
    // system message, and the words joined by single spaces are the user message.
    EXPECT_EQ(request["max_tokens"], 8000);
    EXPECT_EQ(request["temperature"], 0.0);
    EXPECT_EQ(request["messages"][0]["role"], "system");
    EXPECT_EQ(request["messages"][0]["content"], std::string(kFormattingInstruction));
    // Pins the instruction's length so that any edit to its text is noticed.
    EXPECT_EQ(std::string(kFormattingInstruction).size(), 158u);
    EXPECT_EQ(request["messages"][1]["content"], "hello world how are you");
    // The raw body must write the temperature as the floating-point 0.0, and as its last key.
    EXPECT_NE(testing::read_file(fake.requests()[0]["bodyFile"].get<std::string>()).find("\"temperature\":0.0}"),
              std::string::npos);
}

}  // namespace
}  // namespace kavri
