#pragma once

// JSON text from outside the backend (the page's calls, the host's lines,
// the answers of tools and services) is read here and nowhere else.

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace kavri {

// Deeper than any message this system exchanges. Deeper text is refused
// before it is parsed: copying, comparing or writing such a value recurses
// once per level and would overflow the stack.
inline constexpr int kJsonDepthLimit = 64;
inline constexpr std::string_view kJsonTooDeep = "JSON nested deeper than 64 levels";

// Whether no array or object in `text` lies deeper than `limit` levels.
// Brackets inside strings do not count; text that is not JSON is judged all
// the same, for the parser to refuse afterwards.
bool json_depth_within(std::string_view text, int limit = kJsonDepthLimit);

// The value of `text`, or the cause: kJsonTooDeep, or the parser's message.
Result<nlohmann::json> parse_json(std::string_view text);

}  // namespace kavri
