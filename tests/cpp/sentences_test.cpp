/*
 * Table-driven checks of the speech text helpers. group_words_into_sentences splits timed words at
 * end marks, long pauses and a length limit, and spread_word_timings gives each word of a text an
 * equal share of a span. language_name maps codes to names, and normalize_word and
 * match_sentence_lines align a reply of sentence lines to timed transcript words. words_of builds
 * evenly timed input with chosen texts and pauses, and sizes_of reduces the resulting sentences to
 * word counts.
 */
#include "speech/sentences.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "speech/language_names.hpp"
#include "speech/sentence_formatting.hpp"

namespace kavri {
namespace {

// Words "w1".."wN", each 0.5 s long, 0.1 s apart, with `texts` in place of the names given.
std::vector<Word> words_of(std::size_t count, std::vector<std::pair<std::size_t, std::string>> texts = {},
                           std::vector<std::pair<std::size_t, double>> gaps_after = {}) {
    // Each word lasts 0.5 s and the next begins 0.6 s after it, leaving 0.1 s of silence. A gap
    // entry adds gap minus 0.1, so the silence after that word equals the gap. Example: word 7
    // spans 3.6 to 4.1, and a 0.9 s gap moves word 8 to 5.0.
    std::vector<Word> words;
    double t = 0;
    for (std::size_t i = 1; i <= count; ++i) {
        std::string text = "w" + std::to_string(i);
        for (const auto& [at, given] : texts) {
            if (at == i) text = given;
        }
        words.push_back({text, t, t + 0.5, 0.95});
        t += 0.6;
        for (const auto& [at, gap] : gaps_after) {
            if (at == i) t += gap - 0.1;
        }
    }
    return words;
}

// The number of words in each sentence.
std::vector<std::size_t> sizes_of(const std::vector<TimedSentence>& sentences) {
    // Counts one word plus one per space, which fits only texts joined by single spaces.
    std::vector<std::size_t> sizes;
    for (const auto& sentence : sentences) {
        std::size_t n = 1;
        for (const char c : sentence.text) n += c == ' ';
        sizes.push_back(n);
    }
    return sizes;
}

// Thirty plain words split 25 then 5. A comma or a 0.9 s pause ends a sentence at word 18 but not
// at word 10 or 7, while a 1.3 s pause ends one even after word 3.
TEST(SentenceGrouping, EndsByMarksPausesAndLength) {
    using Sizes = std::vector<std::size_t>;
    struct Case {
        const char* label;
        std::vector<Word> words;
        Sizes sizes;
    };
    // An end mark followed by a closing quote or a no-break space, or a text ending in an
    // incomplete UTF-8 sequence, does not end a sentence.
    const std::vector<Case> table = {
        {"none", {}, {}},
        {"one word", words_of(1), {1}},
        {"thirty words", words_of(30), {25, 5}},
        {"comma at word 10", words_of(20, {{10, "so,"}}), {20}},
        {"comma at word 18", words_of(20, {{18, "so,"}}), {18, 2}},
        {"Arabic comma at word 18", words_of(20, {{18, "\xD8\x8C"}}), {18, 2}},
        {"pause of 0.9 s after word 7", words_of(20, {}, {{7, 0.9}}), {20}},
        {"pause of 0.9 s after word 18", words_of(20, {}, {{18, 0.9}}), {18, 2}},
        {"pause of 1.3 s after word 3", words_of(5, {}, {{3, 1.3}}), {3, 2}},
        {"full stop", words_of(4, {{2, "Hello."}}), {2, 2}},
        {"full stop in quotes", words_of(4, {{2, "Hello.\""}}), {4}},
        {"danda", words_of(4, {{1, "\xE0\xA4\xB9\xE0\xA5\xA4"}}), {1, 3}},
        {"double danda", words_of(4, {{1, "\xE0\xA5\xA5"}}), {1, 3}},
        {"question and colon", words_of(4, {{1, "why?"}, {3, "thus:"}}), {1, 2, 1}},
        {"a no-break space after the mark", words_of(3, {{1, "end.\xC2\xA0"}}), {3}},
        {"half a character at the end", words_of(3, {{1, "\xE0\xA5"}}), {3}},
    };
    for (const auto& c : table) EXPECT_EQ(sizes_of(group_words_into_sentences(c.words)), c.sizes) << c.label;
}

// Gaps equal to a threshold do not split, and a negative gap from an overlap or a NaN end makes no
// comparison true.
TEST(SentenceGrouping, GapsAreComparedStrictly) {
    // Gaps of exactly 1.2 s and 0.6 s (after word 18) are no pauses; overlaps and NaN never are.
    std::vector<Word> words = words_of(20);
    words[1].end = 0.5;
    // 1.7 minus 0.5 is exactly 1.2 in doubles, so only a strict comparison keeps this as no pause.
    words[2].start = 1.7;  // 1.2 s exactly, as doubles
    words[17].end = 0.25;
    // 0.85 minus 0.25 gives exactly 0.6; word 19's end at 21 then overlaps word 20's start at
    // 20.5.
    words[18].start = 0.85;  // 0.6 s exactly, from word 18
    words[18].end = 21;
    words[19].start = 20.5;  // an overlap
    EXPECT_EQ(sizes_of(group_words_into_sentences(words)), std::vector<std::size_t>{20});
    words[3].end = std::nan("");
    EXPECT_EQ(sizes_of(group_words_into_sentences(words)), std::vector<std::size_t>{20});
}

// Texts are joined with one space per word boundary, so the empty second word leaves two spaces. A
// sentence spans from its first word's start to its last word's end, and "b." closes the first
// one.
TEST(SentenceGrouping, TextsJoinedUnchangedWithTheSpanOfTheirWords) {
    const std::vector<Word> words = {{"a", 1, 2, 1}, {"", 2, 3, 1}, {"b.", 3, 4, 1}, {"c", 6, 7, 1}};
    const auto sentences = group_words_into_sentences(words);
    ASSERT_EQ(sentences.size(), 2u);
    EXPECT_EQ(sentences[0].text, "a  b.");
    EXPECT_EQ(sentences[0].start, 1);
    EXPECT_EQ(sentences[0].end, 4);
    EXPECT_EQ(sentences[1].text, "c");
    EXPECT_EQ(sentences[1].start, 6);
    EXPECT_EQ(sentences[1].end, 7);
}

// The text is split on white space, including the non-ASCII spaces in the second case, and spaces
// at either end are dropped. A text with no words gives one word holding the whole text over the
// whole span. A reversed span gives falling times, 5 to 4 to 3. Each word gets confidence 0.85.
TEST(WordTiming, SpreadEvenlyOverTheSpan) {
    struct Case {
        std::string text;
        double start, end;
        std::vector<std::tuple<std::string, double, double>> words;
    };
    const std::vector<Case> table = {
        {"a b c", 0, 3, {{"a", 0, 1}, {"b", 1, 2}, {"c", 2, 3}}},
        {"  one\xC2\xA0two\u3000 ", 10, 11, {{"one", 10, 10.5}, {"two", 10.5, 11}}},
        {"", 2, 4, {{"", 2, 4}}},
        {"   ", 2, 4, {{"   ", 2, 4}}},
        {"x y", 5, 3, {{"x", 5, 4}, {"y", 4, 3}}},
    };
    for (const auto& c : table) {
        const auto words = spread_word_timings(c.text, c.start, c.end);
        ASSERT_EQ(words.size(), c.words.size()) << c.text;
        for (std::size_t i = 0; i < words.size(); ++i) {
            EXPECT_EQ(words[i].text, std::get<0>(c.words[i]));
            EXPECT_DOUBLE_EQ(words[i].start, std::get<1>(c.words[i]));
            EXPECT_DOUBLE_EQ(words[i].end, std::get<2>(c.words[i]));
            EXPECT_EQ(words[i].confidence, 0.85);
            if (i > 0) {
                // Word boundaries must be exactly equal, which holds only if each boundary is
                // computed directly rather than by adding steps.
                EXPECT_EQ(words[i].start, words[i - 1].end);  // the same number, not a sum of steps
            }
        }
    }
}

// Only exact lower-case codes in the table get a name; other case, three-letter codes, "auto",
// empty and unknown codes all give "the target language".
TEST(LanguageNames, TheTableAndEverythingElse) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"hi", "Hindi"}, {"af", "Afrikaans"}, {"my", "Burmese"}, {"tl", "Tagalog"}, {"en", "English"},
        {"Hi", "the target language"}, {"hin", "the target language"}, {"auto", "the target language"},
        {"", "the target language"}, {"xx", "the target language"}};
    for (const auto& [code, name] : table) EXPECT_EQ(language_name(code), name) << code;
}

// Only ASCII punctuation at either end is stripped. Inner apostrophes, non-ASCII marks and spaces
// stay, and a word made only of punctuation becomes empty.
TEST(SentenceMatching, NormalizeWordStripsAsciiPunctuationAtTheEnds) {
    const std::vector<std::pair<std::string, std::string>> table = {
        {"\"Hello,\"", "Hello"}, {"-", ""}, {"---", ""}, {"don't", "don't"}, {"\xC2\xBFQu\xC3\xA9?", "\xC2\xBFQu\xC3\xA9"},
        {"\xE2\x80\x9Chi\xE2\x80\x9D", "\xE2\x80\x9Chi\xE2\x80\x9D"}, {" a ", " a "}, {"(x)", "x"}, {"", ""}};
    for (const auto& [text, key] : table) EXPECT_EQ(normalize_word(text), key) << text;
}

// Word i spans i to i + 0.5 seconds.
std::vector<Word> timed(std::vector<std::string> texts) {
    std::vector<Word> words;
    for (std::size_t i = 0; i < texts.size(); ++i) words.push_back({texts[i], double(i), double(i) + 0.5, 0.95});
    return words;
}

// Each non-empty line of the answer must match the next transcript words in order after
// normalizing and folding ASCII case; an extra, dropped or merged word gives no result. Lines that
// are only punctuation are skipped, \r\n endings are accepted, and text after the last transcript
// word is kept in the final line. A sentence spans its first to its last matched word.
TEST(SentenceMatching, EveryWordInOrderOrNothing) {
    const auto words = timed({"hello", "world", "this", "is", "caf\xC3\xA9"});
    struct Case {
        const char* label;
        std::vector<Word> words;
        std::string answer;
        std::vector<std::tuple<std::string, double, double>> sentences;  // empty: nothing
    };
    const std::vector<Case> table = {
        {"punctuation and capitals", words, "Hello, world!\r\nThis is caf\xC3\xA9.\n",
         {{"Hello, world!", 0, 1.5}, {"This is caf\xC3\xA9.", 2, 4.5}}},
        {"empty and punctuation lines", words, "\n  \nhello world\n---\n\nthis is caf\xC3\xA9",
         {{"hello world", 0, 1.5}, {"this is caf\xC3\xA9", 2, 4.5}}},
        {"an intro line", words, "Here are the sentences:\nhello world\nthis is caf\xC3\xA9", {}},
        {"a dropped word", words, "hello world\nthis caf\xC3\xA9", {}},
        {"merged words", words, "helloworld this is caf\xC3\xA9", {}},
        {"stops early", words, "hello world this", {}},
        {"only ASCII letters fold", words, "hello world this is CAF\xC3\x89", {}},
        {"words after the end are ignored", words, "hello world this is caf\xC3\xA9 and more",
         {{"hello world this is caf\xC3\xA9 and more", 0, 4.5}}},
        {"a lone hyphen in the transcript", timed({"a", "-", "b"}), "a - b", {}},
        {"a word with spaces", timed({" a", "b"}), "a b", {}},
        {"one word", timed({"yes"}), "Yes.", {{"Yes.", 0, 0.5}}},
    };
    for (const auto& c : table) {
        const auto sentences = match_sentence_lines(c.answer, c.words);
        // An empty expectation means the match must fail, tested through the result's boolean
        // value.
        if (c.sentences.empty()) {
            EXPECT_FALSE(sentences) << c.label;
            continue;
        }
        ASSERT_TRUE(sentences) << c.label;
        ASSERT_EQ(sentences->size(), c.sentences.size()) << c.label;
        for (std::size_t i = 0; i < c.sentences.size(); ++i) {
            EXPECT_EQ((*sentences)[i].text, std::get<0>(c.sentences[i])) << c.label;
            EXPECT_EQ((*sentences)[i].start, std::get<1>(c.sentences[i])) << c.label;
            EXPECT_EQ((*sentences)[i].end, std::get<2>(c.sentences[i])) << c.label;
        }
    }
}

}  // namespace
}  // namespace kavri
