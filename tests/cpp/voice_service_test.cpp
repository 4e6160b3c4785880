// The voice client against the fake voice service over TLS, trusting only the
// fake's test CA. The voice cache lives as long as the process: the one test
// that fills it runs in a program of its own (see CMakeLists.txt).

#include <fstream>

#include <gtest/gtest.h>

#include "dubbing/speech_service.hpp"
#include "support/dispatch_call.hpp"
#include "support/fake_service.hpp"
#include "support/media.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The exact full Name the tests look voices up by.
const std::string kAria = "Microsoft Server Speech Text to Speech Voice (en-US, AriaNeural)";

class VoiceService : public ::testing::Test {
protected:
    // One second of 24 kHz mono MP3 at 48 kbit/s, made once and served by the fake as the
    // synthesized audio.
    static void SetUpTestSuite() {
        media_ = new testing::TempDir;
        testing::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-ar", "24000", "-ac", "1", "-c:a",
                         "libmp3lame", "-b:a", "48k", (media_->path() / "speech.mp3").string()});
    }
    static void TearDownTestSuite() { delete media_; }

    // Two voices, the second with only Name and Status. The faults key is added only when some
    // fault is asked for.
    static json script(json faults = json::object()) {
        json voices = {{{"Name", kAria}, {"ShortName", "en-US-AriaNeural"}, {"Gender", "Female"}, {"Locale", "en-US"},
                        {"FriendlyName", "Aria"}},
                       {{"Name", "Other"}, {"Status", "GA"}}};
        json result = {{"voices", voices}, {"mp3", (media_->path() / "speech.mp3").string()}};
        if (!faults.empty()) result["faults"] = faults;
        return result;
    }

    void point_at(const testing::VoiceFakeService& fake) { fake.point_backend_here(); }
    // Clears the backend settings that point_at set, so no test reaches a stopped service.
    void TearDown() override { testing::VoiceFakeService::forget_backend_settings(); }

    // Filters the recorded requests by their type field, such as "text" or "upgrade".
    static std::vector<json> of_type(const testing::VoiceFakeService& fake, const std::string& type) {
        std::vector<json> found;
        for (const auto& record : fake.requests()) {
            if (record["type"] == type) found.push_back(record);
        }
        return found;
    }

    static testing::TempDir* media_;
};

testing::TempDir* VoiceService::media_ = nullptr;

TEST_F(VoiceService, APreviewIsPlayableMonoMp3AndTheTextReachesTheParserIntact) {
    testing::VoiceFakeService fake(script());
    point_at(fake);
    const auto reply = testing::call_command("preview_voice", {{"voiceName", kAria}, {"text", "Tom & Jerry <b>"}});
    ASSERT_TRUE(reply.ok) << reply.json;
    // The reply is the audio as a JSON array of byte values; more than 1000 of them rules out a
    // near-empty answer.
    const auto bytes = json::parse(reply.json);
    ASSERT_TRUE(bytes.is_array());
    ASSERT_GT(bytes.size(), 1000u);
    std::string audio;
    for (const auto& byte : bytes) audio.push_back(static_cast<char>(byte.get<int>()));
    const auto file = media_->path() / "preview.mp3";
    // The bytes are written back to a file so that ffprobe can confirm the codec, sample rate and
    // channel count.
    std::ofstream(file, std::ios::binary) << audio;
    const auto run = run_process("ffprobe", {"-v", "error", "-show_entries", "stream=codec_name,sample_rate,channels",
                                             "-of", "csv=p=0", file.string()});
    ASSERT_TRUE(run && run->success());
    EXPECT_EQ(run->out, "mp3,24000,1\n");

    const auto texts = of_type(fake, "text");
    // Each synthesis sends two text messages: the first sets the output format, and the second
    // carries the voice and the text.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0]["outputFormat"], "audio-24khz-48kbitrate-mono-mp3");
    EXPECT_EQ(texts[1]["voice"], kAria);
    EXPECT_EQ(texts[1]["text"], "Tom & Jerry <b>");
    // No xmlError means the service parsed the markup, so & and < were escaped before sending.
    EXPECT_FALSE(texts[1].contains("xmlError"));
    // The WebSocket upgrade arrived with no problems noted by the service.
    EXPECT_TRUE(of_type(fake, "upgrade")[0]["problems"].empty());
}

TEST_F(VoiceService, NamesAreComparedExactly) {
    testing::VoiceFakeService fake(script());
    point_at(fake);
    // A different case, a leading space and an empty name are all unknown.
    for (const std::string name : {"microsoft Server Speech Text to Speech Voice (en-US, AriaNeural)", " Other", ""}) {
        EXPECT_EQ(tts_synthesize(name, "hi").error(), "Voice not found: " + name);
    }
    EXPECT_TRUE(of_type(fake, "upgrade").empty());  // no connection for an unknown voice
    // An empty text for a known voice still succeeds.
    const auto other = tts_synthesize("Other", "");
    EXPECT_TRUE(other.ok()) << other.error();
}

TEST_F(VoiceService, FailuresCarryTheirStepsPrefix) {
    struct Case {
        json faults;
        std::string prefix;
    };
    // Each fault fails a different step: listing over HTTP, decoding the list, the WebSocket
    // upgrade, and a close before the turn ends. Each message starts with its step's prefix.
    const std::vector<Case> table = {
        {{{"list", 500}}, "Failed to get voices: Http("},
        {{{"listBody", "[{\"ShortName\":\"x\"}]"}}, "Failed to get voices: Json("},
        {{{"upgrade", 403}}, "TTS connect error: WebSocket("},
        {{{"closeBeforeTurnEnd", true}}, "TTS synthesize error: WebSocket("},
    };
    for (const auto& c : table) {
        testing::VoiceFakeService fake(script(c.faults));
        point_at(fake);
        const auto audio = tts_synthesize(kAria, "hello");
        ASSERT_FALSE(audio.ok()) << c.faults;
        EXPECT_TRUE(audio.error().starts_with(c.prefix)) << audio.error();
    }
    testing::VoiceFakeService untrusted([&] {
        auto given = script();
        given["tls"] = "untrusted";
        return given;
    }());
    point_at(untrusted);
    // With a certificate outside the trusted CA, the first step, listing voices, fails, and the
    // service records no request.
    const auto refused = tts_synthesize(kAria, "hello");
    EXPECT_TRUE(refused.error().starts_with("Failed to get voices: Http(")) << refused.error();
    EXPECT_TRUE(untrusted.requests().empty());
}

TEST_F(VoiceService, EmptyTurnsAreNoFailure) {
    // noAudio makes the service end the turn without sending audio, which counts as success with
    // zero bytes.
    testing::VoiceFakeService fake(script({{"noAudio", true}}));
    point_at(fake);
    const auto audio = tts_synthesize(kAria, "hello");
    ASSERT_TRUE(audio.ok()) << audio.error();
    EXPECT_TRUE(audio->empty());
}

}  // namespace
}  // namespace kavri
