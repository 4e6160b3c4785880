/*
 * Checks the JSON depth guard and parser. json_depth_within counts bracket nesting and skips
 * string contents. parse_json refuses text nested deeper than kJsonDepthLimit with kJsonTooDeep;
 * otherwise it returns the value or a message containing "parse error".
 */
#include "core/json_reader.hpp"

#include <gtest/gtest.h>

namespace kavri {
namespace {

// Wraps inside in depth pairs of brackets, e.g. nested(2) gives [[1]].
std::string nested(int depth, const std::string& inside = "1") {
    return std::string(static_cast<std::size_t>(depth), '[') + inside + std::string(static_cast<std::size_t>(depth), ']');
}

TEST(JsonReader, DepthIsCountedOutsideStringsOnly) {
    // Each row is the text, the limit, and whether the text's depth stays within that limit. Stray
    // closing brackets and unterminated strings are judged without error, so the check also runs
    // on text that is not valid JSON.
    const std::vector<std::tuple<std::string, int, bool>> table = {
        {"{}", 1, true},
        {"[[]]", 1, false},
        {R"({"a":[{"b":[]}]})", 4, true},
        {R"({"a":[{"b":[]}]})", 3, false},
        {R"(["[[[[[[", "{{{{"])", 1, true},
        {R"(["\"[[[[", "\\"])", 1, true},   // an escaped quote does not end the string
        {R"(["\\"][[])", 1, false},          // an escaped backslash does: the brackets after count
        {"]]]]][[", 2, true},                // no JSON, judged all the same
        {"", 0, true},
        {R"("unterminated [[[[)", 1, true},
    };
    for (const auto& [text, limit, within] : table) EXPECT_EQ(json_depth_within(text, limit), within) << text;
}

TEST(JsonReader, RefusesTextNestedDeeperThanTheLimit) {
    EXPECT_TRUE(parse_json(nested(kJsonDepthLimit)).ok());
    // Text just over the limit and text far over it get the same error, including when the deep
    // array is the value inside an object.
    for (const auto& text : {nested(kJsonDepthLimit + 1), nested(50'000), "{\"id\":" + nested(50'000) + "}"}) {
        const auto parsed = parse_json(text);
        ASSERT_FALSE(parsed.ok());
        EXPECT_EQ(parsed.error(), kJsonTooDeep);
    }
}

TEST(JsonReader, ParsesOrNamesTheFault) {
    const auto value = parse_json(R"({"cmd":"get_fonts","args":{"x":[1,2]}})");
    ASSERT_TRUE(value.ok());
    EXPECT_EQ((*value)["args"]["x"][1], 2);
    const auto broken = parse_json("{\"cmd\":");
    ASSERT_FALSE(broken.ok());
    // Only the "parse error" wording is required; the rest of the message is free.
    EXPECT_NE(broken.error().find("parse error"), std::string::npos) << broken.error();
}

}  // namespace
}  // namespace kavri
