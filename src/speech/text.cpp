/*
 * UTF-8 helpers over string views: decoding one code point at either end, trimming Unicode white
 * space, and splitting text into lines or into white-space-separated pieces. Results are views
 * into the caller's text, which must outlive them. A malformed byte decodes as code point 0 of
 * length 1. That value is never white space, so such a byte stops trimming and stays inside a
 * piece.
 */
#include "speech/text.hpp"

#include <utility>

namespace kavri {

namespace {

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

// The code point at the start of `text` and its length in bytes; 0 and 1
// for a byte that begins no well-formed sequence (never white space).
std::pair<char32_t, std::size_t> first_code_point(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) return {lead, 1};
    // A continuation byte in the lead position gets length 0. Both that case and a sequence cut
    // off by the text's end count as malformed.
    const std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || text.size() < length) return {0, 1};
    // The lead byte keeps 7 - length payload bits. For C3 A9 that gives 0x03, then (0x03 << 6) |
    // 0x29 gives U+00E9.
    char32_t c = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return {0, 1};
        c = (c << 6) | (byte(i) & 0x3F);
    }
    return {c, length};
}

// The start of the last code point of `text`.
std::size_t last_code_point_start(std::string_view text) {
    std::size_t at = text.size() - 1;
    for (std::size_t back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80; ++back) {
        --at;
    }
    return at;
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        const auto [c, length] = first_code_point(text);
        if (!is_white_space(c)) break;
        text.remove_prefix(length);
    }
    while (!text.empty()) {
        const std::size_t start = last_code_point_start(text);
        const auto [c, length] = first_code_point(text.substr(start));
        // A stray continuation byte decodes short of the end, so trimming stops instead of cutting
        // into a sequence.
        if (start + length != text.size() || !is_white_space(c)) break;
        text.remove_suffix(length);
    }
    return text;
}

std::optional<char32_t> last_code_point(std::string_view text) {
    if (text.empty()) return std::nullopt;
    const std::size_t start = last_code_point_start(text);
    const auto [c, length] = first_code_point(text.substr(start));
    // A decoded 0 counts as malformed unless the byte really is NUL.
    if (start + length != text.size() || (c == 0 && text[start] != '\0')) return std::nullopt;
    return c;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        auto line = text.substr(0, end);
        // Only a CR right before an LF is dropped; for "a\r\nb\n" the lines are "a" and "b".
        if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::vector<std::string_view> split_at_white_space(std::string_view text) {
    std::vector<std::string_view> pieces;
    std::size_t piece_start = 0, at = 0;
    while (at < text.size()) {
        const auto [c, length] = first_code_point(text.substr(at));
        if (is_white_space(c)) {
            if (at > piece_start) pieces.push_back(text.substr(piece_start, at - piece_start));
            piece_start = at + length;
        }
        at += length;
    }
    if (at > piece_start) pieces.push_back(text.substr(piece_start));
    return pieces;
}

}  // namespace kavri
