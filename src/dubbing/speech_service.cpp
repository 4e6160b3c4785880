#include "dubbing/speech_service.hpp"

#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <future>
#include <memory>
#include <mutex>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "core/endpoints.hpp"
#include "core/http_client.hpp"
#include "core/json_reader.hpp"
#include "core/json_writer.hpp"
#include "core/random.hpp"

namespace kavri {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;

constexpr std::string_view kDefaultToken = "6A5AA1D4EAFF4E9FB37E23D68491D6F4";
constexpr std::string_view kDefaultBrowserVersion = "130.0.2849.68";
// The service answers only the read-aloud extension of the browser.
constexpr std::string_view kOrigin = "chrome-extension://jdiccldimpdaibmpdkjnbmckianbfold";

std::string user_agent(const SpeechServiceSettings& settings) {
    const auto major = settings.browser_version.substr(0, settings.browser_version.find('.'));
    return "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/" + major +
           ".0.0.0 Safari/537.36 Edg/" + major + ".0.0.0";
}

std::string access_query(const SpeechServiceSettings& settings) {
    return "Sec-MS-GEC=" + sec_ms_gec(std::chrono::system_clock::now(), settings.client_token) +
           "&Sec-MS-GEC-Version=1-" + settings.browser_version;
}

Error failure(std::string_view kind, const std::string& cause) { return fail(std::string(kind) + "(" + cause + ")"); }

std::optional<std::string> optional_text(const nlohmann::json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

// "Mon Dec 14 2026 01:02:03 GMT+0000 (Coordinated Universal Time)", as the browser writes it.
std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char text[64];
    std::strftime(text, sizeof text, "%a %b %d %Y %H:%M:%S GMT+0000 (Coordinated Universal Time)", &utc);
    return text;
}

std::string hex_id() {
    auto id = random_hex(16);
    return id ? *id : std::string(32, '0');
}

// Where a WebSocket goes: host, port and target of an https base address.
struct Endpoint {
    std::string host, port, target;
};

std::optional<Endpoint> endpoint_of(const std::string& base) {
    constexpr std::string_view kScheme = "https://";
    if (!base.starts_with(kScheme)) return std::nullopt;
    const auto rest = std::string_view(base).substr(kScheme.size());
    const auto slash = rest.find('/');
    const auto authority = rest.substr(0, slash);
    Endpoint endpoint;
    endpoint.target = slash == std::string_view::npos ? "" : std::string(rest.substr(slash));
    const auto colon = authority.rfind(':');
    if (colon != std::string_view::npos && authority.find(']') == std::string_view::npos) {
        endpoint.host = authority.substr(0, colon);
        endpoint.port = authority.substr(colon + 1);
    } else {
        endpoint.host = authority;
        endpoint.port = "443";
    }
    if (endpoint.host.empty()) return std::nullopt;
    return endpoint;
}

using SecureSocket = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

// One connection to the service, verified against its certificate and name.
class Connection {
public:
    explicit Connection(const SpeechServiceSettings& settings) : settings_(settings), tls_(ssl::context::tls_client) {}

    Result<Done> open() {
        const auto endpoint = endpoint_of(settings_.base_url);
        if (!endpoint) return failure("WebSocket", "the service address must be https");
        try {
            if (settings_.ca_file) {
                tls_.load_verify_file(*settings_.ca_file);
            } else {
                tls_.set_default_verify_paths();
            }
            tls_.set_verify_mode(ssl::verify_peer);
            socket_ = std::make_unique<SecureSocket>(io_, tls_);
            auto& tls_stream = socket_->next_layer();
            if (!SSL_set_tlsext_host_name(tls_stream.native_handle(), endpoint->host.c_str())) {
                return failure("WebSocket", "cannot name the host for TLS");
            }
            tls_stream.set_verify_callback(ssl::host_name_verification(endpoint->host));
            tcp::resolver resolver(io_);
            beast::get_lowest_layer(*socket_).connect(resolver.resolve(endpoint->host, endpoint->port));
            tls_stream.handshake(ssl::stream_base::client);
            const std::string agent = user_agent(settings_);
            socket_->set_option(websocket::stream_base::decorator([agent](websocket::request_type& request) {
                request.set(beast::http::field::user_agent, agent);
                request.set(beast::http::field::origin, std::string(kOrigin));
                request.set(beast::http::field::pragma, "no-cache");
                request.set(beast::http::field::cache_control, "no-cache");
            }));
            const std::string target = endpoint->target + "/edge/v1?TrustedClientToken=" + settings_.client_token + "&" +
                                       access_query(settings_) + "&ConnectionId=" + hex_id();
            socket_->handshake(endpoint->host, target);
            return Done{};
        } catch (const std::exception& e) {
            return failure("WebSocket", e.what());
        }
    }

    // Sends the settings and the SSML and gathers the audio up to turn.end.
    Result<std::string> speak(const std::string& ssml, const std::string& output_format) {
        try {
            socket_->text(true);
            socket_->write(asio::buffer("X-Timestamp:" + timestamp() +
                                        "\r\nContent-Type:application/json; charset=utf-8\r\nPath:speech.config\r\n\r\n"
                                        "{\"context\":{\"synthesis\":{\"audio\":{\"metadataoptions\":{"
                                        "\"sentenceBoundaryEnabled\":\"false\",\"wordBoundaryEnabled\":\"false\"},"
                                        "\"outputFormat\":\"" + output_format + "\"}}}}\r\n"));
            socket_->write(asio::buffer("X-RequestId:" + hex_id() + "\r\nContent-Type:application/ssml+xml\r\nX-Timestamp:" +
                                        timestamp() + "Z\r\nPath:ssml\r\n\r\n" + ssml));
            std::string audio;
            for (;;) {
                beast::flat_buffer buffer;
                beast::error_code error;
                socket_->read(buffer, error);
                if (error) {
                    return failure("WebSocket", "the service ended the connection before the end of the audio: " +
                                                    error.message());
                }
                const auto data = beast::buffers_to_string(buffer.data());
                if (socket_->got_text()) {
                    const auto head_end = data.find("\r\n\r\n");
                    const auto head = std::string_view(data).substr(0, head_end);
                    if (head.find("Path:turn.end") != std::string_view::npos) break;
                    continue;
                }
                if (data.size() < 2) return failure("UnexpectedMessage", "a binary message without its header length");
                const std::size_t head_size =
                    (static_cast<unsigned char>(data[0]) << 8) | static_cast<unsigned char>(data[1]);
                if (2 + head_size > data.size()) {
                    return failure("UnexpectedMessage", "a binary message shorter than its header length");
                }
                const auto head = std::string_view(data).substr(2, head_size);
                if (head.find("Path:audio") == std::string_view::npos) continue;
                audio.append(data, 2 + head_size, std::string::npos);
            }
            beast::error_code ignored;
            socket_->close(websocket::close_code::normal, ignored);
            return audio;
        } catch (const std::exception& e) {
            return failure("WebSocket", e.what());
        }
    }

private:
    const SpeechServiceSettings& settings_;
    asio::io_context io_;
    ssl::context tls_;
    std::unique_ptr<SecureSocket> socket_;
};

// The process-wide voice cache: filled once, by the first successful fetch.
struct VoiceCache {
    std::mutex mutex;
    std::optional<std::vector<VoiceInfo>> voices;
};

VoiceCache& voice_cache() {
    static auto* cache = new VoiceCache;  // never destroyed: tasks may outlive main's statics
    return *cache;
}

std::atomic<std::uint64_t> next_job{1};

}  // namespace

SpeechServiceSettings speech_service_settings() {
    SpeechServiceSettings settings;
    settings.base_url = tts_base_url();
    settings.client_token = environment_setting("KAVRI_TTS_CLIENT_TOKEN", kDefaultToken);
    settings.browser_version = environment_setting("KAVRI_TTS_BROWSER_VERSION", kDefaultBrowserVersion);
    if (const char* ca = std::getenv("KAVRI_TTS_CA_FILE"); ca && *ca) settings.ca_file = ca;
    return settings;
}

std::string sec_ms_gec(std::chrono::system_clock::time_point now, std::string_view client_token) {
    constexpr std::int64_t kWindowsEpoch = 11'644'473'600;  // seconds from 1601 to 1970
    std::int64_t seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count() + kWindowsEpoch;
    seconds -= seconds % 300;
    const std::string input = std::to_string(seconds) + "0000000" + std::string(client_token);  // in 100 ns units
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 15]);
    }
    return hex;
}

std::string xml_escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // XML 1.0 has no place for most control characters: a space stands in.
                out.push_back(static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n' && c != '\r' ? ' ' : c);
        }
    }
    return valid_utf8(out);
}

std::string speech_ssml(std::string_view voice_name, std::string_view text) {
    return "<speak version='1.0' xmlns='http://www.w3.org/2001/10/synthesis' xml:lang='en-US'><voice name='" +
           xml_escaped(voice_name) + "'><prosody pitch='+0Hz' rate='+0%' volume='+0%'>" + xml_escaped(text) +
           "</prosody></voice></speak>";
}

Result<std::vector<ClientVoice>> fetch_voice_list() {
    const auto settings = speech_service_settings();
    const auto response = http_get(settings.base_url + "/voices/list?trustedclienttoken=" + settings.client_token +
                                       "&" + access_query(settings),
                                   {{"User-Agent", user_agent(settings)}}, settings.ca_file);
    if (!response) return failure("Http", response.error());
    if (!response->success()) {
        return failure("Http", "status " + std::to_string(response->status) + " " +
                                   std::string(reason_phrase(response->status)) + ": " + response->text());
    }
    const auto list = response->json();
    if (!list) return failure("Json", list.error());
    if (!list->is_array()) return failure("Json", "the voice list is not an array");
    std::vector<ClientVoice> voices;
    for (const auto& record : *list) {
        if (!record.is_object()) return failure("Json", "a voice that is not an object");
        auto name = optional_text(record, "Name");
        if (!name) return failure("Json", "a voice without a Name");
        voices.push_back({std::move(*name), optional_text(record, "ShortName"), optional_text(record, "Gender"),
                          optional_text(record, "Locale"), optional_text(record, "SuggestedCodec"),
                          optional_text(record, "FriendlyName"), optional_text(record, "Status")});
    }
    return voices;
}

Result<std::string> tts_synthesize(const std::string& voice_name, const std::string& text) {
    const auto voices = fetch_voice_list();
    if (!voices) return fail("Failed to get voices: " + voices.error());
    const ClientVoice* chosen = nullptr;
    for (const auto& voice : *voices) {
        if (voice.name == voice_name) {
            chosen = &voice;
            break;
        }
    }
    if (!chosen) return fail("Voice not found: " + voice_name);
    const std::string format = chosen->suggested_codec.value_or(std::string(kDefaultOutputFormat));
    const auto settings = speech_service_settings();
    Connection connection(settings);
    if (auto opened = connection.open(); !opened) return fail("TTS connect error: " + opened.error());
    auto audio = connection.speak(speech_ssml(chosen->name, text), format);
    if (!audio) return fail("TTS synthesize error: " + audio.error());
    return audio;
}

Result<std::vector<VoiceInfo>> get_edge_voices() {
    auto& cache = voice_cache();
    {
        std::lock_guard lock(cache.mutex);
        if (cache.voices) return *cache.voices;
    }
    std::optional<Result<std::vector<ClientVoice>>> fetched;
    const auto joined = run_speech_job([&]() -> Result<std::string> {
        fetched.emplace(fetch_voice_list());
        return std::string();
    });
    if (!joined) return fail(joined.error());
    if (!*fetched) return fail("Failed to fetch voices: " + fetched->error());
    std::vector<VoiceInfo> voices;
    for (const auto& voice : **fetched) {
        voices.push_back({voice.name, voice.short_name.value_or(""), voice.gender.value_or(""),
                          voice.locale.value_or(""), voice.friendly_name.value_or("")});
    }
    std::lock_guard lock(cache.mutex);
    if (!cache.voices) cache.voices = voices;
    return voices;
}

Result<std::string> run_speech_job(const std::function<Result<std::string>()>& job) {
    const auto number = next_job.fetch_add(1);
    auto running = std::async(std::launch::async, job);
    try {
        return running.get();
    } catch (const std::exception& e) {
        return fail("Task join error: task " + std::to_string(number) + " panicked with message " + json_quote(e.what()));
    } catch (...) {
        return fail("Task join error: task " + std::to_string(number) + " panicked");
    }
}

}  // namespace kavri
