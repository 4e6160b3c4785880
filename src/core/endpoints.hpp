#pragma once

#include <string>
#include <string_view>

namespace kavri {

// Base addresses of the online services. Each is read from the environment on
// every call, so tests can point it at a local fake server; the default is the
// real service. A trailing slash is dropped.
std::string groq_base_url();   // KAVRI_GROQ_BASE_URL
std::string model_base_url();  // KAVRI_MODEL_BASE_URL: the ggml model repository
std::string tts_base_url();    // KAVRI_TTS_BASE_URL: the online read-aloud voice service

// A setting of an online service from the environment: `variable` when it is
// set and not empty, else `fallback`.
std::string environment_setting(const char* variable, std::string_view fallback);

}  // namespace kavri
