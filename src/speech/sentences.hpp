#pragma once

// Between timed words and timed sentences: words grouped into sentences by
// punctuation, pauses and length (translation's fallback, dubbing's
// sentences), and a sentence's text spread back over its time span.

#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"

namespace kavri {

// One sentence of the backend: its text and the span of its words.
struct TimedSentence {
    std::string text;
    double start = 0;
    double end = 0;
};

inline constexpr double kSpreadWordConfidence = 0.85;

// Cuts `words` into sentences: after a word whose last character is
// . ! ? ; : or a danda, after a gap of more than 1.2 s, at 25 words, and from
// the 18th word on also after a comma (or Arabic comma) or a gap of more than
// 0.6 s. The texts are joined with single spaces, unchanged.
std::vector<TimedSentence> group_words_into_sentences(const std::vector<Word>& words);

// The words of `text` (split at white space) spread evenly from `start` to
// `end`, confidence 0.85; a text without words gives one word of the whole
// text over the whole span.
std::vector<Word> spread_word_timings(std::string_view text, double start, double end);

}  // namespace kavri
