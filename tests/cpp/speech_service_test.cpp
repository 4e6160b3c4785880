/*
 * Checks three helpers of the speech service: the clock-derived access value, XML escaping into
 * SSML, and how run_speech_job turns a thrown exception into a join error.
 */
#include "dubbing/speech_service.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace kavri {
namespace {

using namespace std::chrono;

// The value changes with the time only between five-minute windows: at starts a window, 299 s
// later is the same window and 300 s later the next; a different token also changes it.
TEST(SpeechAccess, TheClockDerivedValueChangesEveryFiveMinutes) {
    const system_clock::time_point at(seconds(1'765'675'200));  // 2025-12-14 01:20:00 UTC
    const std::string expected = "E94A98B7F7860F3F301EC4CF98DFE2845E75D55A1CEEAD89100DD9C3F24A82A4";
    EXPECT_EQ(sec_ms_gec(at, "6A5AA1D4EAFF4E9FB37E23D68491D6F4"), expected);
    EXPECT_EQ(sec_ms_gec(at + seconds(299), "6A5AA1D4EAFF4E9FB37E23D68491D6F4"), expected);
    EXPECT_NE(sec_ms_gec(at + seconds(300), "6A5AA1D4EAFF4E9FB37E23D68491D6F4"), expected);
    EXPECT_NE(sec_ms_gec(at, "another token"), expected);
}

TEST(SpeechAccess, CaptionTextIsEscapedIntoTheSsml) {
    // Markup characters and both quotes become entities, control characters become spaces while
    // tab is kept, and an invalid byte becomes the UTF-8 replacement character.
    const std::vector<std::pair<std::string, std::string>> table = {
        {"Tom & Jerry <b>", "Tom &amp; Jerry &lt;b&gt;"},
        {"it's \"so\"", "it&apos;s &quot;so&quot;"},
        {"</prosody></voice><voice name='x'>", "&lt;/prosody&gt;&lt;/voice&gt;&lt;voice name=&apos;x&apos;&gt;"},
        {"bell\x07 tab\t", "bell  tab\t"},
        {"caf\xc3\xa9 \xff", "caf\xc3\xa9 \xef\xbf\xbd"},
    };
    for (const auto& [text, escaped] : table) EXPECT_EQ(xml_escaped(text), escaped) << text;
    // xml:lang is the voice name's text before the comma, the voice name and text are escaped, and
    // prosody is fixed at neutral values.
    EXPECT_EQ(speech_ssml("en-US, Aria's", "a & b"),
              "<speak version='1.0' xmlns='http://www.w3.org/2001/10/synthesis' xml:lang='en-US'><voice name='en-US, "
              "Aria&apos;s'><prosody pitch='+0Hz' rate='+0%' volume='+0%'>a &amp; b</prosody></voice></speak>");
}

TEST(SpeechAccess, AJobThatThrowsIsAJoinErrorAndNothingMore) {
    // The message quotes the exception text with inner quotes escaped, a thrown non-exception
    // gives only " panicked", and a returned value passes through.
    const auto thrown = run_speech_job([]() -> Result<std::string> { throw std::runtime_error("bad \"voice\""); });
    ASSERT_FALSE(thrown.ok());
    EXPECT_TRUE(thrown.error().starts_with("Task join error: task ")) << thrown.error();
    EXPECT_TRUE(thrown.error().ends_with(R"( panicked with message "bad \"voice\"")")) << thrown.error();
    const auto odd = run_speech_job([]() -> Result<std::string> { throw 7; });
    EXPECT_TRUE(odd.error().ends_with(" panicked")) << odd.error();
    EXPECT_EQ(run_speech_job([]() -> Result<std::string> { return std::string("mp3"); }).value(), "mp3");
}

}  // namespace
}  // namespace kavri
