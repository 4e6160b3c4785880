#pragma once

// The online read-aloud voice service: its voice list over HTTPS, and speech
// over a WebSocket with TLS. Every failure of the client is rendered as its
// kind and its cause, "Http(Couldn't connect to server)".

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/records.hpp"
#include "core/result.hpp"

namespace kavri {

inline constexpr std::string_view kDefaultOutputFormat = "audio-24khz-48kbitrate-mono-mp3";

// What the protocol asks of a client besides the address: the trusted client
// token and the browser version it presents. Each is a setting with the
// protocol's value as its default; neither appears in a message.
struct SpeechServiceSettings {
    std::string base_url;                 // KAVRI_TTS_BASE_URL
    std::string client_token;             // KAVRI_TTS_CLIENT_TOKEN
    std::string browser_version;          // KAVRI_TTS_BROWSER_VERSION, e.g. "130.0.2849.68"
    std::optional<std::string> ca_file;   // KAVRI_TTS_CA_FILE: trust only this CA (tests)
};
SpeechServiceSettings speech_service_settings();

// One voice of the service's list.
struct ClientVoice {
    std::string name;
    std::optional<std::string> short_name, gender, locale, suggested_codec, friendly_name, status;
};

// The clock-derived access value the service checks: SHA-256 of the Windows
// file time of `now` rounded down to five minutes, then the token; upper-case hex.
std::string sec_ms_gec(std::chrono::system_clock::time_point now, std::string_view client_token);

// The SSML of one text: the voice name and the text escaped as XML, so a
// caption is spoken as written and never read as markup.
std::string speech_ssml(std::string_view voice_name, std::string_view text);
std::string xml_escaped(std::string_view text);

// The voice list in the service's order; a failure rendered as "Kind(cause)".
Result<std::vector<ClientVoice>> fetch_voice_list();

// Speaks `text` in the voice named exactly `voice_name`: the audio bytes, or
// "Failed to get voices: ", "Voice not found: " + name, "TTS connect error: "
// or "TTS synthesize error: " + the failure.
Result<std::string> tts_synthesize(const std::string& voice_name, const std::string& text);

// The command get_edge_voices: the list as VoiceInfo, from the process-wide
// cache once one fetch has succeeded. "Failed to fetch voices: " + failure.
Result<std::vector<VoiceInfo>> get_edge_voices();

// Runs `job` as a speech job: on a thread of its own, waited for; a job that
// throws answers "Task join error: task N panicked with message \"...\"".
Result<std::string> run_speech_job(const std::function<Result<std::string>()>& job);

}  // namespace kavri
