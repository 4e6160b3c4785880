/*
 * Checks the base URL getters: an unset or empty environment variable gives the built-in default,
 * and a set one is used with its trailing slashes removed, two of them in the TTS case. Each
 * variable is unset at the end so later tests see the defaults.
 */
#include "core/endpoints.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace kavri {
namespace {

TEST(Endpoints, DefaultToTheRealServicesAndFollowTheEnvironment) {
    ::unsetenv("KAVRI_GROQ_BASE_URL");
    ::setenv("KAVRI_MODEL_BASE_URL", "", 1);
    EXPECT_EQ(groq_base_url(), "https://api.groq.com");
    EXPECT_EQ(model_base_url(), "https://huggingface.co/ggerganov/whisper.cpp");

    ::setenv("KAVRI_GROQ_BASE_URL", "http://127.0.0.1:4567/", 1);
    ::setenv("KAVRI_TTS_BASE_URL", "http://127.0.0.1:4568/tts//", 1);
    EXPECT_EQ(groq_base_url(), "http://127.0.0.1:4567");
    EXPECT_EQ(tts_base_url(), "http://127.0.0.1:4568/tts");
    ::unsetenv("KAVRI_GROQ_BASE_URL");
    ::unsetenv("KAVRI_MODEL_BASE_URL");
    ::unsetenv("KAVRI_TTS_BASE_URL");
}

}  // namespace
}  // namespace kavri
