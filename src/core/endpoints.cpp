/*
 * Resolves the base addresses of the online services from environment variables, falling back to
 * built-in defaults. Trailing slashes are stripped so callers can append paths that begin with
 * one.
 */
#include "core/endpoints.hpp"

#include <cstdlib>
#include <string_view>

namespace kavri {

namespace {

std::string from_environment(const char* variable, std::string_view fallback) {
    std::string url = environment_setting(variable, fallback);
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

}  // namespace

std::string environment_setting(const char* variable, std::string_view fallback) {
    const char* set = std::getenv(variable);
    // A variable that is set but empty counts as unset and gives the fallback.
    return set && *set ? std::string(set) : std::string(fallback);
}

std::string groq_base_url() { return from_environment("KAVRI_GROQ_BASE_URL", "https://api.groq.com"); }

std::string model_base_url() {
    return from_environment("KAVRI_MODEL_BASE_URL", "https://huggingface.co/ggerganov/whisper.cpp");
}

std::string tts_base_url() {
    return from_environment("KAVRI_TTS_BASE_URL",
                            "https://speech.platform.bing.com/consumer/speech/synthesize/readaloud");
}

}  // namespace kavri
