// The process-wide voice cache: in a program of its own, since once filled
// it stays filled for the life of the process.

#include <gtest/gtest.h>

#include "dubbing/speech_service.hpp"
#include "support/dispatch_call.hpp"
#include "support/fake_service.hpp"

namespace kavri {
namespace {

using nlohmann::json;

// A failure leaves the cache empty; the first success fills it for the rest of the process.
TEST(VoiceCache, FilledByTheFirstSuccessOnly) {
    // The list fault fires once. The second voice has a null Gender and no other fields.
    testing::VoiceFakeService fake(
        {{"voices", {{{"Name", "A"}, {"ShortName", "a"}, {"Gender", "Male"}, {"Locale", "de-DE"}, {"FriendlyName", "Anna"},
                      {"SuggestedCodec", "x"}, {"Status", "GA"}},
                     {{"Name", "B"}, {"Gender", nullptr}}}},
         {"faults", {{"list", 500}, {"times", 1}}}});
    fake.point_backend_here();
    const auto failed = testing::call_command("get_edge_voices", json::object());
    ASSERT_FALSE(failed.ok);
    EXPECT_TRUE(testing::reply_value(failed).get<std::string>().starts_with("Failed to fetch voices: Http(")) << failed.json;
    const auto listed = testing::call_command("get_edge_voices", json::object());
    ASSERT_TRUE(listed.ok) << listed.json;
    // Fields are renamed to snake case, and missing or null ones become empty strings.
    // SuggestedCodec and Status are left out.
    EXPECT_EQ(listed.json,
              R"([{"name":"A","short_name":"a","gender":"Male","locale":"de-DE","friendly_name":"Anna"},)"
              R"({"name":"B","short_name":"","gender":"","locale":"","friendly_name":""}])");
    const auto lists = fake.requests().size();
    ::setenv("KAVRI_TTS_BASE_URL", "https://127.0.0.1:9/nowhere", 1);
    // With the backend pointed at an unusable URL, the same list still comes back and no request
    // is recorded, so it came from the cache.
    const auto cached = testing::call_command("get_edge_voices", json::object());
    EXPECT_EQ(cached.json, listed.json);
    EXPECT_EQ(fake.requests().size(), lists);
}

}  // namespace
}  // namespace kavri
