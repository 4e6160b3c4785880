#pragma once

// The backend's one HTTP client (libcurl): what the online services need of
// it and nothing more. Every request is a fresh transfer with default
// behaviour: no time limit, no retry, redirects followed, certificates
// checked. A request stops early only when the program is closing.
//
// Failures are the client's own descriptions ("Couldn't connect to server",
// "error decoding response body"); callers put their prefix in front.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace kavri {

inline constexpr std::string_view kBodyNotJson = "error decoding response body";

struct HttpHeader {
    std::string name;
    std::string value;
};

// One part of a multipart/form-data body: a file (with a file name and a
// content type) or a plain text field (neither).
struct MultipartPart {
    std::string name;
    std::string data;
    std::optional<std::string> file_name;
    std::optional<std::string> content_type;
};

struct HttpResponse {
    long status = 0;
    std::string content_type;  // as the server sent it, "" when none
    std::string body;          // raw bytes

    bool success() const { return status >= 200 && status <= 299; }
    // The body as text, decoded by the charset of the content type (see decode_body_text).
    std::string text() const;
    // The body parsed as JSON; kBodyNotJson when it is not.
    Result<nlohmann::json> json() const;
};

// What a streamed GET learns before its body: the status and the announced
// body length, when there is one.
struct HttpHead {
    long status = 0;
    std::optional<std::uint64_t> content_length;
};

// POST with a multipart/form-data body of `parts` in their order (the
// boundary and content type are the client's).
Result<HttpResponse> http_post_multipart(const std::string& url, const std::vector<HttpHeader>& headers,
                                         const std::vector<MultipartPart>& parts);

// POST with `body` as application/json.
Result<HttpResponse> http_post_json(const std::string& url, const std::vector<HttpHeader>& headers,
                                    const std::string& body);

// GET whose body is handed to `on_body` piece by piece as it arrives, after
// `on_head` has seen the status. Either callback may answer false to stop
// the transfer, which then fails with the cause it gives through `stop_reason`.
// Answers the head.
Result<HttpHead> http_get_stream(const std::string& url, const std::vector<HttpHeader>& headers,
                                 const std::function<bool(const HttpHead&)>& on_head,
                                 const std::function<bool(std::string_view piece)>& on_body);

// GET with the whole body in the answer. `ca_file`, when given, is the only
// certificate authority trusted (tests trust their own test CA this way;
// verification is never switched off).
Result<HttpResponse> http_get(const std::string& url, const std::vector<HttpHeader>& headers,
                              const std::optional<std::string>& ca_file = std::nullopt);

// "Not Found" for 404: the standard reason phrase of a status code, "" for
// one without.
std::string_view reason_phrase(long status);

// Bytes as text the way a browser decodes a response: a byte-order mark
// decides first (and is dropped), else the `charset` of `content_type`
// (UTF-8, UTF-16LE/BE, or ISO-8859-1 and its aliases read as windows-1252),
// else UTF-8; bytes that do not decode become U+FFFD.
std::string decode_body_text(std::string_view body, std::string_view content_type);

}  // namespace kavri
