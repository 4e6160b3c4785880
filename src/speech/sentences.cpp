/*
 * Groups timed words into sentences using punctuation, pauses and length, and spreads a sentence's
 * span evenly over its words when only whole-sentence timing is known. The current group holds
 * views of the words' texts, which stay valid because `words` outlives the loop. Each grouped
 * sentence runs from its first word's start to its last word's end.
 */
#include "speech/sentences.hpp"

#include "speech/text.hpp"

namespace kavri {

namespace {

constexpr double kLongPause = 1.2;
constexpr double kPause = 0.6;
constexpr std::size_t kLongestSentence = 25;
constexpr std::size_t kCommaEndsFrom = 18;

bool has_terminal_mark(std::string_view text) {
    const auto last = last_code_point(text);
    if (!last) return false;
    switch (*last) {
        case '.': case '!': case '?': case ';': case ':': case 0x0964: case 0x0965: return true;
        default: return false;
    }
}

bool has_comma_mark(std::string_view text) { return text.ends_with(",") || text.ends_with("\xD8\x8C"); }  // U+060C

}  // namespace

std::vector<TimedSentence> group_words_into_sentences(const std::vector<Word>& words) {
    std::vector<TimedSentence> sentences;
    std::vector<std::string_view> group;
    double sentence_start = words.empty() ? 0 : words.front().start;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const Word& word = words[i];
        group.push_back(word.text);
        const bool has_next = i + 1 < words.size();
        const double gap = has_next ? words[i + 1].start - word.end : 0;
        // Strict comparisons: a gap that is not a number is no pause either.
        const bool long_pause = has_next && gap > kLongPause;
        const bool pause = has_next && gap > kPause;
        // Example: a trailing comma or a 0.8 s gap ends the group only from its 18th word on. A
        // gap over 1.2 s, a terminal mark or the 25th word ends it at once, and the last word
        // always does.
        const bool ends = has_terminal_mark(word.text) || long_pause || group.size() >= kLongestSentence ||
                          (group.size() >= kCommaEndsFrom && (has_comma_mark(word.text) || pause)) || !has_next;
        if (!ends) continue;
        std::string text;
        for (std::size_t k = 0; k < group.size(); ++k) {
            if (k > 0) text.push_back(' ');
            text.append(group[k]);
        }
        sentences.push_back({std::move(text), sentence_start, word.end});
        group.clear();
        if (has_next) sentence_start = words[i + 1].start;
    }
    return sentences;
}

std::vector<Word> spread_word_timings(std::string_view text, double start, double end) {
    const auto pieces = split_at_white_space(text);
    // Text with no pieces between white space keeps its whole span as one word.
    if (pieces.empty()) return {{std::string(text), start, end, kSpreadWordConfidence}};
    std::vector<Word> words;
    words.reserve(pieces.size());
    // Example: three words over 3.0 to 4.5 s get 3.0–3.5, 3.5–4.0 and 4.0–4.5.
    const double step = (end - start) / static_cast<double>(pieces.size());
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        words.push_back({std::string(pieces[k]), static_cast<double>(k) * step + start,
                         static_cast<double>(k + 1) * step + start, kSpreadWordConfidence});
    }
    return words;
}

}  // namespace kavri
