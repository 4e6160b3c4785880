/*
 * Tests the JSON writer's pieces. format_double gives the shortest text that reads back as the
 * same double and keeps ".0" on whole values. json_quote escapes control characters and replaces
 * ill-formed UTF-8. JsonWriter builds compact text through chained calls, placing the commas
 * itself, writing non-finite numbers as null and writing nlohmann objects with their keys sorted
 * by bytes.
 */
#include "core/json_writer.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace kavri {
namespace {

struct FloatCase {
    double value;
    const char* text;
};

// The parameterized suite runs once per FloatCase, and PrintTo labels each case by its expected
// text.
class FormatDouble : public ::testing::TestWithParam<FloatCase> {};

TEST_P(FormatDouble, WritesShortestRoundTripForm) {
    const auto& c = GetParam();
    EXPECT_EQ(format_double(c.value), c.text);
    // strtod must read the text back as exactly the same double, so a shorter form that loses a
    // bit fails here.
    EXPECT_EQ(std::strtod(format_double(c.value).c_str(), nullptr), c.value);
}

INSTANTIATE_TEST_SUITE_P(Values, FormatDouble,
                         ::testing::Values(FloatCase{30.0, "30.0"}, FloatCase{0.95, "0.95"}, FloatCase{0.0, "0.0"},
                                           FloatCase{-0.0, "-0.0"}, FloatCase{-2.5, "-2.5"},
                                           FloatCase{1e21, "1e21"}, FloatCase{1e-7, "1e-7"},
                                           FloatCase{0.1 + 0.2, "0.30000000000000004"},
                                           FloatCase{29.97002997002997, "29.97002997002997"},
                                           FloatCase{1.7976931348623157e308, "1.7976931348623157e308"},
                                           FloatCase{5e-324, "5e-324"}, FloatCase{123456789.0, "123456789.0"}));

// NaN and both infinities have no JSON form, so each is written as null.
TEST(JsonWriter, NonFiniteNumbersAreNull) {
    JsonWriter out;
    out.begin_array()
        .number(std::numeric_limits<double>::quiet_NaN())
        .number(std::numeric_limits<double>::infinity())
        .number(-std::numeric_limits<double>::infinity())
        .end_array();
    EXPECT_EQ(out.text(), "[null,null,null]");
}

struct EscapeCase {
    std::string input;
    std::string quoted;
};

// These overloads let gtest name a failing case readably; an escape case is shown by its quoted
// input.
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << json_quote(c.input); }
void PrintTo(const FloatCase& c, std::ostream* os) { *os << c.text; }

class Quote : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Quote, EscapesAndRepairs) { EXPECT_EQ(json_quote(GetParam().input), GetParam().quoted); }

// DEL (7F) passes through unescaped, while bytes below 20 are escaped. A well-started but
// truncated sequence collapses to one replacement character. Overlong, surrogate and
// above-U+10FFFF sequences give one replacement per byte.
INSTANTIATE_TEST_SUITE_P(
    Texts, Quote,
    ::testing::Values(EscapeCase{"", "\"\""}, EscapeCase{"say \"hi\"\n", R"("say \"hi\"\n")"},
                      EscapeCase{"a\\b", R"("a\\b")"},
                      EscapeCase{"\b\t\n\f\r", R"("\b\t\n\f\r")"},
                      EscapeCase{std::string("\x00\x01\x1f\x7f", 4), "\"\\u0000\\u0001\\u001f\x7f\""},
                      EscapeCase{"नमस्ते مرحبا 🎬", "\"नमस्ते مرحبا 🎬\""},
                      // ill-formed UTF-8: one U+FFFD per maximal ill-formed subpart
                      EscapeCase{"a\xff" "b", "\"a\xEF\xBF\xBD" "b\""},
                      EscapeCase{"\xC3", "\"\xEF\xBF\xBD\""},                          // truncated
                      EscapeCase{"\xE2\x82", "\"\xEF\xBF\xBD\""},                      // truncated 3-byte
                      EscapeCase{"\xE2\x82x", "\"\xEF\xBF\xBDx\""},                    // broken 3-byte
                      EscapeCase{"\xC0\xAF", "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},          // overlong
                      EscapeCase{"\xED\xA0\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},  // surrogate
                      EscapeCase{"\xF4\x90\x80\x80", "\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\""},
                      EscapeCase{"\xF0\x9F\x8E", "\"\xEF\xBF\xBD\""}));

// Quoting all 256 byte values must give text the nlohmann parser accepts, and the decoded string
// must equal valid_utf8 of the same bytes. This shows that quoting and repair agree.
TEST(JsonWriter, QuotedTextAlwaysParsesBack) {
    std::string all_bytes;
    for (int b = 0; b < 256; ++b) all_bytes += static_cast<char>(b);
    const auto parsed = nlohmann::json::parse(json_quote(all_bytes));
    EXPECT_EQ(parsed.get<std::string>(), valid_utf8(all_bytes));
}

TEST(JsonWriter, PlacesCommasAndNestsCompactly) {
    JsonWriter out;
    out.begin_object();
    // Each key() is followed by exactly one value, and the writer inserts the commas between
    // siblings itself.
    out.key("a").begin_array().unsigned_number(1).integer(-2).begin_object().end_object().begin_array().end_array();
    out.end_array();
    out.key("b").boolean(true);
    out.key("c").null();
    // raw() splices the given text in as is, with no quoting.
    out.key("d").raw("{\"x\":1}");
    out.end_object();
    EXPECT_EQ(out.text(), R"({"a":[1,-2,{},[]],"b":true,"c":null,"d":{"x":1}})");
}

// Keys are ordered by raw bytes. Uppercase Z (5A) therefore sorts before the lowercase keys, and
// the key starting with byte C3 sorts last. Whole doubles such as 1.0 keep their ".0", while the
// integer 4 does not gain one.
TEST(JsonWriter, FreeMapsAreWrittenInAscendingByteOrderOfKeys) {
    nlohmann::json payload;
    payload["total"] = 4;
    payload["current"] = 1;
    payload["Zeta"] = 0.5;
    payload["\xC3\xA9t\xC3\xA9"] = "été";
    payload["list"] = {1.0, nullptr, false};
    JsonWriter out;
    out.value(payload);
    EXPECT_EQ(out.text(), "{\"Zeta\":0.5,\"current\":1,\"list\":[1.0,null,false],\"total\":4,\"été\":\"été\"}");
}

}  // namespace
}  // namespace kavri
