/*
 * Answers the window's requests from the embedded table of Brotli streams. A request path becomes
 * a key through percent-decoding, valid_utf8 and separator normalisation. serve_request then tries
 * a fixed list of candidate keys; each is found by binary search in the sorted table and
 * decompressed into a new buffer. The answer is labelled with a media type. No state is kept
 * between calls.
 */
#include "assets.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <memory>

#include "core/json_writer.hpp"

namespace kavri::shell {
namespace {

using Bytes = std::vector<std::uint8_t>;

std::optional<Bytes> decompress(std::span<const std::uint8_t> stream) {
    const std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!decoder) return std::nullopt;

    // Text shrinks about fourfold; fonts and images hardly at all. Either way a
    // few doublings at most.
    Bytes out(std::max<std::size_t>(stream.size() * 4, 1024));
    std::size_t produced = 0;
    std::size_t available_in = stream.size();
    const std::uint8_t* next_in = stream.data();
    for (;;) {
        // The write position is recomputed from out.data() on every pass because resize may move
        // the buffer; produced carries the offset across that move.
        std::size_t available_out = out.size() - produced;
        std::uint8_t* next_out = out.data() + produced;
        const auto result =
            BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
        produced = static_cast<std::size_t>(next_out - out.data());
        switch (result) {
        // All input is supplied at once, so NEEDS_MORE_INPUT can only mean a truncated stream and
        // falls to the default; an empty stream ends that way too.
        case BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT:
            out.resize(out.size() * 2);
            break;
        case BROTLI_DECODER_RESULT_SUCCESS:
            // Bytes after the end of the stream mean it is not the stream we stored.
            if (available_in != 0) return std::nullopt;
            out.resize(produced);
            return out;
        default:  // an error, or a stream cut short
            return std::nullopt;
        }
    }
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A "%" without two hex digits after it is kept as it is.
std::string percent_decode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Needs two hex digits after "%": "a%20b" gives "a b", while "%zz" and a trailing "%4"
        // stay as written. A decoded "%2F" becomes a real "/", which request_key then splits on.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

struct MediaType {
    std::string_view extension;
    std::string_view type;
};

// Module scripts only run when served as JavaScript, hence .mjs too.
constexpr std::array kMediaTypes{
    MediaType{"html", "text/html; charset=utf-8"},
    MediaType{"js", "text/javascript; charset=utf-8"},
    MediaType{"mjs", "text/javascript; charset=utf-8"},
    MediaType{"css", "text/css; charset=utf-8"},
    MediaType{"svg", "image/svg+xml; charset=utf-8"},
    MediaType{"png", "image/png"},
    MediaType{"jpg", "image/jpeg"},
    MediaType{"jpeg", "image/jpeg"},
    MediaType{"webp", "image/webp"},
    MediaType{"gif", "image/gif"},
    MediaType{"ico", "image/x-icon"},
    MediaType{"woff", "font/woff"},
    MediaType{"woff2", "font/woff2"},
    MediaType{"ttf", "font/ttf"},
    MediaType{"otf", "font/otf"},
    MediaType{"json", "application/json; charset=utf-8"},
    MediaType{"map", "application/json; charset=utf-8"},
    MediaType{"wasm", "application/wasm"},
    MediaType{"txt", "text/plain; charset=utf-8"},
};

// The media type of a key's extension (after the last "." of its last part),
// or nothing for none or one not in the table.
std::optional<std::string_view> media_type(std::string_view key) {
    // With no "/", npos + 1 wraps to 0 and the whole key is the name. A dot in a folder name is
    // never taken as the extension, and "/app.JS" still maps to JavaScript after lowercasing.
    const auto name = key.substr(key.find_last_of('/') + 1);
    const auto dot = name.find_last_of('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string extension(name.substr(dot + 1));
    for (auto& c : extension) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    for (const auto& m : kMediaTypes) {
        if (m.extension == extension) return m.type;
    }
    return std::nullopt;
}

std::string content_type(std::string_view requested_key, std::string_view answering_key, const Bytes& bytes) {
    // For "/about" answered by "/about.html", the second key gives HTML; a requested "/x.png"
    // keeps image/png even if "/index.html" answers. Otherwise whitespace is skipped, a first "<"
    // means HTML, and empty bytes are octet-stream.
    if (const auto type = media_type(requested_key)) return std::string(*type);
    if (const auto type = media_type(answering_key)) return std::string(*type);
    const auto first = std::find_if(bytes.begin(), bytes.end(),
                                    [](std::uint8_t b) { return b != ' ' && b != '\t' && b != '\r' && b != '\n'; });
    return first != bytes.end() && *first == '<' ? "text/html; charset=utf-8" : "application/octet-stream";
}

}  // namespace

std::optional<Bytes> asset_bytes(std::span<const EmbeddedAsset> table, std::string_view key) {
    // Needs the table sorted in byte order; only an exact match is decoded, and a stream that
    // fails to decode looks the same as a missing key.
    const auto it = std::lower_bound(table.begin(), table.end(), key,
                                     [](const EmbeddedAsset& a, std::string_view k) { return a.key < k; });
    if (it == table.end() || it->key != key) return std::nullopt;
    return decompress(it->compressed);
}

std::optional<Bytes> asset_bytes(std::string_view key) { return asset_bytes(embedded_assets(), key); }

// Dropping empty parts also drops a trailing and a leading "/", and a path of
// nothing but separators asks for the page.
std::string request_key(std::string_view request_path) {
    const std::string path = valid_utf8(percent_decode(request_path));
    std::string key;
    key.reserve(path.size() + 1);
    std::size_t start = 0;
    // The <= lets the part after the last separator be read, with npos clamped to the size:
    // "/assets//x.js/" gives "/assets/x.js".
    while (start <= path.size()) {
        const auto end = std::min(path.find_first_of("/\\", start), path.size());
        if (end > start) {
            key += '/';
            key.append(path, start, end - start);
        }
        start = end + 1;
    }
    return key.empty() ? "/index.html" : key;
}

Result<ServedAsset> serve_request(std::span<const EmbeddedAsset> table, std::string_view request_path) {
    const auto key = request_key(request_path);
    // For "/about" the order is "/about", "/about.html", "/about/index.html", "/index.html"; the
    // request fails, quoting the raw path, only when none of them decodes.
    for (auto candidate : {key, key + ".html", key + "/index.html", std::string("/index.html")}) {
        if (auto bytes = asset_bytes(table, candidate)) {
            auto type = content_type(key, candidate, *bytes);
            return ServedAsset{std::move(*bytes), std::move(type), std::move(candidate)};
        }
    }
    return fail("asset not found: " + std::string(request_path));
}

Result<ServedAsset> serve_request(std::string_view request_path) {
    return serve_request(embedded_assets(), request_path);
}

}  // namespace kavri::shell
