#pragma once

// Before translating, the chat model cuts the transcript into sentences, one
// a line; the lines are matched back onto the timed words. Anything but an
// exact match of every word yields nothing, and translation groups the words
// itself instead.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"
#include "speech/sentences.hpp"

namespace kavri {

inline constexpr std::string_view kFormattingInstruction =
    "Format the transcript into natural, complete sentences. Output ONE SENTENCE PER LINE. Do NOT add, remove, or "
    "change any words. Do NOT include any intro/outro.";

// `text` without the ASCII punctuation at its ends ("¿Qué?" -> "¿Qué").
std::string_view normalize_word(std::string_view text);

// The sentences of the model's answer `answer` over `words`: each line the
// words it matches (ASCII letters in either case, ASCII punctuation at the
// ends ignored), together every word in order; nothing otherwise.
std::optional<std::vector<TimedSentence>> match_sentence_lines(std::string_view answer, const std::vector<Word>& words);

// One formatting request and the matching; nothing on any failure.
std::optional<std::vector<TimedSentence>> smart_segment_sentences(const std::vector<Word>& words,
                                                                  const std::string& api_key);

}  // namespace kavri
