#pragma once

// Words rewritten from their native script in Roman script by the chat
// model, in batches of 200, each word keeping its timing and confidence.

#include <string>
#include <string_view>
#include <vector>

#include "core/app_handle.hpp"
#include "core/records.hpp"
#include "core/result.hpp"

namespace kavri {

inline constexpr std::string_view kTransliterateProgressEvent = "transliterate-progress";
inline constexpr std::size_t kTransliterationBatch = 200;

// "Hindi to Hinglish (Roman script)" for "hi"; the general description for
// any other text.
std::string_view script_description(std::string_view language);

// The prompt of one batch whose texts are `joined` (" | " between them).
std::string transliteration_prompt(std::string_view description, std::string_view joined);

// The batch's words with the texts of the model's answer, piece i (split at
// " | ") to word i; an answer without text leaves them unchanged. Messages:
// "Groq request failed: " + cause, "Groq transliteration error: " + body, or
// the client's description of an answer that is not JSON.
Result<std::vector<Word>> groq_transliterate_batch(const std::vector<Word>& batch, const std::string& api_key,
                                                   std::string_view description);

// The command: every batch announced by "transliterate-progress" before it
// is sent; the first failure ends it with that batch's message.
Result<std::vector<Word>> transliterate_groq(AppHandle& app, const std::vector<Word>& words,
                                             const std::string& api_key, const std::string& language);

// The payload of the batch events: {"current":N,"total":M}.
std::string batch_progress_json(std::size_t current, std::size_t total);

}  // namespace kavri
