#pragma once

// The web page as it is built into the executable: every file of the page's
// build folder, Brotli-compressed at build time, answered to the window's
// requests by path.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kavri::shell {

struct EmbeddedAsset {
    std::string_view key;  // "/" + path in the build folder, e.g. "/assets/index-1a2b.js"
    std::span<const std::uint8_t> compressed;  // one whole Brotli stream
};

// Every file of the page, sorted by key in byte order.
std::span<const EmbeddedAsset> embedded_assets();

// The file stored under exactly `key`, decompressed into a new buffer on every
// call (nothing is cached; safe from any thread). Nothing for a key that is
// absent or whose stream does not decode. `table` must be sorted by key.
std::optional<std::vector<std::uint8_t>> asset_bytes(std::string_view key);
std::optional<std::vector<std::uint8_t>> asset_bytes(std::span<const EmbeddedAsset> table, std::string_view key);

// The key a request path asks for: without one trailing "/", percent-decoded
// (ill-formed UTF-8 becomes U+FFFD), "/" and "\" both separating parts, empty
// parts dropped; no parts at all ask for "/index.html".
std::string request_key(std::string_view request_path);

struct ServedAsset {
    std::vector<std::uint8_t> bytes;
    std::string content_type;  // with "; charset=utf-8" for text
    std::string key;           // the key that answered
};

// The answer to a request: the first of the key, the key + ".html", the key +
// "/index.html" and "/index.html" that the table has, so a path the page routes
// itself gets the page. The content type follows the requested path's
// extension, else the answering key's, else a glance at the bytes.
Result<ServedAsset> serve_request(std::string_view request_path);
Result<ServedAsset> serve_request(std::span<const EmbeddedAsset> table, std::string_view request_path);

}  // namespace kavri::shell
