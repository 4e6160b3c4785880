/*
 * Transliterates word texts into Roman script through a chat model. transliterate_groq cuts the
 * words into batches of kTransliterationBatch. For each batch it checks for shutdown, emits a
 * progress event built by batch_progress_json (which translation batches also use), and calls
 * groq_transliterate_batch, stopping at the first failure. That call joins the batch's texts with
 * " | " and sends one prompt naming the script from script_description. It then writes the
 * answer's pieces back onto copies of the words by position, so timing and confidence always
 * survive.
 */
#include "speech/transliteration.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "core/json_writer.hpp"
#include "core/shutdown.hpp"
#include "speech/chat.hpp"
#include "speech/text.hpp"

namespace kavri {

namespace {

// The lookup is by exact code, so a code with a region such as "hi-IN" gets the general
// description.
constexpr std::array<std::pair<std::string_view, std::string_view>, 23> kScripts = {{
    {"hi", "Hindi to Hinglish (Roman script)"},  {"ur", "Urdu to Roman Urdu"},
    {"ar", "Arabic to Arabizi (Roman script)"},  {"fa", "Persian to Finglish (Roman script)"},
    {"bn", "Bengali to Banglish (Roman script)"}, {"ta", "Tamil to Tanglish (Roman script)"},
    {"te", "Telugu to Tenglish (Roman script)"}, {"ml", "Malayalam to Manglish (Roman script)"},
    {"pa", "Punjabi to Punglish (Roman script)"}, {"gu", "Gujarati to Roman script"},
    {"mr", "Marathi to Roman script"},           {"kn", "Kannada to Roman script"},
    {"ne", "Nepali to Roman script"},            {"si", "Sinhala to Roman script"},
    {"sd", "Sindhi to Roman script"},            {"ps", "Pashto to Roman script"},
    {"zh", "Chinese to Pinyin"},                 {"ja", "Japanese to Romaji"},
    {"ko", "Korean to Romanized Korean"},        {"th", "Thai to Roman script"},
    {"ru", "Russian Cyrillic to Latin transliteration"}, {"el", "Greek to Greeklish"},
    {"he", "Hebrew to Roman script"},
}};

// This joins the prompt's words and also splits the answer, so both sides rely on the same three
// characters.
constexpr std::string_view kSeparator = " | ";

std::vector<std::string_view> split_at_separator(std::string_view text) {
    // There is always at least one piece: with no separator it is the whole text, and a trailing "
    // | " gives an empty last piece. "a | b" gives "a" and "b".
    std::vector<std::string_view> pieces;
    for (;;) {
        const auto at = text.find(kSeparator);
        pieces.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return pieces;
        text.remove_prefix(at + kSeparator.size());
    }
}

}  // namespace

std::string_view script_description(std::string_view language) {
    for (const auto& [code, description] : kScripts) {
        if (language == code) return description;
    }
    return "the native script to Roman/Latin script";
}

std::string transliteration_prompt(std::string_view description, std::string_view joined) {
    std::string prompt;
    prompt.append("Transliterate the following words from ").append(description).append(" .\n");
    prompt.append("Rules:\n");
    prompt.append("- Keep the pronunciation as close to the original as possible\n");
    prompt.append("- Use common romanization conventions (e.g., \"kya\" for \xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xAF"
                  "\xE0\xA4\xBE, \"hai\" for \xE0\xA4\xB9\xE0\xA5\x88)\n");
    prompt.append("- Output ONLY the transliterated words separated by \" | \" (pipe with spaces)\n");
    prompt.append("- Do NOT add explanations or translations\n");
    prompt.append("- Keep the same number of words\n\n");
    prompt.append("Input: ").append(joined).append("\n\n");
    prompt.append("Output:");
    return prompt;
}

std::string batch_progress_json(std::size_t current, std::size_t total) {
    JsonWriter out;
    // For (2, 5) this is {"current":2,"total":5}.
    out.begin_object().key("current").unsigned_number(current).key("total").unsigned_number(total).end_object();
    return std::move(out).take();
}

Result<std::vector<Word>> groq_transliterate_batch(const std::vector<Word>& batch, const std::string& api_key,
                                                   std::string_view description) {
    std::string joined;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (i > 0) joined.append(kSeparator);
        joined.append(batch[i].text);
    }
    const ChatRequest request{{{"user", transliteration_prompt(description, joined)}},
                              0.1,
                              static_cast<unsigned>(std::max<std::size_t>(15 * batch.size(), 2000))};
    const auto outcome = send_chat_request(api_key, request);
    if (const auto* failure = std::get_if<ChatTransportFailure>(&outcome)) {
        return fail("Groq request failed: " + failure->cause);
    }
    if (const auto* error = std::get_if<ChatServiceError>(&outcome)) return fail("Groq transliteration error: " + error->body);
    if (const auto* undecodable = std::get_if<ChatUndecodable>(&outcome)) return fail(undecodable->cause);

    // Starting from a copy keeps each word's timing and confidence, and also its text when no
    // piece reaches it.
    std::vector<Word> converted = batch;
    const auto& text = std::get<ChatAnswer>(outcome).text;
    // A missing text counts as empty, as does one of white space alone.
    const auto answer = trim_white_space(text ? std::string_view(*text) : std::string_view());
    // No answer is no conversion: the words stay as they were rather than the first going blank.
    if (answer.empty()) return converted;
    const auto pieces = split_at_separator(answer);
    // Pieces pair with words by position; with fewer pieces the later words stay unchanged, and
    // extra pieces are dropped.
    for (std::size_t i = 0; i < converted.size() && i < pieces.size(); ++i) {
        converted[i].text = std::string(trim_white_space(pieces[i]));
    }
    return converted;
}

Result<std::vector<Word>> transliterate_groq(AppHandle& app, const std::vector<Word>& words,
                                             const std::string& api_key, const std::string& language) {
    if (words.empty()) return std::vector<Word>{};
    const auto description = script_description(language);
    // Ceiling division: 450 words give batches of 200, 200 and 50.
    const std::size_t total = (words.size() + kTransliterationBatch - 1) / kTransliterationBatch;
    std::vector<Word> result;
    result.reserve(words.size());
    for (std::size_t batch = 0; batch < total; ++batch) {
        // Closing between batches drops the words converted so far.
        if (program_closing()) return fail(std::string(kProgramClosing));
        app.emit(kTransliterateProgressEvent, batch_progress_json(batch + 1, total));
        const auto first = words.begin() + static_cast<std::ptrdiff_t>(batch * kTransliterationBatch);
        const auto last = words.begin() + static_cast<std::ptrdiff_t>(std::min(words.size(), (batch + 1) * kTransliterationBatch));
        auto converted = groq_transliterate_batch(std::vector<Word>(first, last), api_key, description);
        if (!converted) return fail(converted.error());
        // The words are moved out, since converted is discarded after this step.
        result.insert(result.end(), std::make_move_iterator(converted->begin()), std::make_move_iterator(converted->end()));
    }
    return result;
}

}  // namespace kavri
