#include "file_server.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <limits>
#include <list>
#include <thread>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/file_posix.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>

#include "core/process.hpp"
#include "core/random.hpp"

namespace kavri::shell {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

bool is_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower_ascii(x) == lower_ascii(y); });
}

// Decimal digits only. Saturates rather than failing: a position past 64
// bits is past the end of every file, which is what it means.
std::optional<std::uint64_t> parse_position(std::string_view digits) {
    if (digits.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        const unsigned digit = static_cast<unsigned>(c - '0');
        value = value > (kNoLimit - digit) / 10 ? kNoLimit : value * 10 + digit;
    }
    return value;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

constexpr char kHexDigits[] = "0123456789ABCDEF";

bool unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

struct TypeOfExtension {
    std::string_view extension;
    std::string_view type;
};

constexpr TypeOfExtension kContentTypes[] = {
    {"mp4", "video/mp4"},        {"m4v", "video/mp4"},           {"webm", "video/webm"},
    {"mkv", "video/x-matroska"}, {"mov", "video/quicktime"},     {"avi", "video/x-msvideo"},
    {"wmv", "video/x-ms-wmv"},   {"flv", "video/x-flv"},         {"mp3", "audio/mpeg"},
    {"wav", "audio/wav"},        {"m4a", "audio/mp4"},           {"flac", "audio/flac"},
    {"ttf", "font/ttf"},         {"otf", "font/otf"},            {"woff", "font/woff"},
    {"woff2", "font/woff2"},     {"png", "image/png"},           {"jpg", "image/jpeg"},
    {"jpeg", "image/jpeg"},      {"srt", "application/x-subrip"},
};

}  // namespace

std::optional<ByteRange> parse_byte_range(std::string_view header, std::uint64_t size) {
    const std::size_t equals = header.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    if (!equals_ignoring_case(trim_blanks(header.substr(0, equals)), "bytes")) return std::nullopt;

    // A list may hold empty elements ("0-1,"); only one real range is served.
    std::string_view wanted;
    int ranges = 0;
    std::string_view set = header.substr(equals + 1);
    for (;;) {
        const std::size_t comma = set.find(',');
        const std::string_view element = trim_blanks(set.substr(0, comma));
        if (!element.empty()) {
            wanted = element;
            ++ranges;
        }
        if (comma == std::string_view::npos) break;
        set.remove_prefix(comma + 1);
    }
    if (ranges != 1) return std::nullopt;

    const std::size_t dash = wanted.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view first_text = wanted.substr(0, dash);
    const std::string_view last_text = wanted.substr(dash + 1);
    constexpr ByteRange unsatisfiable{false, 0, 0};

    if (first_text.empty()) {  // the last n bytes
        const std::optional<std::uint64_t> suffix = parse_position(last_text);
        if (!suffix) return std::nullopt;
        if (*suffix == 0 || size == 0) return unsatisfiable;
        return ByteRange{true, size - std::min(*suffix, size), size - 1};
    }
    const std::optional<std::uint64_t> first = parse_position(first_text);
    if (!first) return std::nullopt;
    std::uint64_t last = kNoLimit;
    if (!last_text.empty()) {
        const std::optional<std::uint64_t> given = parse_position(last_text);
        if (!given || *given < *first) return std::nullopt;
        last = *given;
    }
    if (*first >= size) return unsatisfiable;
    return ByteRange{true, *first, std::min(last, size - 1)};
}

std::optional<std::string> percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const int high = hex_value(text[i + 1]);
        const int low = hex_value(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        out += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return out;
}

std::string percent_encode_path(std::string_view path) {
    std::string out;
    out.reserve(path.size());
    for (char c : path) {
        const auto byte = static_cast<unsigned char>(c);
        if (unreserved(byte) || c == '/') {
            out += c;
        } else {
            out += '%';
            out += kHexDigits[byte >> 4];
            out += kHexDigits[byte & 15];
        }
    }
    return out;
}

std::string_view content_type_for_file(std::string_view path) {
    const std::size_t slash = path.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::size_t dot = name.rfind('.');
    // ".mp4" alone is a hidden file's name, not an extension.
    if (dot != std::string_view::npos && dot != 0) {
        const std::string_view extension = name.substr(dot + 1);
        for (const TypeOfExtension& known : kContentTypes) {
            if (equals_ignoring_case(extension, known.extension)) return known.type;
        }
    }
    return "application/octet-stream";
}

bool token_matches(std::string_view a, std::string_view b) {
    // The length is no secret: every token has the same one.
    if (a.size() != b.size()) return false;
    volatile unsigned char difference = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        difference = difference | static_cast<unsigned char>(a[i] ^ b[i]);
    }
    return difference == 0;
}

namespace {

// Big enough to keep a socket busy, small enough that a video never sits in memory.
constexpr std::size_t kChunkSize = 256 * 1024;
constexpr std::size_t kHeaderLimit = 16 * 1024;
constexpr std::uint64_t kBodyLimit = 64 * 1024;
constexpr std::size_t kTokenBytes = 16;
constexpr const char* kMethods = "GET, HEAD, OPTIONS";

std::string_view view(beast::string_view text) { return {text.data(), text.size()}; }

Result<std::string> random_token() {
    auto token = random_hex(kTokenBytes);
    if (!token) return fail("Could not make the file server's token: " + token.error());
    return token;
}

// What every answer is judged by; fixed for one run of the server.
struct Rules {
    const FileScope* scope = nullptr;
    std::string origin;  // the page's; empty for none
    std::string token;
    std::string host;  // "127.0.0.1:PORT"
};

// A response head and, for a GET of a file, the bytes that follow it.
struct Reply {
    http::response<http::empty_body> head;
    beast::file_posix file;  // closes the descriptor it holds
    std::uint64_t offset = 0;
    std::uint64_t remaining = 0;
};

using Request = http::request<http::string_body>;

Reply answer(const Request& request, const Rules& rules) {
    Reply reply;
    auto& head = reply.head;
    head.version(request.version());
    head.keep_alive(request.keep_alive());
    head.set(http::field::accept_ranges, "bytes");
    head.set(http::field::cache_control, "no-store");
    head.set("X-Content-Type-Options", "nosniff");
    // The CORS headers depend on Origin, whichever origin asked.
    head.set(http::field::vary, "Origin");
    const auto origin = request.find(http::field::origin);
    const bool from_page = !rules.origin.empty() && origin != request.end() && view(origin->value()) == rules.origin;
    if (from_page) {
        head.set(http::field::access_control_allow_origin, rules.origin);
        head.set(http::field::access_control_expose_headers, "Content-Range, Content-Length, Accept-Ranges");
    }
    const auto refuse = [&](http::status status) {
        head.result(status);
        head.content_length(0);
        return std::move(reply);
    };

    const http::verb method = request.method();
    if (method != http::verb::get && method != http::verb::head && method != http::verb::options) {
        head.set(http::field::allow, kMethods);
        return refuse(http::status::method_not_allowed);
    }
    // Only the name the page was given: a rebound DNS name reaching this
    // port carries its own Host.
    if (request.count(http::field::host) != 1 || view(request[http::field::host]) != rules.host) {
        return refuse(http::status::misdirected_request);
    }

    // "/TOKEN/...": a wrong or missing token reads exactly like a missing file.
    std::string_view target = view(request.target());
    target = target.substr(0, target.find('?'));
    const std::size_t token_end = 1 + rules.token.size();
    if (target.size() <= token_end || target.front() != '/' || target[token_end] != '/' ||
        !token_matches(target.substr(1, rules.token.size()), rules.token)) {
        return refuse(http::status::not_found);
    }

    if (method == http::verb::options) {
        head.set(http::field::allow, kMethods);
        if (from_page) {
            head.set(http::field::access_control_allow_methods, kMethods);
            head.set(http::field::access_control_allow_headers, "Range");
            head.set(http::field::access_control_max_age, "600");
        }
        head.result(http::status::no_content);
        return reply;
    }

    // Starts with "/", so the path is absolute.
    const std::optional<std::string> path = percent_decode(target.substr(token_end));
    if (!path || path->find('\0') != std::string::npos) return refuse(http::status::bad_request);
    const std::optional<std::filesystem::path> real = rules.scope->resolve(*path);
    if (!real) return refuse(http::status::forbidden);

    // Looked at before opening: opening a FIFO blocks and opening a device
    // may act on it. The canonical path ends in no symlink, so O_NOFOLLOW
    // refuses one swapped in since it was judged.
    struct stat status {};
    if (::stat(real->c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return refuse(http::status::not_found);
    const int fd = ::open(real->c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) return refuse(http::status::not_found);
    beast::file_posix file;
    file.native_handle(fd);
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return refuse(http::status::not_found);
    }
    const auto size = static_cast<std::uint64_t>(status.st_size);

    // By the name asked for: a link named "take.mp4" may point at a cache file without an extension.
    const std::string_view type = content_type_for_file(*path);
    head.set(http::field::content_type, beast::string_view(type.data(), type.size()));
    std::optional<ByteRange> range;
    if (const auto header = request.find(http::field::range); header != request.end()) {
        range = parse_byte_range(view(header->value()), size);
    }
    if (range && !range->satisfiable) {
        head.set(http::field::content_range, "bytes */" + std::to_string(size));
        head.erase(http::field::content_type);
        return refuse(http::status::range_not_satisfiable);
    }
    if (range) {
        head.result(http::status::partial_content);
        head.set(http::field::content_range, "bytes " + std::to_string(range->first) + "-" +
                                                 std::to_string(range->last) + "/" + std::to_string(size));
        reply.offset = range->first;
        reply.remaining = range->length();
    } else {
        head.result(http::status::ok);
        reply.remaining = size;
    }
    head.content_length(reply.remaining);
    if (method == http::verb::head) {
        reply.remaining = 0;
    } else {
        reply.file = std::move(file);
    }
    return reply;
}

class Session;

// The open connections, counted against the cap, and of them those waiting
// for a request, in the order they began to wait: the first has waited
// longest. Belongs to the server's thread.
struct Connections {
    std::size_t open = 0;
    std::list<Session*> waiting;
    // Called when a connection closes or begins to wait, so that a newcomer
    // may be taken again.
    std::function<void()> room_made;
};

// One connection: requests one after another, each answer's file streamed
// in chunks. Lives as long as an operation of its own is pending.
class Session : public std::enable_shared_from_this<Session> {
public:
    Session(tcp::socket socket, const Rules& rules, const FileServerTimeouts& timeouts, Connections& connections)
        : stream_(std::move(socket)), rules_(rules), timeouts_(timeouts), connections_(connections) {
        ++connections_.open;
    }

    // Without room_made: this happens when the server itself is destroyed.
    ~Session() {
        stop_waiting();
        if (!closed_) --connections_.open;
    }

    void start() { read_request(timeouts_.first_request); }

    // Ends the connection at once; its pending operation ends as aborted.
    void close() {
        if (closed_) return;
        closed_ = true;
        stop_waiting();
        beast::error_code ignored;
        stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
        stream_.close();
        --connections_.open;
        connections_.room_made();
    }

private:
    void read_request(std::chrono::milliseconds patience) {
        parser_.emplace();
        parser_->header_limit(kHeaderLimit);
        parser_->body_limit(kBodyLimit);
        // For the whole request, not each read: a trickle of bytes must not keep a connection.
        stream_.expires_after(patience);
        http::async_read(stream_, buffer_, *parser_,
                         [self = shared_from_this()](beast::error_code error, std::size_t) {
                             self->on_request(error);
                         });
        waiting_ = connections_.waiting.insert(connections_.waiting.end(), this);
        connections_.room_made();
    }

    void on_request(beast::error_code error) {
        stop_waiting();
        // Closed to make room after the request had come in: too late to answer.
        if (closed_) return;
        // A malformed or oversized request ends the connection: its framing can't be trusted.
        if (error) return close();
        reply_ = answer(parser_->get(), rules_);
        serializer_.emplace(reply_.head);
        stream_.expires_after(timeouts_.stalled_write);
        http::async_write_header(stream_, *serializer_,
                                 [self = shared_from_this()](beast::error_code error, std::size_t) {
                                     if (error) return self->close();
                                     self->send_chunk();
                                 });
    }

    void send_chunk() {
        if (reply_.remaining == 0) return end_reply();
        if (chunk_.empty()) chunk_.resize(kChunkSize);
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(kChunkSize, reply_.remaining));
        ssize_t got;
        do {
            got = ::pread(reply_.file.native_handle(), chunk_.data(), wanted, static_cast<off_t>(reply_.offset));
        } while (got < 0 && errno == EINTR);
        // The file shrank or failed: the promised length can't be kept.
        if (got <= 0) return close();
        reply_.offset += static_cast<std::uint64_t>(got);
        reply_.remaining -= static_cast<std::uint64_t>(got);
        unsent_ = asio::const_buffer(chunk_.data(), static_cast<std::size_t>(got));
        write_unsent();
    }

    // Piece by piece rather than with async_write, so that the deadline
    // counts from the last piece the reader took, not from the chunk's start.
    void write_unsent() {
        stream_.expires_after(timeouts_.stalled_write);
        stream_.async_write_some(unsent_, [self = shared_from_this()](beast::error_code error, std::size_t written) {
            if (error) return self->close();
            self->unsent_ += written;
            if (self->unsent_.size() > 0) return self->write_unsent();
            self->send_chunk();
        });
    }

    void end_reply() {
        const bool keep_alive = reply_.head.keep_alive();
        serializer_.reset();
        reply_ = Reply{};
        if (keep_alive) return read_request(timeouts_.keep_alive);
        close();
    }

    void stop_waiting() {
        if (!waiting_) return;
        connections_.waiting.erase(*waiting_);
        waiting_.reset();
    }

    beast::tcp_stream stream_;
    const Rules& rules_;
    const FileServerTimeouts& timeouts_;
    Connections& connections_;
    // Where this connection stands in connections_.waiting while it waits for a request.
    std::optional<std::list<Session*>::iterator> waiting_;
    bool closed_ = false;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
    Reply reply_;
    std::optional<http::response_serializer<http::empty_body>> serializer_;
    std::vector<char> chunk_;
    asio::const_buffer unsent_;
};

}  // namespace

struct LocalFileServer::Running {
    Rules rules;
    FileServerTimeouts timeouts;
    // Before io: destroying io destroys the sessions, which leave this.
    Connections connections;
    asio::io_context io{1};
    tcp::acceptor acceptor{io};
    asio::steady_timer pause{io};
    // Not waiting for newcomers: every connection is sending an answer.
    bool full = false;
    std::thread thread;

    Running() {
        connections.room_made = [this] {
            if (!full) return;
            full = false;
            accept_next();
        };
    }

    void serve(int fd) {
        tcp::socket socket(io);
        beast::error_code error;
        socket.assign(tcp::v4(), fd, error);
        if (error) {
            ::close(fd);
            return;
        }
        socket.set_option(tcp::no_delay(true), error);
        std::make_shared<Session>(std::move(socket), rules, timeouts, connections)->start();
    }

    // Whether a newcomer may be taken, closing the connection that has
    // waited longest for a request if need be. One sending an answer is
    // never closed for this: it is doing what the server is for.
    bool make_room() {
        if (connections.open < kMaxConnections) return true;
        if (connections.waiting.empty()) return false;
        connections.waiting.front()->close();
        return true;
    }

    void accept_next() {
        acceptor.async_wait(tcp::acceptor::wait_read, [this](beast::error_code error) {
            if (error == asio::error::operation_aborted) return;
            // Newcomers wait in the listen queue until room_made.
            if (!error && !make_room()) {
                full = true;
                return;
            }
            // accept4, not asio's accept: the socket must be close-on-exec
            // from the start, as this process starts others.
            const int fd = error ? -1 : ::accept4(acceptor.native_handle(), nullptr, nullptr,
                                                  SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (fd >= 0) {
                serve(fd);
            } else if (error || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR &&
                                 errno != ECONNABORTED)) {
                // Out of descriptors, say: retrying at once would spin.
                pause.expires_after(std::chrono::milliseconds(100));
                pause.async_wait([this](beast::error_code) { accept_next(); });
                return;
            }
            accept_next();
        });
    }
};

LocalFileServer::LocalFileServer(const FileScope& read_scope, std::string allowed_origin,
                                 FileServerTimeouts timeouts)
    : scope_(read_scope), origin_(std::move(allowed_origin)), timeouts_(timeouts) {}

LocalFileServer::~LocalFileServer() { stop(); }

Result<Done> LocalFileServer::start() {
    if (running_) return Done{};
    Result<std::string> token = random_token();
    if (!token) return std::move(token).take_error();

    const auto could_not = [](const std::string& why) { return fail("Could not start the local file server: " + why); };
    // Made here, not by asio, to be close-on-exec from the start.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener < 0) return could_not(os_error_text(errno));
    auto running = std::make_unique<Running>();
    beast::error_code error;
    running->acceptor.assign(tcp::v4(), listener, error);
    if (error) {
        ::close(listener);
        return could_not(error.message());
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;  // any free port
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, SOMAXCONN) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return could_not(os_error_text(errno));
    }

    token_ = std::move(*token);
    port_ = ntohs(address.sin_port);
    running->rules = Rules{&scope_, origin_, token_, "127.0.0.1:" + std::to_string(port_)};
    running->timeouts = timeouts_;
    running->accept_next();
    running->thread = std::thread([io = &running->io] {
        ::pthread_setname_np(::pthread_self(), "kavri-files");
        io->run();
    });
    running_ = std::move(running);
    return Done{};
}

void LocalFileServer::stop() {
    if (!running_) return;
    running_->io.stop();
    running_->thread.join();
    // Destroying the io_context destroys the pending handlers, which own the
    // sessions, which close their sockets and files.
    running_.reset();
}

std::string LocalFileServer::base_url() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/" + token_;
}

std::string LocalFileServer::url_for(const std::filesystem::path& absolute_path) const {
    // A browser drops "." and ".." segments from a URL before sending it.
    return base_url() + percent_encode_path(absolute_path.lexically_normal().native());
}

}  // namespace kavri::shell
