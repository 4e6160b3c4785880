/*
 * Exercises the HTTP helpers against a local FakeService. The fake is configured with JSON routes,
 * each holding a list of canned responses, and it records every request it receives so the test
 * can inspect it afterwards. Text decoding and reason phrases are checked as plain functions. The
 * client tests cover multipart and JSON posts, header validation, connection failure, and streamed
 * GETs with redirects, chunking and cut-off bodies. A route hands out its responses in turn to
 * successive calls, so the order of requests inside a test matters.
 */
#include "core/http_client.hpp"

#include <gtest/gtest.h>

#include "support/fake_service.hpp"

namespace kavri {
namespace {

using nlohmann::json;

// Builds one route entry in the shape FakeService reads: a method, a path and the responses it
// returns in turn, e.g. route("GET", "/x", {{{"status", 404}}}).
json route(const std::string& method, const std::string& path, json responses) {
    return {{"method", method}, {"path", path}, {"responses", std::move(responses)}};
}

// The order of precedence is a byte order mark, then the Content-Type charset, then UTF-8. An
// unknown charset falls back to UTF-8, and bytes that cannot be decoded become U+FFFD (EF BF BD).
TEST(HttpText, DecodedByByteOrderMarkThenCharsetElseUtf8) {
    struct Case {
        std::string body, content_type, text;
    };
    // Rows that use std::string with an explicit length keep their embedded NUL bytes, which the
    // UTF-16 rows depend on. A single Latin-1 byte above 7F comes out as two UTF-8 bytes. An empty
    // body with no content type gives empty text.
    const std::vector<Case> table = {
        {"caf\xc3\xa9", "application/json", "caf\xc3\xa9"},
        {"caf\xe9", "text/plain; charset=ISO-8859-1", "caf\xc3\xa9"},
        {"\x80\x81", "text/plain;charset=\"windows-1252\"", "\xe2\x82\xac\xc2\x81"},
        {"bad \xff", "text/plain", "bad \xef\xbf\xbd"},
        {"bad \xff", "text/plain; charset=klingon", "bad \xef\xbf\xbd"},
        {"\xef\xbb\xbfok", "text/plain; charset=latin1", "ok"},  // the mark wins
        {std::string("\xff\xfe" "h\0i\0", 6), "", "hi"},
        {std::string("\0h\0i\xd8\x3d\xde\x00", 8), "text/plain; charset=utf-16be", "hi\xf0\x9f\x98\x80"},
        {std::string("h\0\x00\xd8", 4), "text/plain; charset=utf-16le", "h\xef\xbf\xbd"},  // a lone surrogate
        {"", "", ""},
    };
    // The content type is streamed into the failure message so a failing row can be identified.
    for (const auto& c : table) EXPECT_EQ(decode_body_text(c.body, c.content_type), c.text) << c.content_type;
}

TEST(HttpText, ReasonPhrases) {
    EXPECT_EQ(reason_phrase(404), "Not Found");
    EXPECT_EQ(reason_phrase(200), "OK");
    EXPECT_EQ(reason_phrase(503), "Service Unavailable");
    // A code with no standard phrase, such as 299, gives an empty string rather than a generic
    // phrase.
    EXPECT_EQ(reason_phrase(299), "");
}

TEST(HttpClient, PostsMultipartPartsInOrder) {
    testing::FakeService fake({{"routes", {route("POST", "/up", {{{"status", 201}, {"text", "made"}}})}}});
    // The payload holds CR LF, a dashed line, a NUL and an FF byte, so the part must be carried
    // byte for byte. The explicit length of 7 keeps the embedded NUL.
    const std::string binary("\r\n--x\0\xff", 7);
    // Each part is a name, its content, an optional file name and an optional content type. Parts
    // without a file name are recorded as text fields.
    const auto response = http_post_multipart(fake.base_url() + "/up", {{"Authorization", "Bearer k"}},
                                              {{"file", binary, "audio.flac", "audio/flac"},
                                               {"model", "m1", std::nullopt, std::nullopt},
                                               {"timestamp_granularities[]", "word", std::nullopt, std::nullopt}});
    ASSERT_TRUE(response.ok()) << response.error();
    EXPECT_EQ(response->status, 201);
    EXPECT_EQ(response->text(), "made");
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& seen = requests[0];
    // The fake's record keys header names in lower case.
    EXPECT_EQ(seen["headers"]["authorization"], "Bearer k");
    // With no Expect header, the body is sent at once instead of waiting for a 100 Continue reply.
    EXPECT_FALSE(seen["headers"].contains("expect"));
    const auto& parts = seen["parts"];
    ASSERT_EQ(parts.size(), 3u) << seen;
    EXPECT_EQ(parts[0]["name"], "file");
    EXPECT_EQ(parts[0]["filename"], "audio.flac");
    EXPECT_EQ(parts[0]["contentType"], "audio/flac");
    // For a file part the fake records only the byte count, so equality with 7 shows nothing was
    // lost or added.
    EXPECT_EQ(parts[0]["size"], binary.size());
    EXPECT_EQ(parts[1]["name"], "model");
    EXPECT_EQ(parts[1]["text"], "m1");
    EXPECT_TRUE(parts[1]["filename"].is_null());
    EXPECT_EQ(parts[2]["name"], "timestamp_granularities[]");
    EXPECT_EQ(parts[2]["text"], "word");
}

TEST(HttpClient, AHeaderValueThatCannotBeSentIsRefusedBeforeConnecting) {
    testing::FakeService fake({{"routes", json::array()}});
    // Each key contains one byte that a header value cannot hold: LF, CR, NUL or DEL.
    for (const std::string& key : std::vector<std::string>{"se\ncret", "se\rcret", std::string("se\0cret", 7), "se\x7f" "cret"}) {
        const auto response = http_post_json(fake.base_url() + "/chat", {{"Authorization", "Bearer " + key}}, "{}");
        ASSERT_FALSE(response.ok());
        EXPECT_EQ(response.error(), "builder error: invalid value for the header Authorization");
        // The message names the header but must not repeat any part of the rejected value.
        EXPECT_EQ(response.error().find("cret"), std::string::npos);
    }
    // The fake saw no request at all, so the refusal happened before anything was sent.
    EXPECT_TRUE(fake.requests().empty());
}

TEST(HttpClient, JsonBodiesAndAnswersThatAreNot) {
    // The route answers three successive posts with JSON, then HTML text, then a 401, so the three
    // calls below must run in this order.
    testing::FakeService fake({{"routes",
                                {route("POST", "/chat",
                                       {{{"json", {{"ok", true}}}}, {{"text", "<html>"}}, {{"status", 401}, {"text", "no key"}}})}}});
    const auto first = http_post_json(fake.base_url() + "/chat", {}, R"({"b":1,"a":[2]})");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_EQ((*first->json())["ok"], true);
    const auto second = http_post_json(fake.base_url() + "/chat", {}, "{}");
    ASSERT_TRUE(second.ok());
    // A body that is not JSON is still a successful transport result; only json() reports the
    // decoding failure.
    EXPECT_EQ(second->json().error(), "error decoding response body");
    const auto third = http_post_json(fake.base_url() + "/chat", {}, "{}");
    ASSERT_TRUE(third.ok());
    // A 401 comes back as a response with success() false, not as a transport error.
    EXPECT_FALSE(third->success());
    EXPECT_EQ(third->status, 401);
    EXPECT_EQ(third->text(), "no key");
    const auto requests = fake.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0]["headers"]["content-type"], "application/json");
    // Comparing parsed JSON rather than raw text checks the body's content while ignoring
    // formatting.
    EXPECT_EQ(requests[0]["json"], json::parse(R"({"b":1,"a":[2]})"));
}

TEST(HttpClient, NoServerIsARequestFailure) {
    // The fake is started and then destroyed inside the inner block, so its URL is no longer
    // served when the post is made.
    std::string url;
    {
        testing::FakeService gone({{"routes", json::array()}});
        url = gone.base_url() + "/x";
    }
    const auto response = http_post_json(url, {}, "{}");
    ASSERT_FALSE(response.ok());
    EXPECT_FALSE(response.error().empty());
}

TEST(HttpClient, StreamsAGetAndFollowsRedirects) {
    std::string big(300'000, 'a');
    // Writing a digit at every seventh position of the 300 000 bytes means a dropped, doubled or
    // reordered piece changes the content.
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('0' + i % 10);
    // /model.bin serves the same body three times: once with a length, once chunked, and once cut
    // short after 1000. The requests below consume these in that order, the first of them through
    // the redirect.
    testing::FakeService fake(
        {{"routes",
          {route("GET", "/moved", {{{"status", 302}, {"headers", {{"location", "/model.bin"}}}}}),
           route("GET", "/model.bin", {{{"text", big}}, {{"text", big}, {"chunked", true}}, {{"text", big}, {"cutAfter", 1000}}}),
           route("GET", "/missing", {{{"status", 404}, {"text", "nope"}}})}}});
    struct Seen {
        std::vector<HttpHead> heads;
        std::string body;
    };
    // Records every head passed to the first callback and appends every body piece. Both callbacks
    // return true to keep reading.
    const auto get = [&](const std::string& path, Seen& seen) {
        return http_get_stream(
            fake.base_url() + path, {},
            [&](const HttpHead& head) {
                seen.heads.push_back(head);
                return true;
            },
            [&](std::string_view piece) {
                seen.body.append(piece);
                return true;
            });
    };
    Seen whole;
    // The 302 from /moved is followed to /model.bin, and the head callback sees only the final
    // 200, never the redirect.
    const auto head = get("/moved", whole);
    ASSERT_TRUE(head.ok()) << head.error();
    EXPECT_EQ(head->status, 200);
    ASSERT_EQ(whole.heads.size(), 1u);
    EXPECT_EQ(whole.heads[0].content_length, big.size());
    EXPECT_EQ(whole.body, big);

    Seen chunked;
    ASSERT_TRUE(get("/model.bin", chunked).ok());
    ASSERT_EQ(chunked.heads.size(), 1u);
    // A chunked reply carries no content length, so the head's optional stays empty.
    EXPECT_FALSE(chunked.heads[0].content_length);
    EXPECT_EQ(chunked.body, big);

    Seen cut;
    const auto broken = get("/model.bin", cut);
    ASSERT_FALSE(broken.ok());
    EXPECT_FALSE(broken.error().empty());
    // Whatever arrived before the cut must be an exact prefix of the body, while the call as a
    // whole fails.
    EXPECT_EQ(cut.body, big.substr(0, cut.body.size()));
    EXPECT_LT(cut.body.size(), big.size());

    Seen missing;
    const auto not_found = get("/missing", missing);
    // A 404 is still delivered as a successful stream carrying its status.
    ASSERT_TRUE(not_found.ok());
    EXPECT_EQ(not_found->status, 404);
    EXPECT_EQ(std::string(reason_phrase(not_found->status)), "Not Found");

    // When the head callback returns false, here for any status other than 200, the whole call
    // fails.
    const auto refused = http_get_stream(
        fake.base_url() + "/missing", {}, [](const HttpHead& h) { return h.status == 200; },
        [](std::string_view) { return true; });
    ASSERT_FALSE(refused.ok());
}

}  // namespace
}  // namespace kavri
