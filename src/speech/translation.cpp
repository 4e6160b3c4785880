/*
 * Translates timed words sentence by sentence through a chat model. translate_groq forms sentences
 * (the model's segmentation, else grouping) and cuts them into batches of kTranslationBatch. For
 * each batch it checks for shutdown, emits progress, and sends one request built from the numbered
 * prompt. translations_from_answer maps the answer's lines back to the batch's sentences. Each
 * translated text is then spread over its source sentence's time span, so timings come only from
 * the source words.
 */
#include "speech/translation.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>

#include "core/shutdown.hpp"
#include "speech/chat.hpp"
#include "speech/language_names.hpp"
#include "speech/sentence_formatting.hpp"
#include "speech/text.hpp"
#include "speech/transliteration.hpp"

namespace kavri {

namespace {

// One nonblank line of the model's answer, split into its optional leading number and its text.
struct AnswerLine {
    std::optional<unsigned long> number;  // the digits before ". ", when there are any
    std::string text;                     // after ". " when only digits (or nothing) stand before it
};

AnswerLine read_line(std::string_view line) {
    const auto split = line.find(". ");
    if (split == std::string_view::npos) return {std::nullopt, std::string(line)};
    const auto prefix = line.substr(0, split);
    // Any non-digit before the first ". " (as in "Note: it is. Done") keeps the line whole and
    // unnumbered.
    if (prefix.find_first_not_of("0123456789") != std::string_view::npos) return {std::nullopt, std::string(line)};
    std::optional<unsigned long> number;
    // An empty prefix (". x") or one of more than nine digits gets no number but still loses its
    // prefix; nine digits keep stoul in range. "3. Hola" gives 3 and "Hola".
    if (!prefix.empty() && prefix.size() <= 9) number = std::stoul(std::string(prefix));
    return {number, std::string(trim_white_space(line.substr(split + 2)))};
}

}  // namespace

std::vector<std::string> number_prompt_lines(const std::vector<TimedSentence>& batch) {
    std::vector<std::string> lines;
    // Numbering starts at 1, which is what the in-order check in translations_from_answer expects.
    for (std::size_t i = 0; i < batch.size(); ++i) lines.push_back(std::to_string(i + 1) + ". " + batch[i].text);
    return lines;
}

std::string translation_system_message(std::string_view source_name, std::string_view target_name) {
    return "You are a professional translator. Translate from " + std::string(source_name) + " to " +
           std::string(target_name) + " accurately and naturally.";
}

std::string translation_user_message(std::string_view source_name, std::string_view target_name,
                                     const std::vector<TimedSentence>& batch) {
    std::string text = "Translate the following " + std::string(source_name) + " sentences to " +
                       std::string(target_name) + ".\n";
    text += "Rules:\n";
    text += "- Translate each sentence as a COMPLETE thought, preserving the full meaning\n";
    text += "- Consider context across sentences for consistent terminology and pronouns\n";
    text += "- Output ONLY the translated sentences, one per line, numbered to match input\n";
    text += "- Format: \"1. translated text\"\n";
    text += "- Do NOT add explanations, notes, or extra text\n";
    text += "- Preserve proper nouns and names as-is\n";
    text += "- Keep the translation natural, fluent, and suitable for spoken dubbing in " + std::string(target_name) + "\n";
    text += "- Maintain the same tone and register as the original\n";
    text += "\n";
    const auto lines = number_prompt_lines(batch);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += "\n";
        text += lines[i];
    }
    return text;
}

std::vector<std::string> translations_from_answer(std::string_view answer, const std::vector<TimedSentence>& batch) {
    std::vector<AnswerLine> lines;
    for (const auto raw : split_lines(trim_white_space(answer))) {
        const auto line = trim_white_space(raw);
        if (!line.empty()) lines.push_back(read_line(line));
    }
    // Numbered 1, 2, 3... in order: the numbers say which sentence each line is,
    // so a line of the model's own (an introduction) shifts nothing.
    std::vector<const AnswerLine*> numbered;
    for (const auto& line : lines) {
        if (line.number) numbered.push_back(&line);
    }
    // In order means at least one numbered line, with the k-th numbered line carrying k. So
    // "Sure:\n1. A\n2. B" maps A and B to sentences 1 and 2 and passes over "Sure:".
    bool in_order = !numbered.empty();
    for (std::size_t i = 0; i < numbered.size() && in_order; ++i) in_order = *numbered[i]->number == i + 1;

    std::vector<std::string> texts;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        if (in_order) {
            // Numbered lines beyond the batch are ignored; sentences after the last numbered line
            // keep their source text.
            texts.push_back(i < numbered.size() ? numbered[i]->text : batch[i].text);
        } else {
            // Out of order (say 1, 3), every nonblank line goes by position, introductions
            // included, with any "N. " already stripped.
            texts.push_back(i < lines.size() ? lines[i].text : batch[i].text);
        }
    }
    return texts;
}

Result<std::vector<std::string>> translate_sentence_batch(const std::vector<TimedSentence>& batch,
                                                          const std::string& api_key, std::string_view source_name,
                                                          std::string_view target_name) {
    const ChatRequest request{{{"system", translation_system_message(source_name, target_name)},
                               {"user", translation_user_message(source_name, target_name, batch)}},
                              0.2,
                              static_cast<unsigned>(std::max<std::size_t>(200 * batch.size(), 4000))};
    const auto outcome = send_chat_request(api_key, request);
    // The transport failure, service error and undecodable body are checked in that order; only
    // after that is the outcome read as a ChatAnswer.
    if (const auto* failure = std::get_if<ChatTransportFailure>(&outcome)) {
        return fail("Groq translation request failed: " + failure->cause);
    }
    if (const auto* error = std::get_if<ChatServiceError>(&outcome)) return fail("Groq translation error: " + error->body);
    if (const auto* undecodable = std::get_if<ChatUndecodable>(&outcome)) return fail(undecodable->cause);
    const auto& text = std::get<ChatAnswer>(outcome).text;
    // An answer without text parses to no lines, so every sentence keeps its source text.
    return translations_from_answer(text ? std::string_view(*text) : std::string_view(), batch);
}

Result<TranslationResult> translate_groq(AppHandle& app, const std::vector<Word>& words, const std::string& api_key,
                                         const std::string& source_language, const std::string& target_language) {
    TranslationResult result;
    // With no words, the result is empty, with no request and no progress event.
    if (words.empty()) return result;
    auto formatted = smart_segment_sentences(words, api_key);
    if (!formatted) {
        // A segmentation failure is not an error: a note goes to standard output and grouping
        // takes over.
        std::fputs((std::string(kSegmentationFallback) + "\n").c_str(), stdout);
        std::fflush(stdout);
    }
    const auto sentences = formatted ? std::move(*formatted) : group_words_into_sentences(words);
    // "auto" names no language: the prompts must not call the source "the target language".
    const auto source_name = source_language == "auto" ? std::string("the source language") : language_name(source_language);
    const auto target_name = language_name(target_language);
    // Ceiling division: 23 sentences give 3 batches, of 10, 10 and 3.
    const std::size_t total = (sentences.size() + kTranslationBatch - 1) / kTranslationBatch;
    for (std::size_t number = 1; number <= total; ++number) {
        // This is checked before each batch, so closing discards the results of batches already
        // done.
        if (program_closing()) return fail(std::string(kProgramClosing));
        app.emit(kTranslateProgressEvent, batch_progress_json(number, total));
        const auto first = sentences.begin() + static_cast<std::ptrdiff_t>((number - 1) * kTranslationBatch);
        const auto last = sentences.begin() + static_cast<std::ptrdiff_t>(std::min(sentences.size(), number * kTranslationBatch));
        const std::vector<TimedSentence> batch(first, last);
        const auto texts = translate_sentence_batch(batch, api_key, source_name, target_name);
        if (!texts) return fail(texts.error());
        for (std::size_t i = 0; i < batch.size(); ++i) {
            // Words are appended for every sentence, including one with a blank text, but only
            // nonblank texts become sentences.
            const auto spread = spread_word_timings((*texts)[i], batch[i].start, batch[i].end);
            result.words.insert(result.words.end(), spread.begin(), spread.end());
            const auto trimmed = trim_white_space((*texts)[i]);
            if (!trimmed.empty()) {
                result.sentences.push_back({std::string(trimmed), batch[i].start, batch[i].end, kSpreadWordConfidence});
            }
        }
    }
    return result;
}

}  // namespace kavri
