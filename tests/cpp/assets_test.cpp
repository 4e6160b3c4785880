/*
 * Tests the shell's embedded-asset lookup: request_key turns a request path into a table key,
 * serve_request walks a chain of fallbacks and picks a content type, and asset_bytes decompresses
 * the Brotli stream stored under an exact key. Most tests build their own table through TestTable,
 * which either compresses chosen texts or stores raw, possibly broken streams, and hands them out
 * as a span sorted by key. The last group checks the table compiled into the executable against
 * the web build's output folder on disk. bytes_of and brotli feed TestTable; text_of and read_file
 * turn answers back into text or bytes that can be compared.
 */
#include "assets.hpp"

#include <brotli/encode.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <thread>

#include <gtest/gtest.h>

namespace kavri::shell {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// Compresses at quality 5 with a 22-bit window. The buffer starts at the encoder's worst-case
// bound and is cut to the size the encoder reports, so the stream has no trailing bytes, which
// would fail to decode (see StreamsThatDoNotDecodeGiveNothing). A failed encode is flagged by
// EXPECT_TRUE, but the buffer is still returned.
Bytes brotli(const Bytes& plain) {
    std::size_t size = BrotliEncoderMaxCompressedSize(plain.size());
    Bytes out(size);
    EXPECT_TRUE(BrotliEncoderCompress(5, 22, BROTLI_MODE_GENERIC, plain.size(), plain.data(), &size, out.data()));
    out.resize(size);
    return out;
}

// A table like the embedded one, over streams the test chooses.
class TestTable {
public:
    // Streams stored as they are, so a test can store broken ones.
    explicit TestTable(std::map<std::string, Bytes> streams) : streams_(std::move(streams)) {
        // entries_ follows the map's iteration order, so span() is sorted by key in byte order, as
        // the embedded table is.
        for (const auto& [key, stream] : streams_) entries_.push_back({key, stream});
    }
    // Builds a well-formed table: each text is compressed on its own, under its key.
    static TestTable of_plain(const std::map<std::string, std::string>& files) {
        std::map<std::string, Bytes> streams;
        for (const auto& [key, text] : files) streams[key] = brotli(bytes_of(text));
        return TestTable(std::move(streams));
    }
    std::span<const EmbeddedAsset> span() const { return entries_; }

private:
    std::map<std::string, Bytes> streams_;  // std::map: sorted by key in byte order
    std::vector<EmbeddedAsset> entries_;
};

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// ---- request paths to keys

struct KeyCase {
    std::string path;
    std::string key;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << '"' << c.path << "\" -> \"" << c.key << '"'; }

class RequestKey : public ::testing::TestWithParam<KeyCase> {};

TEST_P(RequestKey, Maps) { EXPECT_EQ(request_key(GetParam().path), GetParam().key); }

// The cases show the rules. Empty or root-only paths become "/index.html". Backslashes count as
// slashes, and runs of them collapse. A missing leading slash is added and a trailing one dropped.
// Percent escapes are decoded before separators are normalised, so "/a%2F" ends as "/a".
INSTANTIATE_TEST_SUITE_P(
    Paths, RequestKey,
    ::testing::Values(KeyCase{"/", "/index.html"}, KeyCase{"", "/index.html"}, KeyCase{"//", "/index.html"},
                      KeyCase{"\\", "/index.html"}, KeyCase{"/index.html", "/index.html"},
                      KeyCase{"/index", "/index"}, KeyCase{"/assets/x.js", "/assets/x.js"},
                      KeyCase{"assets/x.js", "/assets/x.js"}, KeyCase{"/docs/", "/docs"},
                      KeyCase{"//assets//x.js", "/assets/x.js"},
                      KeyCase{"\\assets\\x.js", "/assets/x.js"}, KeyCase{"/assets\\x.js", "/assets/x.js"},
                      KeyCase{"/assets/a%20b.js", "/assets/a b.js"},
                      KeyCase{"/%E2%82%AC.css", "/\xE2\x82\xAC.css"}, KeyCase{"/%c3%a9", "/\xC3\xA9"},
                      // Separators that arrive encoded still separate.
                      KeyCase{"/a%2Fb", "/a/b"}, KeyCase{"/a%5Cb", "/a/b"}, KeyCase{"/a%2F", "/a"},
                      // Not UTF-8 once decoded: each bad sequence becomes U+FFFD.
                      KeyCase{"/bad%FF.js", "/bad\xEF\xBF\xBD.js"}, KeyCase{"/%C3", "/\xEF\xBF\xBD"},
                      KeyCase{"/\xFF", "/\xEF\xBF\xBD"},
                      // A "%" without two hex digits is a plain character.
                      KeyCase{"/100%", "/100%"}, KeyCase{"/%4", "/%4"}, KeyCase{"/%zz", "/%zz"},
                      KeyCase{"/%%41", "/%A"}, KeyCase{"/a+b", "/a+b"},
                      // Kept as names: the table is an exact-match map, nothing can escape it.
                      KeyCase{"/../index.html", "/../index.html"}, KeyCase{"/./x", "/./x"}));

// ---- serving requests from a table

TestTable site() {
    // Keys cover each fallback: "/about.html" answers "/about", "/docs/index.html" answers
    // "/docs", and "/index.html" answers unknown routes. "/data.bin" and "/page.unknown" carry no
    // extension the type cases list, so their type comes from their bytes.
    return TestTable::of_plain({
        {"/about.html", "<p>about</p>"},
        {"/assets/UPPER.JS", "upper()"},
        {"/assets/a b.js", "spaced()"},
        {"/assets/x.js", "x()"},
        {"/data.bin", std::string("\x00\x01\x02", 3)},
        {"/docs/index.html", "<p>docs</p>"},
        {"/index.html", "<!doctype html><p>page</p>"},
        {"/page.unknown", " \n<html></html>"},
    });
}

struct ServeCase {
    std::string path;
    std::string answering_key;
    std::string content_type;
};

void PrintTo(const ServeCase& c, std::ostream* os) { *os << '"' << c.path << '"'; }

class ServeRequest : public ::testing::TestWithParam<ServeCase> {};

// The expected bytes come from asset_bytes on the answering key, which ties serve_request to the
// exact-match lookup rather than to fixed text.
TEST_P(ServeRequest, AnswersWithTheFirstFallbackThatExists) {
    const auto table = site();
    const auto& c = GetParam();
    const auto served = serve_request(table.span(), c.path);
    ASSERT_TRUE(served.ok()) << served.error();
    EXPECT_EQ(served->key, c.answering_key);
    EXPECT_EQ(served->content_type, c.content_type);
    EXPECT_EQ(served->bytes, asset_bytes(table.span(), c.answering_key));
}

constexpr auto kHtml = "text/html; charset=utf-8";
constexpr auto kJs = "text/javascript; charset=utf-8";

// From these cases the order is: the key itself, then key plus ".html", then key plus
// "/index.html", then "/index.html". The type comes from the requested key's extension when it is
// known ("/assets/missing.css" gets CSS though the page answers). Otherwise it comes from the
// answering key ("/nothing.xyz" gets HTML), otherwise from the bytes ("/page.unknown" holds
// whitespace then "<html").
INSTANTIATE_TEST_SUITE_P(
    Paths, ServeRequest,
    ::testing::Values(ServeCase{"/", "/index.html", kHtml}, ServeCase{"", "/index.html", kHtml},
                      ServeCase{"/index.html", "/index.html", kHtml},
                      // Answered by the page itself through ".html".
                      ServeCase{"/index", "/index.html", kHtml}, ServeCase{"/about", "/about.html", kHtml},
                      ServeCase{"/docs", "/docs/index.html", kHtml}, ServeCase{"/docs/", "/docs/index.html", kHtml},
                      ServeCase{"/assets/x.js", "/assets/x.js", kJs},
                      ServeCase{"/assets/a%20b.js", "/assets/a b.js", kJs},
                      ServeCase{"\\assets\\x.js", "/assets/x.js", kJs},
                      ServeCase{"/assets/UPPER.JS", "/assets/UPPER.JS", kJs},
                      // A route of the page, not an error.
                      ServeCase{"/settings/profile", "/index.html", kHtml},
                      ServeCase{"/nothing.xyz", "/index.html", kHtml},
                      // The type follows what was asked for, even when the page answers.
                      ServeCase{"/assets/missing.css", "/index.html", "text/css; charset=utf-8"},
                      // No known extension anywhere: a glance at the bytes.
                      ServeCase{"/data.bin", "/data.bin", "application/octet-stream"},
                      ServeCase{"/page.unknown", "/page.unknown", kHtml}));

TEST(ServeRequest, GivesThePlainBytes) {
    const auto served = serve_request(site().span(), "/about");
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(text_of(served->bytes), "<p>about</p>");
}

TEST(ServeRequest, EmptyTableIsNotFound) {
    // An empty span is a table with no entries, so no fallback can answer.
    const auto served = serve_request({}, "/x");
    ASSERT_FALSE(served.ok());
    EXPECT_EQ(served.error(), "asset not found: /x");
}

TEST(ServeRequest, NotFoundNamesTheRequestAsGiven) {
    // The message keeps the raw path, escape and trailing slash included, not the key "/a b".
    const auto served = serve_request({}, "/a%20b/");
    ASSERT_FALSE(served.ok());
    EXPECT_EQ(served.error(), "asset not found: /a%20b/");
}

// "/broken" exists but is not Brotli, so its decode fails. Serving then moves on to "/broken.html"
// instead of stopping or jumping to "/index.html": a corrupt entry counts as absent.
TEST(ServeRequest, CorruptStreamFallsThroughToTheNextFallback) {
    auto streams = std::map<std::string, Bytes>{
        {"/broken", bytes_of("not brotli at all")},
        {"/broken.html", brotli(bytes_of("<p>fallback</p>"))},
        {"/index.html", brotli(bytes_of("<p>page</p>"))},
    };
    const TestTable table(std::move(streams));
    const auto served = serve_request(table.span(), "/broken");
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(served->key, "/broken.html");
    EXPECT_EQ(text_of(served->bytes), "<p>fallback</p>");
}

TEST(ServeRequest, CorruptPageWithNothingElseIsNotFound) {
    // "/" maps to "/index.html", the last fallback. When that too fails to decode nothing is left,
    // and the error is the plain not-found one.
    const TestTable table({{"/index.html", bytes_of("\xff\xff\xff\xff")}});
    const auto served = serve_request(table.span(), "/");
    ASSERT_FALSE(served.ok());
    EXPECT_EQ(served.error(), "asset not found: /");
}

TEST(ServeRequest, TwoRequestsGiveSeparateEqualBuffers) {
    const auto table = site();
    auto first = serve_request(table.span(), "/assets/x.js");
    auto second = serve_request(table.span(), "/assets/x.js");
    ASSERT_TRUE(first.ok());
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(first->bytes, second->bytes);
    // Different data pointers show that each answer owns a fresh buffer.
    EXPECT_NE(first->bytes.data(), second->bytes.data());
    // Changing one answer leaves the next one whole: nothing is shared or cached.
    first->bytes[0] = '!';
    EXPECT_EQ(text_of(serve_request(table.span(), "/assets/x.js")->bytes), "x()");
}

// ---- content types

struct TypeCase {
    std::string key;
    std::string type;
};

void PrintTo(const TypeCase& c, std::ostream* os) { *os << c.key; }

class ContentType : public ::testing::TestWithParam<TypeCase> {};

// "/f.js.map", "/f.tar.gz" and "/dir.js/file" show that only the last part's last extension
// counts. "/F.MJS" and "/f.JPEG" show that case is ignored.
const std::vector<TypeCase> kTypeCases{
    {"/f.html", kHtml},
    {"/f.js", kJs},
    {"/f.mjs", kJs},
    {"/F.MJS", kJs},
    {"/f.Js", kJs},
    {"/f.css", "text/css; charset=utf-8"},
    {"/f.svg", "image/svg+xml; charset=utf-8"},
    {"/f.png", "image/png"},
    {"/f.jpg", "image/jpeg"},
    {"/f.JPEG", "image/jpeg"},
    {"/f.webp", "image/webp"},
    {"/f.gif", "image/gif"},
    {"/f.ico", "image/x-icon"},
    {"/f.woff", "font/woff"},
    {"/f.woff2", "font/woff2"},
    {"/f.ttf", "font/ttf"},
    {"/f.otf", "font/otf"},
    {"/f.json", "application/json; charset=utf-8"},
    {"/f.wasm", "application/wasm"},
    {"/f.txt", "text/plain; charset=utf-8"},
    {"/f.js.map", "application/json; charset=utf-8"},
    {"/f.tar.gz", "application/octet-stream"},
    {"/noextension", "application/octet-stream"},
    {"/dir.js/file", "application/octet-stream"},  // the extension is the last part's
};

TEST_P(ContentType, FollowsTheExtension) {
    std::map<std::string, std::string> files;
    // Every case's key sits in one table with the content "x", so a key with no known extension
    // falls to octet-stream. The ASSERT on the key makes sure no fallback answered.
    for (const auto& c : kTypeCases) files[c.key] = "x";
    const auto table = TestTable::of_plain(files);
    const auto served = serve_request(table.span(), GetParam().key);
    ASSERT_TRUE(served.ok());
    ASSERT_EQ(served->key, GetParam().key);
    EXPECT_EQ(served->content_type, GetParam().type);
}

INSTANTIATE_TEST_SUITE_P(Extensions, ContentType, ::testing::ValuesIn(kTypeCases));

// ---- decompression

TEST(AssetBytes, AbsentOrPartialKeyIsNothing) {
    const auto table = site();
    // asset_bytes does no fallback or normalisation: "/index" and "index.html" miss even though
    // "/index.html" exists.
    EXPECT_FALSE(asset_bytes(table.span(), "/missing.js"));
    EXPECT_FALSE(asset_bytes(table.span(), "/index"));
    EXPECT_FALSE(asset_bytes(table.span(), "/index.html/"));
    EXPECT_FALSE(asset_bytes(table.span(), "index.html"));
    EXPECT_FALSE(asset_bytes(table.span(), ""));
    EXPECT_FALSE(asset_bytes({}, "/index.html"));
}

TEST(AssetBytes, FindsEveryKeyOfTheTable) {
    const auto table = site();
    for (const auto& entry : table.span()) EXPECT_TRUE(asset_bytes(table.span(), entry.key)) << entry.key;
}

TEST(AssetBytes, StreamsThatDoNotDecodeGiveNothing) {
    const auto good = brotli(bytes_of("some text that is long enough to matter, some text"));
    // Dropping the last two bytes leaves an unfinished stream. A zero byte appended after a
    // complete stream is rejected as well, so decoding must reach the stream's end and use up the
    // input exactly.
    const auto cut = Bytes(good.begin(), good.end() - 2);
    auto trailing = good;
    trailing.push_back(0);
    // Here "/empty" is a zero-byte stream, which is not valid Brotli. In the next test, by
    // contrast, the stream of an empty file decodes.
    const TestTable table({{"/cut", cut}, {"/empty", {}}, {"/good", good}, {"/trailing", trailing}});
    EXPECT_TRUE(asset_bytes(table.span(), "/good"));
    EXPECT_FALSE(asset_bytes(table.span(), "/cut"));
    EXPECT_FALSE(asset_bytes(table.span(), "/empty"));
    EXPECT_FALSE(asset_bytes(table.span(), "/trailing"));
}

TEST(AssetBytes, RoundTripsEmptyLargeAndIncompressibleFiles) {
    // A fixed seed keeps the noise the same on every run. Random bytes barely compress, so this
    // stream is about as long as its content.
    std::mt19937 random(7);
    Bytes noise(200'000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(random());
    // Far larger than four times its stream: the output buffer must grow many times.
    const Bytes repetitive(5'000'000, 'a');
    // "/empty" compresses to a short, non-empty stream, which must come back as a present but
    // empty value rather than as nothing.
    const std::map<std::string, Bytes> plain{{"/empty", {}}, {"/noise", noise}, {"/repetitive", repetitive}};
    std::map<std::string, Bytes> streams;
    for (const auto& [key, bytes] : plain) streams[key] = brotli(bytes);
    const TestTable table(std::move(streams));
    for (const auto& [key, bytes] : plain) {
        const auto back = asset_bytes(table.span(), key);
        ASSERT_TRUE(back) << key;
        EXPECT_TRUE(*back == bytes) << key;
    }
}

TEST(AssetBytes, ConcurrentCallsAgree) {
    const auto table = site();
    const auto expected = asset_bytes(table.span(), "/index.html");
    ASSERT_TRUE(expected);
    // Each of the 8 threads adds only to its own slot, so the counters need no lock. The jthreads
    // join when the block closes, before the counts are read.
    std::vector<int> matches(8, 0);
    {
        std::vector<std::jthread> threads;
        for (std::size_t t = 0; t < matches.size(); ++t) {
            threads.emplace_back([&, t] {
                // Each of 200 calls per thread must equal the single-threaded result; a true
                // comparison adds one to the slot.
                for (int i = 0; i < 200; ++i) matches[t] += serve_request(table.span(), "/")->bytes == *expected;
            });
        }
    }
    for (const auto m : matches) EXPECT_EQ(m, 200);
}

// ---- the table built into this executable

namespace fs = std::filesystem;

// The web build's output folder: each regular file under it should be exactly one table entry.
const fs::path kWebOut = KAVRI_WEB_OUT_DIR;

Bytes read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::set<std::string> web_out_keys() {
    std::set<std::string> keys;
    // A key is "/" plus the path relative to the folder in generic form, so separators are forward
    // slashes on any platform, as in the table's keys.
    for (const auto& entry : fs::recursive_directory_iterator(kWebOut)) {
        if (entry.is_regular_file()) keys.insert("/" + fs::relative(entry.path(), kWebOut).generic_string());
    }
    return keys;
}

TEST(EmbeddedAssets, HoldExactlyTheFilesOfTheWebBuild) {
    std::set<std::string> embedded;
    for (const auto& a : embedded_assets()) embedded.insert(std::string(a.key));
    // Set equality catches both extra entries and files that the table lacks.
    EXPECT_EQ(embedded, web_out_keys());
    EXPECT_TRUE(embedded.contains("/index.html"));
}

TEST(EmbeddedAssets, AreSortedByKey) {
    const auto table = embedded_assets();
    // Flags any neighbouring pair that is not strictly increasing, so a duplicate key fails as
    // well as a misordered one.
    EXPECT_TRUE(std::adjacent_find(table.begin(), table.end(), [](const auto& a, const auto& b) {
                    return a.key >= b.key;
                }) == table.end());
}

TEST(EmbeddedAssets, DecompressToTheFilesOfTheWebBuild) {
    for (const auto& a : embedded_assets()) {
        // The one-argument overload reads the table built into the executable.
        const auto plain = asset_bytes(a.key);
        ASSERT_TRUE(plain) << a.key;
        // substr(1) drops the leading slash. Joined with operator/, an absolute path would replace
        // kWebOut instead of being appended to it.
        EXPECT_TRUE(*plain == read_file(kWebOut / a.key.substr(1))) << a.key;
    }
}

TEST(EmbeddedAssets, ServeThePageAndItsModuleScript) {
    // With no table given, serve_request also uses the built-in table.
    const auto page = serve_request("/");
    ASSERT_TRUE(page.ok()) << page.error();
    EXPECT_EQ(page->key, "/index.html");
    EXPECT_EQ(page->content_type, kHtml);
    EXPECT_TRUE(page->bytes == read_file(kWebOut / "index.html"));

    int scripts = 0;
    for (const auto& key : web_out_keys()) {
        if (!key.starts_with("/assets/") || !key.ends_with(".js")) continue;
        ++scripts;
        const auto script = serve_request(key);
        ASSERT_TRUE(script.ok()) << key;
        EXPECT_EQ(script->key, key);
        EXPECT_EQ(script->content_type, kJs);
    }
    // Without at least one script, the loop above would pass while checking nothing.
    EXPECT_GE(scripts, 1);
}

TEST(EmbeddedAssets, UnknownRouteGetsThePage) {
    // A path with no entry and no fallback other than the page is answered by the page.
    const auto served = serve_request("/no/such/route");
    ASSERT_TRUE(served.ok());
    EXPECT_EQ(served->key, "/index.html");
}

}  // namespace
}  // namespace kavri::shell
