/*
 * Wraps libcurl easy transfers for the program's HTTP calls. Each public function builds a
 * Transfer, sets the caller's headers plus its own, configures the body or the streaming
 * callbacks, runs it, and returns the buffered response, the head, or the failure text. A Transfer
 * gathers the body in memory unless streaming callbacks are given. In that case the head callback
 * fires once, before the first body piece or at the end when no body arrives, and either callback
 * can stop the transfer. A progress callback aborts any transfer once the program is closing.
 * Response text is decoded to UTF-8 by byte-order mark first, else by the content type's charset.
 */
#include "core/http_client.hpp"

#include <curl/curl.h>

#include <array>
#include <memory>
#include <mutex>

#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/shutdown.hpp"

namespace kavri {

namespace {

// call_once runs the global setup exactly once even when the first transfers start on several
// threads together.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct MimeDeleter {
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, ListDeleter>;

// libcurl sends a header as written: a line break in a value would start a
// header (or a request) of the caller's making.
bool fits_a_header(std::string_view text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Tab is allowed; every other control byte and DEL is refused, so a value such as "a\r\nX:
        // y" fails at the carriage return.
        if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
    }
    return true;
}

// One transfer: its handle, the headers it owns, and what it has received.
class Transfer {
public:
    // If curl_easy_init fails, easy_ stays null and no option is set; every caller checks handle()
    // before going on.
    explicit Transfer(const std::string& url) {
        global_init();
        easy_.reset(curl_easy_init());
        if (!easy_) return;
        curl_easy_setopt(easy_.get(), CURLOPT_URL, url.c_str());
        // The error buffer is a member, so it lives exactly as long as the handle writing into it.
        curl_easy_setopt(easy_.get(), CURLOPT_ERRORBUFFER, error_);
        // Keeps libcurl from using signals, which matters because transfers run on task threads.
        curl_easy_setopt(easy_.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_.get(), CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy_.get(), CURLOPT_MAXREDIRS, 10L);
        // An empty string lets libcurl offer every content encoding it supports and decode the
        // body itself.
        curl_easy_setopt(easy_.get(), CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(easy_.get(), CURLOPT_WRITEFUNCTION, &Transfer::on_write);
        // libcurl keeps this pointer, so the Transfer must stay in place until perform returns.
        curl_easy_setopt(easy_.get(), CURLOPT_WRITEDATA, this);
        // Looked at about once a second: a closing program does not wait for an upload.
        curl_easy_setopt(easy_.get(), CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(easy_.get(), CURLOPT_XFERINFOFUNCTION, &Transfer::on_progress);
    }

    CURL* handle() const { return easy_.get(); }

    // Sets the caller's headers, refusing one that cannot be sent as written.
    Result<Done> set_headers(const std::vector<HttpHeader>& headers, std::initializer_list<const char*> own) {
        curl_slist* list = nullptr;
        // On a failed append the list built so far is kept rather than replaced by null.
        const auto add = [&](const std::string& line) {
            curl_slist* grown = curl_slist_append(list, line.c_str());
            if (grown) list = grown;
            return grown != nullptr;
        };
        for (const auto& header : headers) {
            // A colon in the name would move the split between name and value, so it is refused
            // along with empty names and control bytes.
            if (header.name.empty() || !fits_a_header(header.name) || header.name.find(':') != std::string::npos ||
                !fits_a_header(header.value)) {
                curl_slist_free_all(list);
                // The value is never repeated: it may be a key.
                return fail("builder error: invalid value for the header " + valid_utf8(header.name));
            }
            if (!add(header.name + ": " + header.value)) break;
        }
        // The program's own lines go after the caller's, so an "Expect:" line clears any Expect
        // the caller set.
        for (const char* line : own) add(line);
        // headers_ owns the list for as long as libcurl holds a pointer to it through
        // CURLOPT_HTTPHEADER.
        headers_.reset(list);
        curl_easy_setopt(easy_.get(), CURLOPT_HTTPHEADER, list);
        return Done{};
    }

    // Only the addresses are kept, so both functions must outlive perform.
    void stream_to(const std::function<bool(const HttpHead&)>* on_head,
                   const std::function<bool(std::string_view)>* on_body) {
        on_head_ = on_head;
        on_body_ = on_body;
    }

    // Runs the transfer to its end; the failure is the client's description.
    Result<Done> perform() {
        const CURLcode code = curl_easy_perform(easy_.get());
        if (code == CURLE_OK) {
            // A response with no body never reaches on_write, so the head is delivered here; a
            // refusal turns the finished transfer into a failure.
            if (on_head_ && !head_sent_ && !send_head()) return fail(stop_reason_);
            return Done{};
        }
        // A progress abort while closing reports the fixed closing message instead of libcurl's
        // abort text.
        if (code == CURLE_ABORTED_BY_CALLBACK && program_closing()) return fail(std::string(kProgramClosing));
        // A write callback returning 0 shows up as a write error; the stop reason set there
        // explains it better.
        if (code == CURLE_WRITE_ERROR && !stop_reason_.empty()) return fail(stop_reason_);
        // The error buffer holds the more specific detail when libcurl filled it; otherwise the
        // code's generic text is used.
        return fail(error_[0] ? std::string(error_) : std::string(curl_easy_strerror(code)));
    }

    HttpHead head() const {
        HttpHead head;
        curl_easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &head.status);
        curl_off_t length = -1;
        // An unknown length is -1, and content_length is then left as it was.
        if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length >= 0) {
            head.content_length = static_cast<std::uint64_t>(length);
        }
        return head;
    }

    // Moves the body out, so a second call returns an empty body.
    HttpResponse response() {
        HttpResponse response;
        response.status = head().status;
        char* type = nullptr;
        if (curl_easy_getinfo(easy_.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) response.content_type = type;
        response.body = std::move(body_);
        return response;
    }

private:
    bool send_head() {
        head_sent_ = true;
        if ((*on_head_)(head())) return true;
        // Keeps an earlier reason if one was already set.
        if (stop_reason_.empty()) stop_reason_ = "the transfer was stopped";
        return false;
    }

    static std::size_t on_write(char* data, std::size_t size, std::size_t count, void* self_pointer) {
        auto& self = *static_cast<Transfer*>(self_pointer);
        const std::size_t bytes = size * count;
        if (!self.on_body_) {
            self.body_.append(data, bytes);
            return bytes;
        }
        // The head goes out just before the first body piece. Returning 0, fewer bytes than given,
        // makes libcurl end the transfer with a write error.
        if (!self.head_sent_ && !self.send_head()) return 0;
        if (!(*self.on_body_)(std::string_view(data, bytes))) {
            if (self.stop_reason_.empty()) self.stop_reason_ = "the transfer was stopped";
            return 0;
        }
        return bytes;
    }

    // Any nonzero return aborts the transfer with CURLE_ABORTED_BY_CALLBACK.
    static int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return program_closing() ? 1 : 0; }

    Easy easy_;
    HeaderList headers_;
    // Zero-filled, so an empty first byte means libcurl wrote no detail.
    char error_[CURL_ERROR_SIZE] = {};
    std::string body_;
    const std::function<bool(const HttpHead&)>* on_head_ = nullptr;
    const std::function<bool(std::string_view)>* on_body_ = nullptr;
    bool head_sent_ = false;
    std::string stop_reason_;
};

constexpr const char* kNoHandle = "failed to start an HTTP transfer";
// libcurl would wait up to a second for "100 Continue" before a large body.
constexpr const char* kNoExpect = "Expect:";

// The charset label of a content type, lower-cased, without quotes.
std::string charset_of(std::string_view content_type) {
    std::string lower;
    for (const char c : content_type) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    std::size_t at = 0;
    while ((at = lower.find("charset", at)) != std::string::npos) {
        std::size_t i = at + 7;
        while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
        if (i < lower.size() && lower[i] == '=') {
            ++i;
            while (i < lower.size() && (lower[i] == ' ' || lower[i] == '\t')) ++i;
            std::string label;
            const bool quoted = i < lower.size() && lower[i] == '"';
            if (quoted) ++i;
            while (i < lower.size() && lower[i] != ';' && lower[i] != (quoted ? '"' : ' ')) label.push_back(lower[i++]);
            while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.pop_back();
            return label;
        }
        // A "charset" not followed by "=" (as in "charsetx=1") is skipped and the search resumes
        // after it.
        at = i;
    }
    return "";
}

enum class Encoding { kUtf8, kUtf16Le, kUtf16Be, kWindows1252 };

// An empty or unknown label falls back to UTF-8; a bare "utf-16" with no byte-order mark is read
// as little-endian.
Encoding encoding_of_label(const std::string& label) {
    static constexpr std::array<std::string_view, 3> kUtf8 = {"utf-8", "utf8", "unicode-1-1-utf-8"};
    static constexpr std::array<std::string_view, 2> kUtf16Le = {"utf-16le", "utf-16"};
    static constexpr std::array<std::string_view, 15> kLatin = {
        "iso-8859-1", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "latin1", "l1", "us-ascii",
        "ascii", "windows-1252", "cp1252", "x-cp1252", "cp819", "ibm819", "iso-ir-100"};
    for (const auto name : kUtf8) {
        if (label == name) return Encoding::kUtf8;
    }
    for (const auto name : kUtf16Le) {
        if (label == name) return Encoding::kUtf16Le;
    }
    if (label == "utf-16be") return Encoding::kUtf16Be;
    for (const auto name : kLatin) {
        if (label == name) return Encoding::kWindows1252;
    }
    return Encoding::kUtf8;
}

void append_code_point(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

constexpr char32_t kReplacement = 0xFFFD;

std::string from_utf16(std::string_view bytes, bool little_endian) {
    std::string out;
    out.reserve(bytes.size());
    // Reads the two bytes at i and i+1 as one unit, in the order chosen by little_endian.
    const auto unit = [&](std::size_t i) -> char32_t {
        const auto a = static_cast<unsigned char>(bytes[i]);
        const auto b = static_cast<unsigned char>(bytes[i + 1]);
        return little_endian ? static_cast<char32_t>(a | (b << 8)) : static_cast<char32_t>((a << 8) | b);
    };
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const char32_t first = unit(i);
        // Pairs only when a whole second unit exists; otherwise the lone surrogate is replaced
        // below.
        if (first >= 0xD800 && first <= 0xDBFF && i + 3 < bytes.size()) {
            const char32_t second = unit(i + 2);
            if (second >= 0xDC00 && second <= 0xDFFF) {
                append_code_point(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
                i += 2;
                continue;
            }
        }
        // Unlike the font-name decoder, bad units are replaced with U+FFFD rather than failing the
        // whole text.
        append_code_point(out, first >= 0xD800 && first <= 0xDFFF ? kReplacement : first);
    }
    // An odd trailing byte, half a unit, becomes one replacement character.
    if (i < bytes.size()) append_code_point(out, kReplacement);  // half a code unit at the end
    return out;
}

std::string from_windows_1252(std::string_view bytes) {
    // 0x80 to 0x9F; 0 where the encoding keeps the C1 control character.
    static constexpr std::array<char16_t, 32> kHigh = {
        0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        // Bytes outside 0x80 to 0x9F, and table entries of 0, map to the code point equal to the
        // byte; for example 0xE9 becomes U+00E9, two UTF-8 bytes.
        const char16_t mapped = byte >= 0x80 && byte <= 0x9F ? kHigh[byte - 0x80] : 0;
        append_code_point(out, mapped ? mapped : byte);
    }
    return out;
}

}  // namespace

std::string decode_body_text(std::string_view body, std::string_view content_type) {
    // A byte-order mark wins over the declared charset and is itself dropped from the text.
    if (body.starts_with("\xEF\xBB\xBF")) return valid_utf8(body.substr(3));
    if (body.starts_with("\xFE\xFF")) return from_utf16(body.substr(2), false);
    if (body.starts_with("\xFF\xFE")) return from_utf16(body.substr(2), true);
    switch (encoding_of_label(charset_of(content_type))) {
        case Encoding::kUtf16Le: return from_utf16(body, true);
        case Encoding::kUtf16Be: return from_utf16(body, false);
        case Encoding::kWindows1252: return from_windows_1252(body);
        case Encoding::kUtf8: break;
    }
    return valid_utf8(body);
}

std::string HttpResponse::text() const { return decode_body_text(body, content_type); }

// A parse failure gives the fixed kBodyNotJson message, not the parser's detail.
Result<nlohmann::json> HttpResponse::json() const {
    auto parsed = parse_json(body);
    if (!parsed) return fail(std::string(kBodyNotJson));
    return parsed;
}

Result<HttpResponse> http_post_multipart(const std::string& url, const std::vector<HttpHeader>& headers,
                                         const std::vector<MultipartPart>& parts) {
    Transfer transfer(url);
    if (!transfer.handle()) return fail(kNoHandle);
    if (auto set = transfer.set_headers(headers, {kNoExpect}); !set) return fail(set.error());
    // The form is tied to this handle and must stay alive until perform returns; the unique_ptr
    // frees it when the function ends.
    std::unique_ptr<curl_mime, MimeDeleter> mime(curl_mime_init(transfer.handle()));
    for (const auto& part : parts) {
        curl_mimepart* added = curl_mime_addpart(mime.get());
        curl_mime_name(added, part.name.c_str());
        curl_mime_data(added, part.data.data(), part.data.size());
        if (part.file_name) curl_mime_filename(added, part.file_name->c_str());
        if (part.content_type) curl_mime_type(added, part.content_type->c_str());
    }
    curl_easy_setopt(transfer.handle(), CURLOPT_MIMEPOST, mime.get());
    if (auto done = transfer.perform(); !done) return fail(done.error());
    return transfer.response();
}

Result<HttpResponse> http_post_json(const std::string& url, const std::vector<HttpHeader>& headers,
                                    const std::string& body) {
    Transfer transfer(url);
    if (!transfer.handle()) return fail(kNoHandle);
    if (auto set = transfer.set_headers(headers, {kNoExpect, "Content-Type: application/json"}); !set) {
        return fail(set.error());
    }
    // libcurl does not copy POSTFIELDS, so body must outlive perform; the explicit size lets the
    // body contain zero bytes.
    curl_easy_setopt(transfer.handle(), CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(transfer.handle(), CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    if (auto done = transfer.perform(); !done) return fail(done.error());
    return transfer.response();
}

Result<HttpHead> http_get_stream(const std::string& url, const std::vector<HttpHeader>& headers,
                                 const std::function<bool(const HttpHead&)>& on_head,
                                 const std::function<bool(std::string_view piece)>& on_body) {
    Transfer transfer(url);
    if (!transfer.handle()) return fail(kNoHandle);
    if (auto set = transfer.set_headers(headers, {}); !set) return fail(set.error());
    // The addresses of the parameters are passed, and these live until this function returns.
    transfer.stream_to(&on_head, &on_body);
    if (auto done = transfer.perform(); !done) return fail(done.error());
    // The head is read again after the whole body has streamed.
    return transfer.head();
}

Result<HttpResponse> http_get(const std::string& url, const std::vector<HttpHeader>& headers,
                              const std::optional<std::string>& ca_file) {
    Transfer transfer(url);
    if (!transfer.handle()) return fail(kNoHandle);
    if (auto set = transfer.set_headers(headers, {}); !set) return fail(set.error());
    // Replaces the default certificate bundle for this transfer only.
    if (ca_file) curl_easy_setopt(transfer.handle(), CURLOPT_CAINFO, ca_file->c_str());
    if (auto done = transfer.perform(); !done) return fail(done.error());
    return transfer.response();
}

// Standard reason phrases by linear search; a status not in the list, such as 299, gives "".
std::string_view reason_phrase(long status) {
    struct Phrase {
        long status;
        std::string_view text;
    };
    static constexpr Phrase kPhrases[] = {
        {100, "Continue"}, {101, "Switching Protocols"}, {200, "OK"}, {201, "Created"}, {202, "Accepted"},
        {203, "Non-Authoritative Information"}, {204, "No Content"}, {205, "Reset Content"},
        {206, "Partial Content"}, {300, "Multiple Choices"}, {301, "Moved Permanently"}, {302, "Found"},
        {303, "See Other"}, {304, "Not Modified"}, {307, "Temporary Redirect"}, {308, "Permanent Redirect"},
        {400, "Bad Request"}, {401, "Unauthorized"}, {402, "Payment Required"}, {403, "Forbidden"},
        {404, "Not Found"}, {405, "Method Not Allowed"}, {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"}, {408, "Request Timeout"}, {409, "Conflict"}, {410, "Gone"},
        {411, "Length Required"}, {412, "Precondition Failed"}, {413, "Payload Too Large"}, {414, "URI Too Long"},
        {415, "Unsupported Media Type"}, {416, "Range Not Satisfiable"}, {417, "Expectation Failed"},
        {418, "I'm a teapot"}, {421, "Misdirected Request"}, {422, "Unprocessable Entity"}, {423, "Locked"},
        {424, "Failed Dependency"}, {425, "Too Early"}, {426, "Upgrade Required"}, {428, "Precondition Required"},
        {429, "Too Many Requests"}, {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"}, {500, "Internal Server Error"}, {501, "Not Implemented"},
        {502, "Bad Gateway"}, {503, "Service Unavailable"}, {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"}, {506, "Variant Also Negotiates"}, {507, "Insufficient Storage"},
        {508, "Loop Detected"}, {510, "Not Extended"}, {511, "Network Authentication Required"}};
    for (const auto& phrase : kPhrases) {
        if (phrase.status == status) return phrase.text;
    }
    return "";
}

}  // namespace kavri
