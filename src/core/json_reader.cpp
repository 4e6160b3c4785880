/*
 * Outside JSON text is read in two steps: a cheap scan of bracket depth that skips characters
 * inside strings, then the nlohmann parser, whose exceptions become failures carrying its message.
 */
#include "core/json_reader.hpp"

namespace kavri {

bool json_depth_within(std::string_view text, int limit) {
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (c == '\\') {
                // Skips the escaped character so that \" does not end the string; a backslash at
                // the very end steps past it and the loop stops.
                ++i;  // the escaped character, a quote included
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        switch (c) {
            case '"':
                in_string = true;
                break;
            case '[':
            case '{':
                if (++depth > limit) return false;
                break;
            case ']':
            case '}':
                // Stray closers cannot push depth below zero, so "]][[" counts its openers from
                // zero and reaches 2; the parser refuses such text afterwards.
                if (depth > 0) --depth;
                break;
            default:
                break;
        }
    }
    return true;
}

Result<nlohmann::json> parse_json(std::string_view text) {
    if (!json_depth_within(text)) return fail(std::string(kJsonTooDeep));
    try {
        return nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
}

}  // namespace kavri
