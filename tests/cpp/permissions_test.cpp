/*
 * Tests the command access list and the checks built on it. build_access_list yields the permitted
 * plugin commands, each granted only to local content in the window named main. admit sorts each
 * call into allowed, refused, or one of the program's own commands. link_allowed and
 * wildcard_match check links to open and window patterns.
 */
#include "permissions.hpp"

#include <gtest/gtest.h>

namespace kavri::shell {
namespace {

TEST(AccessList, GrantsExactlyTheListedCommandsToTheMainWindow) {
    const auto list = build_access_list();
    // 121 is the exact count of listed commands, so adding or removing one means changing this
    // number.
    EXPECT_EQ(list.permitted.size(), 121u);
    EXPECT_TRUE(list.denied.empty());
    for (const auto& [key, grants] : list.permitted) {
        // Each command has a single grant, and that grant covers local content in main only.
        ASSERT_EQ(grants.size(), 1u) << key;
        EXPECT_TRUE(grants[0].local_content);
        EXPECT_EQ(grants[0].window_pattern, "main");
    }
}

struct AdmissionCase {
    const char* name;
    const char* window;
    bool local;
    Admission expected;
};

void PrintTo(const AdmissionCase& c, std::ostream* os) { *os << c.name << " from " << c.window; }

class Admit : public ::testing::TestWithParam<AdmissionCase> {};

TEST_P(Admit, DecidesBeforeAnyHandlerRuns) {
    // The list is built once and shared by every parameter case.
    static const auto list = build_access_list();
    const auto& c = GetParam();
    EXPECT_EQ(admit(list, c.name, c.window, c.local), c.expected);
}

// The prefix check is case-sensitive, so PLUGIN:fs|size counts as an own command. A call with an
// empty plugin or command part is refused. The window must be exactly main; a name like main2 is
// not enough.
INSTANTIATE_TEST_SUITE_P(
    Calls, Admit,
    ::testing::Values(
        AdmissionCase{"plugin:event|listen", "main", true, Admission::kAllowed},
        AdmissionCase{"plugin:event|unlisten", "main", true, Admission::kAllowed},
        AdmissionCase{"plugin:dialog|open", "main", true, Admission::kAllowed},
        AdmissionCase{"plugin:dialog|save", "main", true, Admission::kAllowed},
        AdmissionCase{"plugin:fs|write_text_file", "main", true, Admission::kAllowed},
        AdmissionCase{"plugin:shell|open", "main", true, Admission::kAllowed},
        AdmissionCase{"plugin:secret|get", "main", true, Admission::kAllowed},
        AdmissionCase{"plugin:secret|set", "main", true, Admission::kAllowed},
        AdmissionCase{"plugin:secret|delete", "main", true, Admission::kAllowed},
        // what the services offer beyond the list
        AdmissionCase{"plugin:fs|size", "main", true, Admission::kRefused},
        AdmissionCase{"plugin:shell|execute", "main", true, Admission::kRefused},
        AdmissionCase{"plugin:shell|spawn", "main", true, Admission::kRefused},
        AdmissionCase{"plugin:window|close", "main", true, Admission::kRefused},
        AdmissionCase{"plugin:webview|create_webview", "main", true, Admission::kRefused},
        AdmissionCase{"plugin:log|log", "main", true, Admission::kRefused},
        AdmissionCase{"plugin:secret|list", "main", true, Admission::kRefused},
        AdmissionCase{"plugin:secret|get", "main", false, Admission::kRefused},
        AdmissionCase{"plugin:fs|", "main", true, Admission::kRefused},
        AdmissionCase{"plugin:", "main", true, Admission::kRefused},
        // other windows, other content
        AdmissionCase{"plugin:event|listen", "second", true, Admission::kRefused},
        AdmissionCase{"plugin:event|listen", "main2", true, Admission::kRefused},
        AdmissionCase{"plugin:event|listen", "main", false, Admission::kRefused},
        // the system's own commands are never checked against the list
        AdmissionCase{"get_fonts", "main", true, Admission::kOwnCommand},
        AdmissionCase{"get_fonts", "other", false, Admission::kOwnCommand},
        AdmissionCase{"x", "main", true, Admission::kOwnCommand},
        AdmissionCase{"PLUGIN:fs|size", "main", true, Admission::kOwnCommand}));

TEST(Admit, RefusalNamesTheWholeCall) {
    // The refusal message repeats the full command name.
    EXPECT_EQ(refusal_message("plugin:fs|size"), "Command plugin:fs|size not allowed by ACL");
}

TEST(LinkPattern, OnlyWebMailAndPhoneLinks) {
    // Allowed links are lowercase http or https with a host of at least two characters, or mailto
    // or tel with something after the colon. A space inside the host passes, but a space right
    // after the scheme does not, and neither does a newline or a leading hyphen.
    for (const char* allowed : {"https://example.com", "http://a.b", "mailto:me@example.com", "tel:0123",
                                "https://github.com/x?y=1#z", "https://ab", "http://a b"}) {
        EXPECT_TRUE(link_allowed(allowed)) << allowed;
    }
    for (const char* refused : {"/etc/passwd", "file:///etc/passwd", "https://a", "http://", "https:// x",
                                "javascript:alert(1)", "ftp://example.com", "HTTPS://example.com", " https://x.y",
                                "smb://host/share", "mailto:", "tel:", "https://a\nb", "https://-x.y"}) {
        EXPECT_FALSE(link_allowed(refused)) << refused;
    }
    // The link refusal message quotes kLinkPattern itself.
    EXPECT_NE(link_refusal_message("file:///x").find(std::string(kLinkPattern)), std::string::npos);
}

// * matches any run of characters, including an empty one, and ? matches exactly one. Matching is
// case-sensitive and must cover the whole text.
TEST(WildcardMatch, Patterns) {
    EXPECT_TRUE(wildcard_match("main", "main"));
    EXPECT_FALSE(wildcard_match("main", "Main"));
    EXPECT_FALSE(wildcard_match("main", "mai"));
    EXPECT_TRUE(wildcard_match("*", ""));
    EXPECT_TRUE(wildcard_match("ma*", "main"));
    EXPECT_TRUE(wildcard_match("m?in", "main"));
    EXPECT_TRUE(wildcard_match("*a*n", "main"));
    EXPECT_FALSE(wildcard_match("*a*x", "main"));
    EXPECT_TRUE(wildcard_match("a*b*c", "aXbYbZc"));
}

}  // namespace
}  // namespace kavri::shell
