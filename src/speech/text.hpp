#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace kavri {

// `text` without the white space at its ends, as Unicode's White_Space
// property has it (tab to carriage return, space, U+0085, U+00A0, U+1680,
// U+2000 to U+200A, U+2028, U+2029, U+202F, U+205F, U+3000). `text` is UTF-8.
std::string_view trim_white_space(std::string_view text);

// The last code point of UTF-8 `text`; none for an empty text or one that
// does not end in a well-formed sequence.
std::optional<char32_t> last_code_point(std::string_view text);

// The lines of `text`: a line feed ends a line, a carriage return right
// before it belongs to the separator, and a final line feed starts no
// empty line.
std::vector<std::string_view> split_lines(std::string_view text);

// The pieces of `text` between runs of that white space, none empty.
std::vector<std::string_view> split_at_white_space(std::string_view text);

}  // namespace kavri
