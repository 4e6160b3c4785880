#pragma once

// Translation of timed words: sentences formed (by the chat model, else by
// grouping), translated ten at a time with "translate-progress" before each
// batch, and each translated sentence's words spread over its source span.

#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "core/records.hpp"
#include "core/result.hpp"
#include "speech/sentences.hpp"

namespace kavri {

inline constexpr std::string_view kTranslateProgressEvent = "translate-progress";
inline constexpr std::size_t kTranslationBatch = 10;
inline constexpr std::string_view kSegmentationFallback = "Smart segmentation failed, falling back to heuristics";

// "1. text", "2. text", ... for the sentences of one batch.
std::vector<std::string> number_prompt_lines(const std::vector<TimedSentence>& batch);

// The system and user messages of one batch.
std::string translation_system_message(std::string_view source_name, std::string_view target_name);
std::string translation_user_message(std::string_view source_name, std::string_view target_name,
                                     const std::vector<TimedSentence>& batch);

// The batch's texts from the model's answer: one per sentence. Lines that are
// numbered 1, 2, ... in order go to the sentence of their number (other lines,
// such as an introduction, are passed over); otherwise lines go by position,
// a leading "N. " dropped. A sentence without a line keeps its own text.
std::vector<std::string> translations_from_answer(std::string_view answer, const std::vector<TimedSentence>& batch);

// One batch's request. Messages: "Groq translation request failed: " +
// cause, "Groq translation error: " + body, or the client's description of
// an answer that is not JSON.
Result<std::vector<std::string>> translate_sentence_batch(const std::vector<TimedSentence>& batch,
                                                          const std::string& api_key, std::string_view source_name,
                                                          std::string_view target_name);

// The command. A source language of "auto" is named "the source language".
Result<TranslationResult> translate_groq(AppHandle& app, const std::vector<Word>& words, const std::string& api_key,
                                         const std::string& source_language, const std::string& target_language);

}  // namespace kavri
