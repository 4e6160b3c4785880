#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "file_scope.hpp"

namespace kavri::shell {

// One range of a Range header, both ends inclusive, or the verdict that no
// byte of the file can be sent (416).
struct ByteRange {
    bool satisfiable = true;
    std::uint64_t first = 0;
    std::uint64_t last = 0;

    std::uint64_t length() const { return last - first + 1; }
};

// The Range header `header` for a file of `size` bytes. Nothing when the
// whole file is to be sent: a header that is malformed, of another unit or
// asks for more than one range. A last position past the end is cut to the
// end; a first position at or past the end, a suffix of 0 bytes and any
// range of an empty file are unsatisfiable. Numbers too large for 64 bits
// count as past the end.
std::optional<ByteRange> parse_byte_range(std::string_view header, std::uint64_t size);

// "%XX" escapes decoded (either letter case); nothing for a "%" without two
// hex digits after it. "+" stays "+": these are paths, not form data.
std::optional<std::string> percent_decode(std::string_view text);
// Every byte outside the unreserved characters (A-Z a-z 0-9 - . _ ~) as
// "%XX", except "/", which stays between components.
std::string percent_encode_path(std::string_view path);

// The media type for a file name, by its extension in any letter case;
// application/octet-stream when unknown.
std::string_view content_type_for_file(std::string_view path);

// Whether a equals b, taking the same time whatever bytes differ.
bool token_matches(std::string_view a, std::string_view b);

// How long a connection of the file server may take at each stage before it
// is closed. The defaults are the ones the program runs with.
struct FileServerTimeouts {
    // From connecting to the end of the first request head: a caller that
    // means to ask sends it at once.
    std::chrono::milliseconds first_request{5'000};
    // From the end of one answer to the end of the next request head.
    std::chrono::milliseconds keep_alive{10'000};
    // Sending an answer while the reader takes none of it. Generous: a paused
    // <video> in WebKitGTK stops reading its download, and dropping it would
    // lose its place when playback resumes.
    std::chrono::milliseconds stalled_write{120'000};
};

// Serves the files of a read scope to the page over HTTP on 127.0.0.1: a
// <video> element in WebKitGTK does not play from a custom scheme.
//
// Every URL carries a random token made at start(), so other local programs
// and web pages cannot guess one; only the Host "127.0.0.1:PORT" is served,
// against DNS rebinding; and only what the scope allows is opened. CORS
// headers are given to the page's own origin only, which FontFace needs.
//
// Any local program may connect, so connections are few and short-lived: at
// most kMaxConnections at once; when a newcomer finds them all taken, the
// one that has waited longest for a request is closed to make room, and
// while every one of them is sending an answer, newcomers wait in the
// kernel's queue. That way idle connections cannot starve the page, nor use
// up the descriptors this process needs for its own files and ffmpeg.
//
// Runs on one thread of its own. start() and stop() belong to one thread;
// the URL functions may be called from any thread once start() returned.
class LocalFileServer {
public:
    // Far more than the page uses (WebKit opens a few per host), far fewer
    // than the 1,024 descriptors a process commonly has.
    static constexpr std::size_t kMaxConnections = 48;

    // `allowed_origin` is the page's origin as its requests carry it, e.g.
    // "kavri://app"; empty for none. The scope must outlive the server.
    LocalFileServer(const FileScope& read_scope, std::string allowed_origin, FileServerTimeouts timeouts = {});
    ~LocalFileServer();  // stops
    LocalFileServer(const LocalFileServer&) = delete;
    LocalFileServer& operator=(const LocalFileServer&) = delete;

    // Makes a new token, binds a free port and starts serving. Nothing
    // happens when already started.
    Result<Done> start();
    // Ends every connection, even mid-download, and joins the thread.
    void stop();

    // 0 before start().
    std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:PORT/TOKEN"
    std::string base_url() const;
    // The URL of an absolute path: base_url() and the path, with "." and
    // ".." taken out lexically, percent-encoded.
    std::string url_for(const std::filesystem::path& absolute_path) const;

private:
    struct Running;

    const FileScope& scope_;
    std::string origin_;
    FileServerTimeouts timeouts_;
    std::string token_;
    std::uint16_t port_ = 0;
    std::unique_ptr<Running> running_;
};

}  // namespace kavri::shell
