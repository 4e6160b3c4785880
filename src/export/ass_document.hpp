#pragma once

// The ASS subtitle document of the burn-in export: the caption style as four
// named styles, and one event line per caption group (with its background
// box, its entry animation and the spoken word's look) in the frame's pixels.
// A pure function of its inputs: no files, no state, no failure.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/records.hpp"

namespace kavri {

// The whole document, lines ended by "\n". Caption groups are runs of
// `words_per_caption` words (0 counts as 1); each group's time is shared
// evenly among its words.
std::string generate_ass_subtitles(std::span<const Word> words, const SubtitleStyle& style, std::uint32_t width,
                                   std::uint32_t height);

// "#FF8800" -> "&H000088FF" (leading "#"s removed, pairs reversed, case kept);
// anything but six hexadecimal digits gives white, "&H00FFFFFF".
std::string hex_to_ass_color(std::string_view text);

// Whether the text, lower-cased as Unicode does by default, contains one of
// the emphasis words anywhere ("Freedom" and "OMG!!" do).
bool is_viral_word(std::string_view text);

// The word as a caption shows it: its literal text, wrapped in the emphasis
// tags when it is viral and the style emphasises such words.
std::string emphasize_viral_word_ass(std::string_view text, const SubtitleStyle& style);

// A word's text made safe for an event line: it shows as written, and no
// brace, backslash or line break in it can open a tag, a line or a section.
// "{" and "}" become libass's "\{" and "\}"; a backslash is followed by a
// WORD JOINER (U+2060, invisible) so that "\N", "\h" or a backslash before
// our own tags stays literal; control characters become spaces.
std::string ass_literal_text(std::string_view text);

// A style's font name: commas (the field separator) and control characters
// dropped.
std::string ass_font_name(std::string_view name);

// "h:mm:ss.cc" with the hundredths rounded (1.996 -> "0:00:02.00"); negative
// times give "0:00:00.00".
std::string ass_time(double seconds);

}  // namespace kavri
