#include "file_server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <gtest/gtest.h>

#include "support/temp_dir.hpp"

namespace kavri::shell {
namespace {

namespace fs = std::filesystem;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The largest 64-bit size, for ranges at the very top, where last + 1 would overflow.
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

// ---- Range headers ----

TEST(ByteRange, ParsesEachFormAgainstTheFileSize) {
    // whole means the header is ignored and the whole file is sent (nullopt). none is a valid
    // header that no byte of the file satisfies. part is a satisfiable range with inclusive first
    // and last.
    enum Kind { whole, part, none };
    struct Case {
        const char* header;
        std::uint64_t size;
        Kind kind;
        std::uint64_t first = 0;
        std::uint64_t last = 0;
    };
    // Against a size of 100, "-10" is the last ten bytes, 90..99, and an open or oversized end is
    // cut to 99. A start at or past 100 cannot be satisfied, nor can any range on an empty file.
    // Malformed text, a backwards range or more than one range makes the header ignored. A number
    // too long for 64 bits counts as past the end when it starts a range and is cut to the file
    // when it ends one or is a suffix, but "huge-5" is backwards and so is ignored.
    const Case cases[] = {
        {"bytes=0-0", 100, part, 0, 0},
        {"bytes=10-19", 100, part, 10, 19},
        {"bytes=0-99", 100, part, 0, 99},
        {"bytes=99-99", 100, part, 99, 99},
        {"bytes=90-", 100, part, 90, 99},
        {"bytes=0-", 100, part, 0, 99},
        {"bytes=-1", 100, part, 99, 99},
        {"bytes=-10", 100, part, 90, 99},
        {"bytes=-100", 100, part, 0, 99},
        {"bytes=-500", 100, part, 0, 99},          // a suffix longer than the file is the file
        {"bytes=50-500", 100, part, 50, 99},       // the end is cut to the file's
        {"bytes=100-", 100, none},                 // starts at the end
        {"bytes=100-200", 100, none},
        {"bytes=5000-6000", 100, none},
        {"bytes=-0", 100, none},
        {"bytes=0-", 0, none},                     // an empty file has no bytes to give
        {"bytes=0-0", 0, none},
        {"bytes=-5", 0, none},
        {"bytes=5-2", 100, whole},                 // backwards: malformed, so ignored
        {"items=0-1", 100, whole},
        {"bytes 0-1", 100, whole},
        {"bytes=", 100, whole},
        {"bytes=-", 100, whole},
        {"bytes=abc", 100, whole},
        {"bytes=a-5", 100, whole},
        {"bytes=1-b", 100, whole},
        {"bytes=+1-5", 100, whole},
        {"bytes=1-2-3", 100, whole},
        {"bytes=0x10-20", 100, whole},
        {"bytes=1 -5", 100, whole},                // blanks inside a range
        {"bytes=1- 5", 100, whole},
        {"", 100, whole},
        {"bytes=0-1,5-6", 100, whole},             // several ranges: the whole file
        {"bytes=0-1, 5-6", 100, whole},
        {"bytes=,", 100, whole},
        {"BYTES=1-2", 100, part, 1, 2},            // units ignore letter case
        {"bytes = 1-2", 100, part, 1, 2},
        {"bytes=  1-2  ", 100, part, 1, 2},
        {"bytes=\t1-2", 100, part, 1, 2},
        {"bytes=1-2,", 100, part, 1, 2},           // empty list elements count for nothing
        {"bytes=,1-2", 100, part, 1, 2},
        {"bytes=18446744073709551615-", 100, none},
        {"bytes=99999999999999999999999999-", 100, none},
        {"bytes=0-99999999999999999999999999", 100, part, 0, 99},
        {"bytes=-99999999999999999999999999", 100, part, 0, 99},
        {"bytes=99999999999999999999999999-5", 100, whole},
        {"bytes=18446744073709551614-18446744073709551615", kMax, part, kMax - 1, kMax - 1},
        {"bytes=-18446744073709551615", kMax, part, 0, kMax - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.header + "\" of " + std::to_string(c.size));
        const std::optional<ByteRange> range = parse_byte_range(c.header, c.size);
        switch (c.kind) {
            case whole:
                EXPECT_FALSE(range.has_value());
                break;
            case none:
                ASSERT_TRUE(range.has_value());
                EXPECT_FALSE(range->satisfiable);
                break;
            case part:
                ASSERT_TRUE(range.has_value());
                EXPECT_TRUE(range->satisfiable);
                EXPECT_EQ(range->first, c.first);
                EXPECT_EQ(range->last, c.last);
                // length() counts both ends: 10-19 is 10 bytes.
                EXPECT_EQ(range->length(), c.last - c.first + 1);
                break;
        }
    }
}

// ---- Percent encoding ----

TEST(PercentEncoding, EncodesEverythingButUnreservedAndSlash) {
    struct Case {
        std::string path;
        std::string encoded;
    };
    // Letters, digits, "-._~" and "/" pass through. Every other byte, non-ASCII UTF-8 included,
    // becomes "%" and two uppercase hex digits, so the two bytes of "é" become "%C3%A9". Each case
    // must also decode back.
    const Case cases[] = {
        {"/home/me/clip.mp4", "/home/me/clip.mp4"},
        {"/a b/c", "/a%20b/c"},
        {"/take #1?.mp4", "/take%20%231%3F.mp4"},
        {"/100%.mp4", "/100%25.mp4"},
        {"/Ünïcode/ç.ttf", "/%C3%9Cn%C3%AFcode/%C3%A7.ttf"},
        {"/a+b&c=d;e,f", "/a%2Bb%26c%3Dd%3Be%2Cf"},
        {"/-._~AZaz09", "/-._~AZaz09"},
        {"/\x01\x7f\xff", "/%01%7F%FF"},
        {"//double", "//double"},
        {"", ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(percent_encode_path(c.path), c.encoded) << c.path;
        EXPECT_EQ(percent_decode(c.encoded), c.path) << c.encoded;
    }
}

// Across all 256 byte values, the encoded text holds only visible ASCII and never a space, "?" or
// "#", which would end the path in a URL. It decodes back to the same bytes.
TEST(PercentEncoding, EveryByteRoundTrips) {
    std::string all;
    for (int byte = 0; byte < 256; ++byte) all += static_cast<char>(byte);
    const std::string encoded = percent_encode_path(all);
    for (char c : encoded) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_TRUE(byte > 32 && byte < 127 && c != ' ' && c != '?' && c != '#') << int(byte);
    }
    EXPECT_EQ(percent_decode(encoded), all);
}

// Hex digits are taken in either case, and "+" stays a plus rather than a space. "%00" decodes to
// a NUL byte, which the server later answers with 400. Any "%" without two hex digits after it
// makes the whole result nullopt.
TEST(PercentDecoding, AcceptsEitherCaseAndRefusesBadEscapes) {
    EXPECT_EQ(percent_decode("%c3%A9"), "\xc3\xa9");
    EXPECT_EQ(percent_decode("a+b"), "a+b");
    EXPECT_EQ(percent_decode("%2e%2E/%2F"), "..//");
    EXPECT_EQ(percent_decode("%00"), std::string(1, '\0'));
    EXPECT_EQ(percent_decode(""), "");
    for (const char* bad : {"%", "%4", "a%", "%zz", "%g0", "%0g", "%%", "% 1", "/x%2", "%-1"}) {
        EXPECT_EQ(percent_decode(bad), std::nullopt) << bad;
    }
}

// ---- Content types and tokens ----

TEST(FileServerContentType, ByExtensionInAnyCase) {
    struct Case {
        const char* path;
        const char* type;
    };
    // The type comes from the text after the last dot of the final component, in any case, so
    // "a.tar.mp4" is video/mp4. A name that is only ".mp4", a dot at the end, a dot in a folder
    // name or an unknown extension gives application/octet-stream.
    const Case cases[] = {
        {"/v/a.mp4", "video/mp4"},           {"/v/a.M4V", "video/mp4"},
        {"/v/a.webm", "video/webm"},         {"/v/a.mkv", "video/x-matroska"},
        {"/v/a.MOV", "video/quicktime"},     {"/v/a.avi", "video/x-msvideo"},
        {"/v/a.wmv", "video/x-ms-wmv"},      {"/v/a.flv", "video/x-flv"},
        {"/v/a.mp3", "audio/mpeg"},          {"/v/a.wav", "audio/wav"},
        {"/v/a.m4a", "audio/mp4"},           {"/v/a.flac", "audio/flac"},
        {"/f/a.ttf", "font/ttf"},            {"/f/a.OTF", "font/otf"},
        {"/f/a.woff", "font/woff"},          {"/f/a.woff2", "font/woff2"},
        {"/i/a.png", "image/png"},           {"/i/a.jpg", "image/jpeg"},
        {"/i/a.JPEG", "image/jpeg"},         {"/s/a.srt", "application/x-subrip"},
        {"/x/a.tar.mp4", "video/mp4"},       {"/x/a.mp4.txt", "application/octet-stream"},
        {"/x/noextension", "application/octet-stream"},
        {"/x/.mp4", "application/octet-stream"},
        {"/x.mp4/name", "application/octet-stream"},
        {"/x/a.", "application/octet-stream"},
        {"/x/a.mp44", "application/octet-stream"},
        {"", "application/octet-stream"},
    };
    for (const Case& c : cases) EXPECT_EQ(content_type_for_file(c.path), c.type) << c.path;
}

// A match needs the same length and the same bytes, case included; a trailing NUL counts as a
// byte.
TEST(FileServerToken, MatchesOnlyTheSameBytes) {
    EXPECT_TRUE(token_matches("", ""));
    EXPECT_TRUE(token_matches("0123abcd", "0123abcd"));
    EXPECT_FALSE(token_matches("0123abcd", "0123abce"));
    EXPECT_FALSE(token_matches("0123abcd", "1123abcd"));
    EXPECT_FALSE(token_matches("0123abcd", "0123ABCD"));
    EXPECT_FALSE(token_matches("0123abcd", "0123abc"));
    EXPECT_FALSE(token_matches("0123abc", "0123abcd"));
    EXPECT_FALSE(token_matches("", "a"));
    EXPECT_FALSE(token_matches(std::string_view("ab\0", 3), "ab"));
}

// ---- Descriptors and bare connections ----

std::size_t open_descriptors() {
    // Counts this process's open descriptors from the entries of the Linux /proc/self/fd folder.
    return static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
}

// This process's sockets bound to `port`: a server's listener and the connections it accepted.
std::size_t sockets_on_port(std::uint16_t port) {
    // getsockname fails on descriptors that are not sockets, so they are skipped. The listener and
    // the accepted connections have port as their local port; the test's own client ends have
    // other local ports and are not counted.
    std::size_t count = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
        if (address.sin_family == AF_INET && ntohs(address.sin_port) == port) ++count;
    }
    return count;
}

// Whether `more` descriptors may be opened beside those open now; raises
// the soft limit up to the hard one when it is too low.
bool room_for_descriptors(std::size_t more) {
    // With 50 descriptors open, 1,400 more need a limit of 1,450. A soft limit of 1,024 under a
    // hard one of 4,096 is raised to 4,096 and the answer is true, while a hard limit of 1,200
    // gives false.
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
    const rlim_t wanted = open_descriptors() + more;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return true;
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

bool readable_within(int fd, std::chrono::milliseconds wait) {
    pollfd watched{fd, POLLIN, 0};
    int ready;
    do {
        // poll is retried when a signal interrupts it; a wait of 0 checks once without blocking.
        ready = ::poll(&watched, 1, static_cast<int>(wait.count()));
    } while (ready < 0 && errno == EINTR);
    // Readable also covers end of stream and errors, not only data.
    return ready > 0;
}

// A connection that sends only what it is told to: the cheapest thing a
// hostile local program can hold open.
class BareConnection {
public:
    // Connects in blocking mode to the loopback address, with no timeouts. connect returns once
    // the TCP handshake is done, which can happen before the server accepts the connection.
    explicit BareConnection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
        if (fd_ < 0) throw std::system_error(errno, std::generic_category(), "socket");
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            // errno is saved first because close may change it.
            const int error = errno;
            ::close(fd_);
            throw std::system_error(error, std::generic_category(), "connect");
        }
    }
    // The moved-from object holds -1, so only one of the two closes the descriptor.
    BareConnection(BareConnection&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    BareConnection& operator=(BareConnection&&) = delete;
    ~BareConnection() {
        if (fd_ >= 0) ::close(fd_);
    }

    bool send(std::string_view bytes) {
        // True only when one call takes every byte.
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Whether the server ends the connection (end of stream or reset)
    // within `wait`; it is never sent a whole request, so it gets no answer.
    bool closed_within(std::chrono::milliseconds wait) {
        // After readiness, one non-blocking recv decides: 0 is end of stream, and an error other
        // than "would block" is a reset. A byte of data means the connection is still open.
        if (!readable_within(fd_, wait)) return false;
        char byte;
        const ssize_t got = ::recv(fd_, &byte, 1, MSG_DONTWAIT);
        return got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }

private:
    int fd_;
};

// ---- The running server, over real sockets ----

constexpr auto kDeadline = std::chrono::seconds(30);

// Deterministic bytes from a linear congruential step, keeping the top 8 bits of each state. A
// given seed always yields the same content, so a misplaced offset shows up in a byte comparison.
std::string pattern(std::size_t size, unsigned seed = 1) {
    std::string bytes(size, '\0');
    std::uint32_t state = seed;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// Written in binary mode so the bytes land exactly as given.
void write_file(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

using Response = http::response<http::string_body>;

// One connection to the server. Every operation has a deadline, so a server
// that never answers fails the test instead of hanging it.
class Client {
public:
    // Each operation sets a kDeadline expiry, starts one asynchronous step and runs the context
    // until that step finishes. The handlers write into locals captured by reference, which
    // outlive them because run() returns only after the handler has run.
    explicit Client(std::uint16_t port) : stream_(io_) {
        stream_.expires_after(kDeadline);
        beast::error_code error;
        stream_.async_connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port),
                              [&](beast::error_code e) { error = e; });
        run();
        // A failed connect throws, and one test uses that to check that nothing listens any more.
        if (error) throw beast::system_error(error);
    }

    beast::error_code send(const http::request<http::empty_body>& request) {
        beast::error_code error;
        stream_.expires_after(kDeadline);
        http::async_write(stream_, request, [&](beast::error_code e, std::size_t) { error = e; });
        run();
        return error;
    }

    beast::error_code send_raw(const std::string& bytes) {
        beast::error_code error;
        stream_.expires_after(kDeadline);
        asio::async_write(stream_, asio::buffer(bytes), [&](beast::error_code e, std::size_t) { error = e; });
        run();
        return error;
    }

    std::optional<Response> receive(bool head_request = false) {
        // A fresh parser is used for each response, but buffer_ is kept across calls, so bytes
        // read past one response begin the next.
        http::response_parser<http::string_body> parser;
        // Raised so the 20 MiB test files fit in one body.
        parser.body_limit(64u * 1024 * 1024);
        // A HEAD answer has a Content-Length but no body, so the parser must not wait for one.
        parser.skip(head_request);
        beast::error_code error;
        stream_.expires_after(kDeadline);
        http::async_read(stream_, buffer_, parser, [&](beast::error_code e, std::size_t) { error = e; });
        run();
        if (error) return std::nullopt;
        return parser.release();
    }

    // Up to `limit` raw bytes, whatever arrives first; empty at the end of the stream.
    std::string read_some(std::size_t limit, beast::error_code& error) {
        std::string bytes(limit, '\0');
        std::size_t got = 0;
        stream_.expires_after(kDeadline);
        stream_.async_read_some(asio::buffer(bytes), [&](beast::error_code e, std::size_t n) {
            error = e;
            got = n;
        });
        run();
        // Shrunk to what arrived: 0 at end of stream, with error set.
        bytes.resize(got);
        return bytes;
    }

    // Whether the server closed the connection (end of stream or reset).
    bool closed_by_server() {
        // Reads until any error. A timeout means the connection stayed open for kDeadline with
        // nothing more; end of stream or a reset means the server closed it.
        beast::error_code error;
        std::string rest;
        do {
            rest = read_some(4096, error);
        } while (!error);
        return error != beast::error::timeout;
    }

    std::optional<Response> exchange(const http::request<http::empty_body>& request) {
        // nullopt when the request could not be sent.
        if (send(request)) return std::nullopt;
        return receive(request.method() == http::verb::head);
    }

    tcp::socket& socket() { return stream_.socket(); }

private:
    void run() {
        // restart is needed because run returns once it has no work and leaves the context
        // stopped.
        io_.restart();
        io_.run();
    }

    asio::io_context io_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
};

std::string header(const Response& response, std::string_view name) {
    const auto found = response.find(beast::string_view(name.data(), name.size()));
    // Empty when the response has no such header.
    return found == response.end() ? std::string() : std::string(found->value());
}

bool has_header(const Response& response, std::string_view name) {
    return response.find(beast::string_view(name.data(), name.size())) != response.end();
}

// The origin the server is built with; only requests from it get CORS headers.
const char* const kOrigin = "kavri://app";

class FileServerTest : public ::testing::Test {
protected:
    // The scope allows clip.mp4, empty.webm and everything beneath dropped, but not
    // not-chosen.bin. The server is given scope_ and follows its current contents, so later
    // additions reach it. A failed start throws its error text.
    FileServerTest() : root_(fs::canonical(temp_.path())) {
        clip_ = pattern(1000);
        write_file(root_ / "clip.mp4", clip_);
        write_file(root_ / "empty.webm", "");
        write_file(root_ / "not-chosen.bin", "private");
        fs::create_directories(root_ / "dropped" / "sub");
        write_file(root_ / "dropped" / "inner.ttf", "font bytes");
        scope_.allow_file(root_ / "clip.mp4");
        scope_.allow_file(root_ / "empty.webm");
        scope_.allow_tree(root_ / "dropped");
        // server_ is optional so that tests can destroy the server and build another in its place.
        server_.emplace(scope_, kOrigin);
        const Result<Done> started = server_->start();
        if (!started) throw std::runtime_error(started.error());
        // host_ is the exact Host value the server accepts.
        host_ = "127.0.0.1:" + std::to_string(server_->port());
    }

    // The part of a URL after "http://127.0.0.1:PORT".
    std::string target_of(const fs::path& path) const { return strip(server_->url_for(path)); }
    // Fails the test if url does not start with this server's origin, and returns the rest of it.
    std::string strip(const std::string& url) const {
        const std::string origin = "http://" + host_;
        EXPECT_EQ(url.compare(0, origin.size(), origin), 0) << url;
        return url.substr(origin.size());
    }
    // The token is base_url's path without its leading slash.
    std::string token() const { return strip(server_->base_url()).substr(1); }

    http::request<http::empty_body> request(http::verb method, const std::string& target) const {
        // The version 11 means HTTP/1.1.
        http::request<http::empty_body> request(method, target, 11);
        request.set(http::field::host, host_);
        return request;
    }

    std::optional<Response> fetch(const http::request<http::empty_body>& request) const {
        // Each fetch uses a new connection, closed when the client goes out of scope.
        Client client(server_->port());
        return client.exchange(request);
    }
    std::optional<Response> get(const fs::path& path) const { return fetch(request(http::verb::get, target_of(path))); }
    unsigned status_of(const http::request<http::empty_body>& request) const {
        const auto response = fetch(request);
        // 0 when no answer could be read.
        return response ? response->result_int() : 0;
    }
    unsigned status_of(const std::string& target) const { return status_of(request(http::verb::get, target)); }
    void restart() {
        // The same object stops and starts again; its port may differ, so host_ follows it.
        server_->stop();
        ASSERT_TRUE(server_->start());
        host_ = "127.0.0.1:" + std::to_string(server_->port());
    }
    // A new server in place of the fixture's, with these timeouts.
    void restart_with(const FileServerTimeouts& timeouts) {
        // The old server is destroyed first, closing its connections, and the new one is built
        // with the same scope and origin.
        server_.reset();
        server_.emplace(scope_, kOrigin, timeouts);
        ASSERT_TRUE(server_->start());
        host_ = "127.0.0.1:" + std::to_string(server_->port());
    }

    testing::TempDir temp_;
    fs::path root_;
    FileScope scope_;
    std::optional<LocalFileServer> server_;
    std::string host_;
    std::string clip_;
};

TEST_F(FileServerTest, ServesAChosenFileWhole) {
    const auto response = get(root_ / "clip.mp4");
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result(), http::status::ok);
    EXPECT_EQ(response->body(), clip_);
    EXPECT_EQ(header(*response, "Content-Length"), "1000");
    EXPECT_EQ(header(*response, "Content-Type"), "video/mp4");
    // Every served file carries Accept-Ranges, no-store and nosniff.
    EXPECT_EQ(header(*response, "Accept-Ranges"), "bytes");
    EXPECT_EQ(header(*response, "Cache-Control"), "no-store");
    EXPECT_EQ(header(*response, "X-Content-Type-Options"), "nosniff");
    EXPECT_FALSE(has_header(*response, "Content-Range"));

    const auto font = get(root_ / "dropped" / "inner.ttf");
    ASSERT_TRUE(font);
    EXPECT_EQ(font->result(), http::status::ok);
    EXPECT_EQ(font->body(), "font bytes");
    EXPECT_EQ(header(*font, "Content-Type"), "font/ttf");

    // The type follows the name asked for, not the name a link points at.
    write_file(root_ / "dropped" / "cache-entry", "video bytes");
    // The link's target has no extension, but the requested name ends in .webm.
    fs::create_symlink("cache-entry", root_ / "dropped" / "take.webm");
    const auto linked = get(root_ / "dropped" / "take.webm");
    ASSERT_TRUE(linked);
    EXPECT_EQ(linked->body(), "video bytes");
    EXPECT_EQ(header(*linked, "Content-Type"), "video/webm");
}

TEST_F(FileServerTest, AnswersRanges) {
    struct Case {
        const char* range;
        unsigned status;
        const char* content_range;  // "" for none
        std::size_t first;
        std::size_t length;
    };
    const Case cases[] = {
        {"bytes=10-19", 206, "bytes 10-19/1000", 10, 10},
        {"bytes=0-0", 206, "bytes 0-0/1000", 0, 1},
        {"bytes=990-", 206, "bytes 990-999/1000", 990, 10},
        {"bytes=-5", 206, "bytes 995-999/1000", 995, 5},
        {"bytes=995-5000", 206, "bytes 995-999/1000", 995, 5},
        {"bytes=0-", 206, "bytes 0-999/1000", 0, 1000},
        {"bytes=1000-", 416, "bytes */1000", 0, 0},
        {"bytes=4000-5000", 416, "bytes */1000", 0, 0},
        {"bytes=-0", 416, "bytes */1000", 0, 0},
        {"bytes=5-2", 200, "", 0, 1000},
        {"bytes=0-1,5-6", 200, "", 0, 1000},
        {"items=0-1", 200, "", 0, 1000},
        {"bytes=garbage", 200, "", 0, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range);
        auto ask = request(http::verb::get, target_of(root_ / "clip.mp4"));
        ask.set(http::field::range, c.range);
        const auto response = fetch(ask);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result_int(), c.status);
        EXPECT_EQ(header(*response, "Content-Range"), c.content_range);
        EXPECT_EQ(response->body(), clip_.substr(c.first, c.length));
        EXPECT_EQ(header(*response, "Content-Length"), std::to_string(c.length));
        EXPECT_EQ(header(*response, "Accept-Ranges"), "bytes");
    }
}

TEST_F(FileServerTest, EmptyFileIsWholeButHasNoRange) {
    const auto whole = get(root_ / "empty.webm");
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->result(), http::status::ok);
    EXPECT_EQ(header(*whole, "Content-Length"), "0");
    EXPECT_EQ(header(*whole, "Content-Type"), "video/webm");

    auto ask = request(http::verb::get, target_of(root_ / "empty.webm"));
    ask.set(http::field::range, "bytes=0-");
    const auto ranged = fetch(ask);
    ASSERT_TRUE(ranged);
    EXPECT_EQ(ranged->result(), http::status::range_not_satisfiable);
    EXPECT_EQ(header(*ranged, "Content-Range"), "bytes */0");
}

TEST_F(FileServerTest, UrlsEncodeAwkwardNames) {
    // The name holds a space, "#", "?", "%" and a non-ASCII letter, all of which must be encoded.
    const fs::path awkward = root_ / "dropped" / "my take #1?%é.webm";
    write_file(awkward, "awkward");
    const std::string url = server_->url_for(awkward);
    for (const char* expected : {"my%20take%20%231%3F%25%C3%A9.webm", "/dropped/"}) {
        EXPECT_NE(url.find(expected), std::string::npos) << url;
    }
    EXPECT_EQ(url.find(' '), std::string::npos);
    const auto response = get(awkward);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result(), http::status::ok);
    EXPECT_EQ(response->body(), "awkward");
    // Dot segments are taken out as a browser would, which could otherwise eat the token.
    EXPECT_EQ(server_->url_for(root_ / "dropped" / ".." / "." / "clip.mp4"), server_->url_for(root_ / "clip.mp4"));
    // A ".." above the root stays at the root, as a browser resolves it.
    EXPECT_EQ(server_->url_for("/../clip.mp4"), server_->base_url() + "/clip.mp4");
    // A query is no part of the path.
    EXPECT_EQ(status_of(target_of(root_ / "clip.mp4") + "?t=10"), 200u);
}

TEST_F(FileServerTest, BaseUrlCarriesALongRandomToken) {
    const std::string base = server_->base_url();
    const std::string prefix = "http://127.0.0.1:" + std::to_string(server_->port()) + "/";
    ASSERT_EQ(base.compare(0, prefix.size(), prefix), 0) << base;
    const std::string token_text = base.substr(prefix.size());
    EXPECT_EQ(token_text.size(), 32u) << base;  // 128 bits in hex
    EXPECT_EQ(token_text.find_first_not_of("0123456789abcdef"), std::string::npos) << base;
    // An absolute path of plain characters is appended to the base URL as it is.
    EXPECT_EQ(server_->url_for(root_ / "clip.mp4"), base + (root_ / "clip.mp4").string());

    FileScope scope;
    LocalFileServer other(scope, kOrigin);
    ASSERT_TRUE(other.start());
    EXPECT_NE(other.port(), server_->port());
    // A second server gets its own port and its own token.
    const std::string other_token = other.base_url().substr(other.base_url().rfind('/') + 1);
    EXPECT_NE(other_token, token());
}

TEST_F(FileServerTest, WrongOrMissingTokenReadsLikeAMissingFile) {
    const std::string path = (root_ / "clip.mp4").string();
    std::string flipped = token();
    // Changes one character, so the result differs from the token whatever character it held.
    flipped[5] = flipped[5] == 'a' ? 'b' : 'a';
    // The targets are a token with one changed character, one too few, one too many, the token
    // alone, the path only after a query, no token, "/", a doubled leading slash and an
    // absolute-form target.
    const std::string targets[] = {
        "/" + flipped + path,
        "/" + token().substr(0, 31) + path,
        "/" + token() + "0" + path,
        "/" + token(),
        "/" + token() + "?" + path,
        path,
        "/",
        "//" + token() + path,
        "http://" + host_ + "/" + token() + path,
    };
    const auto missing = fetch(request(http::verb::get, target_of(root_ / "dropped" / "missing.ttf")));
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->result(), http::status::not_found);
    for (const std::string& target : targets) {
        const auto response = fetch(request(http::verb::get, target));
        ASSERT_TRUE(response) << target;
        EXPECT_EQ(response->result_int(), 404u) << target;
        // Every wrong token gets the same 404, with the same empty body, as a missing file under
        // the right token.
        EXPECT_EQ(response->body(), missing->body()) << target;
        EXPECT_EQ(header(*response, "Content-Length"), "0") << target;
    }
}

TEST_F(FileServerTest, RefusesAnyOtherHost) {
    const std::string target = target_of(root_ / "clip.mp4");
    const std::string port = std::to_string(server_->port());
    for (const std::string& host : {"localhost:" + port, std::string("evil.example"), "evil.example:" + port,
                                   std::string("127.0.0.1"), "127.0.0.1:" + std::to_string(server_->port() + 1),
                                   "127.0.0.1:0" + port, "[::1]:" + port, std::string("")}) {
        auto ask = request(http::verb::get, target);
        ask.set(http::field::host, host);
        const auto response = fetch(ask);
        ASSERT_TRUE(response) << host;
        EXPECT_EQ(response->result(), http::status::misdirected_request) << host;
        EXPECT_EQ(response->body(), "") << host;
    }
    auto no_host = request(http::verb::get, target);
    // A missing Host header and a second Host header are refused the same way.
    no_host.erase(http::field::host);
    EXPECT_EQ(status_of(no_host), 421u);

    auto two_hosts = request(http::verb::get, target);
    two_hosts.insert(http::field::host, host_);
    EXPECT_EQ(status_of(two_hosts), 421u);
}

TEST_F(FileServerTest, OnlyReadingMethodsAreAllowed) {
    for (const http::verb method : {http::verb::post, http::verb::put, http::verb::delete_, http::verb::patch,
                                    http::verb::trace, http::verb::connect}) {
        const auto response = fetch(request(method, target_of(root_ / "clip.mp4")));
        ASSERT_TRUE(response) << http::to_string(method);
        EXPECT_EQ(response->result(), http::status::method_not_allowed) << http::to_string(method);
        // Every other method gets 405, with the reading methods listed in Allow.
        EXPECT_EQ(header(*response, "Allow"), "GET, HEAD, OPTIONS");
    }
}

TEST_F(FileServerTest, RefusesWhatTheScopeDoesNotAllow) {
    // Scope refusals are 403, unlike the 404 of a wrong token. Paths are resolved through "..",
    // encoded "%2E%2E" included, and through links to their real location before the check. The
    // dropped folder itself and "/" are refused.
    fs::create_symlink(root_ / "not-chosen.bin", root_ / "dropped" / "escape");
    const std::string base = "/" + token();
    const std::string root = root_.string();
    for (const std::string& target : {
             target_of(root_ / "not-chosen.bin"),
             target_of("/etc/passwd"),
             base + root + "/dropped/../not-chosen.bin",
             base + root + "/dropped/%2E%2E/not-chosen.bin",
             base + root + "/dropped/sub/../../not-chosen.bin",
             base + root + "/dropped/escape",
             base + root + "/dropped",
             base + "/",
         }) {
        EXPECT_EQ(status_of(target), 403u) << target;
    }
    // The answer follows the scope as it grows.
    scope_.allow_file(root_ / "not-chosen.bin");
    EXPECT_EQ(status_of(target_of(root_ / "not-chosen.bin")), 200u);
    // escape resolves to not-chosen.bin, so it becomes allowed together with that file.
    EXPECT_EQ(status_of(base + root + "/dropped/escape"), 200u);
}

TEST_F(FileServerTest, OnlyRegularFilesAreServed) {
    // A named pipe with a video extension, beside a folder.
    ASSERT_EQ(::mkfifo((root_ / "dropped" / "pipe.mp4").c_str(), 0600), 0);
    const auto started = Clock::now();
    EXPECT_EQ(status_of(target_of(root_ / "dropped" / "sub")), 404u);
    EXPECT_EQ(status_of(target_of(root_ / "dropped" / "sub") + "/"), 404u);
    EXPECT_EQ(status_of(target_of(root_ / "dropped" / "pipe.mp4")), 404u);
    // Opening a pipe for reading blocks until a writer comes, so answering within 5 s shows the
    // server did not block on it.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(5));
    EXPECT_EQ(status_of(target_of(root_ / "clip.mp4")), 200u);
}

TEST_F(FileServerTest, BadEscapesAreBadRequests) {
    const std::string base = "/" + token() + root_.string();
    // Bad escapes and escaped NUL bytes get 400; a valid escape such as "%69" for "i" is decoded
    // and served.
    for (const std::string& target : {base + "/clip%zz.mp4", base + "/clip%4", base + "/clip.mp4%00",
                                      base + "/clip%00.mp4", base + "/%"}) {
        EXPECT_EQ(status_of(target), 400u) << target;
    }
    EXPECT_EQ(status_of(base + "/cl%69p.mp4"), 200u);
}

TEST_F(FileServerTest, HeadSendsTheHeadersWithoutTheBody) {
    Client client(server_->port());
    auto head = request(http::verb::head, target_of(root_ / "clip.mp4"));
    // A HEAD with a range is answered 206 with the headers a GET would carry.
    head.set(http::field::range, "bytes=10-19");
    const auto response = client.exchange(head);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result(), http::status::partial_content);
    EXPECT_EQ(header(*response, "Content-Length"), "10");
    EXPECT_EQ(header(*response, "Content-Range"), "bytes 10-19/1000");
    EXPECT_EQ(header(*response, "Content-Type"), "video/mp4");
    // Any body bytes would be read as the start of the next answer.
    const auto next = client.exchange(request(http::verb::get, target_of(root_ / "dropped" / "inner.ttf")));
    ASSERT_TRUE(next);
    EXPECT_EQ(next->result(), http::status::ok);
    EXPECT_EQ(next->body(), "font bytes");
}

TEST_F(FileServerTest, KeepsTheConnectionAliveUntilAskedToClose) {
    Client client(server_->port());
    for (int i = 0; i < 3; ++i) {
        auto ask = request(http::verb::get, target_of(root_ / "clip.mp4"));
        // Asks for bytes 0-9, 100-109 and 200-209 on one connection.
        ask.set(http::field::range, "bytes=" + std::to_string(i * 100) + "-" + std::to_string(i * 100 + 9));
        const auto response = client.exchange(ask);
        ASSERT_TRUE(response) << i;
        EXPECT_EQ(response->body(), clip_.substr(i * 100, 10));
        EXPECT_TRUE(response->keep_alive());
    }
    // Even a refusal keeps the connection.
    ASSERT_TRUE(client.exchange(request(http::verb::get, target_of(root_ / "not-chosen.bin"))));
    auto last = request(http::verb::get, target_of(root_ / "clip.mp4"));
    // Sends Connection: close; the server answers and then closes.
    last.keep_alive(false);
    const auto response = client.exchange(last);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->body(), clip_);
    EXPECT_FALSE(response->keep_alive());
    EXPECT_TRUE(client.closed_by_server());
}

TEST_F(FileServerTest, MalformedRequestEndsOnlyItsConnection) {
    Client client(server_->port());
    // A request line that cannot be parsed ends its connection. So does a header that grows to 64
    // KiB without ending, and a new connection is still served afterwards.
    ASSERT_FALSE(client.send_raw("GET not a request\r\n\r\n"));
    EXPECT_TRUE(client.closed_by_server());
    Client oversized(server_->port());
    // The server may hang up before all of it is sent.
    (void)oversized.send_raw("GET /" + token() + " HTTP/1.1\r\nX-Big: " + std::string(64 * 1024, 'a'));
    EXPECT_TRUE(oversized.closed_by_server());
    EXPECT_EQ(status_of(target_of(root_ / "clip.mp4")), 200u);
}

// Origin must equal kOrigin exactly: a change of case, a trailing slash, a longer host, "null" and
// an empty value all count as foreign. Every answer is 200 and carries Vary: Origin, whoever
// asked.
TEST_F(FileServerTest, CorsHeadersOnlyForThePageOrigin) {
    struct Case {
        std::optional<std::string> origin;
        bool allowed;
    };
    const Case cases[] = {
        {std::string(kOrigin), true},     {std::nullopt, false},
        {std::string("http://evil.example"), false}, {std::string("null"), false},
        {std::string("kavri://app.evil"), false},    {std::string("KAVRI://APP"), false},
        {std::string("kavri://app/"), false},        {std::string(""), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.origin.value_or("(none)"));
        auto ask = request(http::verb::get, target_of(root_ / "clip.mp4"));
        if (c.origin) ask.set(http::field::origin, *c.origin);
        const auto response = fetch(ask);
        ASSERT_TRUE(response);
        EXPECT_EQ(response->result(), http::status::ok);
        EXPECT_EQ(header(*response, "Vary"), "Origin");
        if (c.allowed) {
            EXPECT_EQ(header(*response, "Access-Control-Allow-Origin"), kOrigin);
            EXPECT_EQ(header(*response, "Access-Control-Expose-Headers"),
                      "Content-Range, Content-Length, Accept-Ranges");
        } else {
            for (const auto& field : *response) {
                EXPECT_NE(std::string(field.name_string()).rfind("Access-Control-", 0), 0u) << field.name_string();
            }
        }
    }
}

// The page's preflight gets 204 with the allowed methods and "Range" as the allowed header. A
// foreign origin also gets 204 but no Access-Control header, and a preflight without a token gets
// 404 like any other request.
TEST_F(FileServerTest, AnswersThePagesPreflight) {
    auto preflight = request(http::verb::options, target_of(root_ / "dropped" / "inner.ttf"));
    preflight.set(http::field::origin, kOrigin);
    preflight.set(http::field::access_control_request_method, "GET");
    preflight.set(http::field::access_control_request_headers, "range");
    const auto response = fetch(preflight);
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result(), http::status::no_content);
    EXPECT_EQ(header(*response, "Access-Control-Allow-Origin"), kOrigin);
    EXPECT_EQ(header(*response, "Access-Control-Allow-Methods"), "GET, HEAD, OPTIONS");
    EXPECT_EQ(header(*response, "Access-Control-Allow-Headers"), "Range");
    EXPECT_EQ(response->body(), "");

    preflight.set(http::field::origin, "http://evil.example");
    const auto foreign = fetch(preflight);
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->result(), http::status::no_content);
    for (const auto& field : *foreign) {
        EXPECT_NE(std::string(field.name_string()).rfind("Access-Control-", 0), 0u) << field.name_string();
    }

    auto no_token = request(http::verb::options, (root_ / "clip.mp4").string());
    no_token.set(http::field::origin, kOrigin);
    EXPECT_EQ(status_of(no_token), 404u);
}

// A 20 MiB file must arrive whole, byte for byte, within 20 s.
TEST_F(FileServerTest, StreamsALargeFileExactly) {
    const std::string big = pattern(20u * 1024 * 1024, 7);
    write_file(root_ / "dropped" / "big.mkv", big);
    const auto started = Clock::now();
    const auto response = get(root_ / "dropped" / "big.mkv");
    ASSERT_TRUE(response);
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(response->result(), http::status::ok);
    EXPECT_EQ(header(*response, "Content-Type"), "video/x-matroska");
    EXPECT_EQ(header(*response, "Content-Length"), std::to_string(big.size()));
    ASSERT_EQ(response->body().size(), big.size());
    EXPECT_TRUE(response->body() == big);

    // A range across the boundaries of the chunks the server reads in.
    auto ask = request(http::verb::get, target_of(root_ / "dropped" / "big.mkv"));
    // The range 262000..1048700 spans offsets 262,144 (256 KiB) and 1,048,576 (1 MiB).
    ask.set(http::field::range, "bytes=262000-1048700");
    const auto part = fetch(ask);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->result(), http::status::partial_content);
    EXPECT_TRUE(part->body() == big.substr(262000, 1048700 - 262000 + 1));
}

// stop during a download must return within 2 s and close the client's connection, and afterwards
// nothing accepts on the port.
TEST_F(FileServerTest, StopsPromptlyMidDownload) {
    write_file(root_ / "dropped" / "big.mp4", pattern(20u * 1024 * 1024, 3));
    Client client(server_->port());
    ASSERT_FALSE(client.send(request(http::verb::get, target_of(root_ / "dropped" / "big.mp4"))));
    beast::error_code error;
    // Part of the file has arrived, so the answer is under way when stop is called.
    EXPECT_FALSE(client.read_some(64 * 1024, error).empty());
    ASSERT_FALSE(error);

    const auto started = Clock::now();
    server_->stop();
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(2));
    EXPECT_TRUE(client.closed_by_server());
    // Connecting fails because the listener is closed.
    EXPECT_THROW(Client{server_->port()}, beast::system_error);

    server_->stop();  // twice is harmless
    // The same object, started again, serves requests.
    restart();
    EXPECT_EQ(status_of(target_of(root_ / "clip.mp4")), 200u);
}

// Each start draws a new token, and the old one gets 404.
TEST_F(FileServerTest, NewRunHasANewToken) {
    const std::string old_token = token();
    restart();
    EXPECT_NE(token(), old_token);
    EXPECT_EQ(status_of("/" + old_token + (root_ / "clip.mp4").string()), 404u);
    EXPECT_EQ(status_of(target_of(root_ / "clip.mp4")), 200u);
}

// Destroying the server closes both a connection that never sent a request and one kept alive
// after an answer.
TEST_F(FileServerTest, DestructorEndsOpenConnections) {
    FileScope scope;
    scope.allow_file(root_ / "clip.mp4");
    std::optional<LocalFileServer> server(std::in_place, scope, kOrigin);
    ASSERT_TRUE(server->start());
    Client idle(server->port());
    Client reading(server->port());
    const std::string host = "127.0.0.1:" + std::to_string(server->port());
    const std::string url = server->url_for(root_ / "clip.mp4");
    // The target is the part of the URL after this server's host.
    auto ask = request(http::verb::get, url.substr(url.find(host) + host.size()));
    ask.set(http::field::host, host);
    ASSERT_TRUE(reading.exchange(ask));
    server.reset();
    EXPECT_TRUE(idle.closed_by_server());
    EXPECT_TRUE(reading.closed_by_server());
}

// The app starts other programs; none may inherit the server's sockets.
TEST_F(FileServerTest, SocketsAreCloseOnExec) {
    Client client(server_->port());
    ASSERT_TRUE(client.exchange(request(http::verb::get, target_of(root_ / "clip.mp4"))));
    int server_sockets = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        const int fd = std::stoi(entry.path().filename().string());
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) continue;
        if (address.sin_family != AF_INET || ntohs(address.sin_port) != server_->port()) continue;
        ++server_sockets;
        // FD_CLOEXEC is checked on every socket bound to the server's port.
        EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "descriptor " << fd;
    }
    EXPECT_GE(server_sockets, 2);  // the listener and the accepted connection
}

// ---- Connections that keep the server waiting ----

TEST_F(FileServerTest, IdleConnectionsCannotCrowdOutThePage) {
    // A flood of 1,100 connections, with 300 spare descriptors for the rest of the process.
    constexpr std::size_t kFlood = 1100;
    if (!room_for_descriptors(kFlood + 300)) GTEST_SKIP() << "the descriptor limit is too low for " << kFlood;
    // Only making room closes a connection here, never the clock.
    restart_with({.first_request = 10min, .keep_alive = 10min});
    const std::string big = pattern(8u * 1024 * 1024, 5);
    write_file(root_ / "dropped" / "big.mp4", big);
    // The baseline for the descriptor count check further down.
    const std::size_t descriptors_before = open_descriptors();

    // A download under way whose reader has paused: it is not to be closed.
    Client downloading(server_->port());
    ASSERT_FALSE(downloading.send(request(http::verb::get, target_of(root_ / "dropped" / "big.mp4"))));
    // The first bytes have arrived, so the download is sending before the flood begins.
    ASSERT_TRUE(readable_within(downloading.socket().native_handle(), kDeadline));

    std::vector<BareConnection> flood;
    flood.reserve(kFlood);
    for (std::size_t i = 0; i < kFlood; ++i) {
        // Each connect completes even when the server has not accepted the connection.
        flood.emplace_back(server_->port());
        // Half of them begin a request head and never end it.
        if (i % 2 == 1) {
            // A request head with no blank line after it, so no request is ever complete.
            ASSERT_TRUE(flood.back().send("GET /" + token() + " HTTP/1.1\r\nHost: " + host_));
        }
    }

    // The page's request must still be answered in full.
    Client page(server_->port());
    const auto response = page.exchange(request(http::verb::get, target_of(root_ / "clip.mp4")));
    ASSERT_TRUE(response);
    EXPECT_EQ(response->result(), http::status::ok);
    EXPECT_EQ(response->body(), clip_);

    // The listen queue is first in, first out, so the whole flood came in
    // before the page; room was made by closing the oldest of it.
    const std::size_t kept = LocalFileServer::kMaxConnections - 2;  // beside the download and the page
    for (std::size_t i = 0; i < kFlood; ++i) {
        // The oldest kFlood - kept connections must be closed, and the newest kept must stay open.
        const bool closed_for_room = i < kFlood - kept;
        // A closed connection is told at once; one still open stays quiet, so it is not waited for.
        ASSERT_EQ(flood[i].closed_within(closed_for_room ? 10s : 0ms), closed_for_room) << "connection " << i;
    }

    // The listener and the connections; the test itself holds the flood's
    // ends and a few descriptors per client.
    EXPECT_LE(sockets_on_port(server_->port()), LocalFileServer::kMaxConnections + 1);
    // Apart from the flood, descriptors grow by less than kMaxConnections plus 100.
    EXPECT_LT(open_descriptors() - kFlood, descriptors_before + LocalFileServer::kMaxConnections + 100);

    // The paused download was never closed for room, and it ends whole.
    const auto downloaded = downloading.receive();
    ASSERT_TRUE(downloaded);
    EXPECT_EQ(downloaded->result(), http::status::ok);
    EXPECT_TRUE(downloaded->body() == big);
}

TEST_F(FileServerTest, ConnectionsSendingAnswersAreNeverClosedForRoom) {
    // Every connection slot holds an 8 MiB answer its reader is not reading, so the server must
    // keep sending and close none of them.
    restart_with({.first_request = 10min, .keep_alive = 10min});
    // Far more than the kernel buffers for a reader that does not read.
    const std::string big = pattern(8u * 1024 * 1024, 9);
    write_file(root_ / "dropped" / "big.webm", big);
    const auto ask_big = request(http::verb::get, target_of(root_ / "dropped" / "big.webm"));

    std::vector<std::unique_ptr<Client>> readers;
    for (std::size_t i = 0; i < LocalFileServer::kMaxConnections; ++i) {
        readers.push_back(std::make_unique<Client>(server_->port()));
        ASSERT_FALSE(readers.back()->send(ask_big)) << i;
    }
    // The first bytes of every answer have arrived.
    for (const auto& reader : readers) ASSERT_TRUE(readable_within(reader->socket().native_handle(), kDeadline));

    // Every slot is sending an answer: a newcomer waits in the listen queue.
    Client newcomer(server_->port());
    ASSERT_FALSE(newcomer.send(request(http::verb::get, target_of(root_ / "clip.mp4"))));
    // This gives the server time to accept the newcomer if it would; it must not.
    std::this_thread::sleep_for(300ms);
    // The listener plus kMaxConnections sockets.
    EXPECT_EQ(sockets_on_port(server_->port()), LocalFileServer::kMaxConnections + 1);
    // The newcomer has no answer yet.
    EXPECT_FALSE(readable_within(newcomer.socket().native_handle(), 0ms));

    // One answer read to its end: that connection now waits for a request, so it gives way.
    const auto first = readers.front()->receive();
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->body() == big);
    const auto answered = newcomer.receive();
    ASSERT_TRUE(answered);
    EXPECT_EQ(answered->result(), http::status::ok);
    EXPECT_EQ(answered->body(), clip_);
    // After its answer this reader was idle, so it was closed to admit the newcomer.
    EXPECT_TRUE(readers.front()->closed_by_server());

    // The others were sending all along, and every answer ends whole.
    for (std::size_t i = 1; i < readers.size(); ++i) {
        const auto response = readers[i]->receive();
        ASSERT_TRUE(response) << i;
        EXPECT_EQ(response->result(), http::status::ok) << i;
        EXPECT_TRUE(response->body() == big) << i;
    }
}

TEST_F(FileServerTest, ClosesConnectionsThatSendNoRequestInTime) {
    // With first_request at 1 s and keep_alive at 2 s, a connection that sends nothing or half a
    // head is closed after at least 1 s. One left idle after an answered request is closed after
    // at least 2 s.
    const FileServerTimeouts timeouts{.first_request = 1s, .keep_alive = 2s};
    restart_with(timeouts);
    const auto ask = request(http::verb::get, target_of(root_ / "clip.mp4"));
    std::string half_head = "GET " + target_of(root_ / "clip.mp4") + " HTTP/1.1\r\nHost: " + host_ + "\r\n";
    struct Case {
        const char* what;
        std::string sent;
        bool answered;
        std::chrono::milliseconds patience;
    };
    const Case cases[] = {
        {"nothing", "", false, timeouts.first_request},
        {"half a request head", half_head, false, timeouts.first_request},
        {"a request, then nothing", "", true, timeouts.keep_alive},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Before connecting or asking: the server's clock starts later, so this never reads short.
        const auto started = Clock::now();
        Client client(server_->port());
        if (!c.sent.empty()) {
            ASSERT_FALSE(client.send_raw(c.sent));
        }
        if (c.answered) {
            const auto response = client.exchange(ask);
            ASSERT_TRUE(response);
            EXPECT_EQ(response->body(), clip_);
            EXPECT_TRUE(response->keep_alive());
        }
        EXPECT_TRUE(client.closed_by_server());
        EXPECT_GE(Clock::now() - started, c.patience);
    }
}

TEST_F(FileServerTest, ServesRequestsThatComeInTime) {
    // The first request comes 300 ms into a 1 s allowance. The second comes after 1.3 s idle,
    // longer than first_request but within the 2 s keep_alive.
    restart_with({.first_request = 1s, .keep_alive = 2s});
    const auto ask = request(http::verb::get, target_of(root_ / "clip.mp4"));
    Client client(server_->port());
    std::this_thread::sleep_for(300ms);
    const auto first = client.exchange(ask);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->body(), clip_);
    // Past the time a new connection has, within what a kept-alive one has.
    std::this_thread::sleep_for(1300ms);
    const auto second = client.exchange(ask);
    ASSERT_TRUE(second);
    EXPECT_EQ(second->body(), clip_);
}

TEST_F(FileServerTest, DropsAReaderThatStopsTakingTheAnswer) {
    // Only stalled_write is set; the other timeouts keep their member defaults.
    restart_with({.stalled_write = 1s});
    const std::string big = pattern(8u * 1024 * 1024, 11);
    write_file(root_ / "dropped" / "big.mkv", big);
    const auto ask = request(http::verb::get, target_of(root_ / "dropped" / "big.mkv"));

    {
        // A pause shorter than the timeout costs nothing.
        Client pausing(server_->port());
        ASSERT_FALSE(pausing.send(ask));
        ASSERT_TRUE(readable_within(pausing.socket().native_handle(), kDeadline));
        std::this_thread::sleep_for(400ms);
        const auto whole = pausing.receive();
        ASSERT_TRUE(whole);
        EXPECT_TRUE(whole->body() == big);
    }

    // A longer one ends the connection mid-answer.
    const auto started = Clock::now();
    Client stalled(server_->port());
    ASSERT_FALSE(stalled.send(ask));
    ASSERT_TRUE(readable_within(stalled.socket().native_handle(), kDeadline));
    bool dropped = false;
    // Polls every 20 ms, up to kDeadline, until a single socket is left on the port.
    for (const auto deadline = started + kDeadline; !dropped && Clock::now() < deadline;) {
        std::this_thread::sleep_for(20ms);
        // The listener alone: the pausing reader has hung up too.
        dropped = sockets_on_port(server_->port()) == 1;
    }
    ASSERT_TRUE(dropped);
    // The drop came no sooner than the 1 s stalled_write.
    EXPECT_GE(Clock::now() - started, 1s);
    std::size_t received = 0;
    beast::error_code error;
    // Drains what the kernel buffered: the stream ends with a close, not a timeout, and with fewer
    // bytes than the file.
    do {
        received += stalled.read_some(1024 * 1024, error).size();
    } while (!error);
    EXPECT_NE(error, beast::error::timeout);
    EXPECT_LT(received, big.size());
}

}  // namespace
}  // namespace kavri::shell
