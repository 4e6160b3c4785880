/*
 * Asks the chat model to break the joined transcript into one sentence per line, then matches the
 * lines back onto the timed words. Each sentence takes its start from its first word and its end
 * from its last. A single cursor walks `words`: every non-empty key from the answer must equal the
 * next word's key, ignoring ASCII case. Any mismatch, or any word left unmatched, discards the
 * whole answer.
 */
#include "speech/sentence_formatting.hpp"

#include "speech/chat.hpp"
#include "speech/text.hpp"

namespace kavri {

namespace {

bool is_ascii_punctuation(char c) {
    // The ranges cover every printable ASCII character that is not a letter, digit or space. Bytes
    // of multibyte UTF-8 fall outside them and are kept.
    return (c >= 33 && c <= 47) || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 126);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace

std::string_view normalize_word(std::string_view text) {
    while (!text.empty() && is_ascii_punctuation(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_ascii_punctuation(text.back())) text.remove_suffix(1);
    return text;
}

std::optional<std::vector<TimedSentence>> match_sentence_lines(std::string_view answer, const std::vector<Word>& words) {
    std::vector<TimedSentence> sentences;
    std::size_t cursor = 0;
    for (const auto raw : split_lines(trim_white_space(answer))) {
        const auto line = trim_white_space(raw);
        if (line.empty()) continue;
        const std::size_t first = cursor;
        for (const auto line_word : split_at_white_space(line)) {
            const auto key = normalize_word(line_word);
            if (key.empty()) continue;
            // Words left over once every timed word is matched are tolerated; a line made only of
            // such words adds no sentence.
            if (cursor == words.size()) break;
            if (!same_key(key, normalize_word(words[cursor].text))) return std::nullopt;
            ++cursor;
        }
        if (cursor > first) sentences.push_back({std::string(line), words[first].start, words[cursor - 1].end});
    }
    if (cursor < words.size()) return std::nullopt;
    return sentences;
}

std::optional<std::vector<TimedSentence>> smart_segment_sentences(const std::vector<Word>& words,
                                                                  const std::string& api_key) {
    std::string transcript;
    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0) transcript.push_back(' ');
        transcript.append(words[i].text);
    }
    const ChatRequest request{{{"system", std::string(kFormattingInstruction)}, {"user", std::move(transcript)}}, 0.0,
                              8000};
    const auto outcome = send_chat_request(api_key, request);
    const auto* answer = std::get_if<ChatAnswer>(&outcome);
    if (!answer || !answer->text) return std::nullopt;
    return match_sentence_lines(*answer->text, words);
}

}  // namespace kavri
