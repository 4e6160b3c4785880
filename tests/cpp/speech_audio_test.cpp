/*
 * Checks the audio helpers against real media made with ffmpeg and against a scripted ffprobe.
 * extract_audio_flac runs on a generated clip, and its output is checked with ffprobe for stream
 * count, codec, channels, rate and duration. The test also checks the output's name and that it
 * sits in the folder given by ScopedTmpdir. A clip without audio must fail and leave that folder
 * empty. probe_audio_duration is driven through a table of ffprobe outputs and exit statuses by
 * putting a shell script named ffprobe first on PATH.
 */
#include "speech/audio.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "core/json_writer.hpp"
#include "core/process.hpp"
#include "support/files.hpp"
#include "support/media.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

namespace fs = std::filesystem;

// Two audio streams, stereo 44.1 kHz first: only the first, as mono 16 kHz FLAC.
TEST(AudioExtraction, TheFirstAudioStreamAsMono16kFlac) {
    testing::TempDir media;
    testing::ScopedTmpdir tmp;
    const auto clip = media.path() / "two tracks.mkv";
    // Input 0 gives video, input 1 a 2 s sine at 44.1 kHz and input 2 a 1 s noise track, mapped in
    // that order; the first audio stream is forced to two channels, so the mono 16 kHz result must
    // come from conversion.
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:d=2", "-f", "lavfi", "-i",
                     "sine=frequency=440:sample_rate=44100:d=2", "-f", "lavfi", "-i", "anoisesrc=d=1:sample_rate=8000",
                     "-map", "0:v", "-map", "1:a", "-map", "2:a", "-ac:a:0", "2", "-c:v", "libx264", "-c:a", "aac",
                     clip.string()});
    // Extracting the same clip twice must give two distinct paths, so each call picks its own file
    // name.
    const auto first = extract_audio_flac(clip.string());
    const auto second = extract_audio_flac(clip.string());
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok());
    EXPECT_NE(*first, *second);
    const auto name = fs::path(*first).filename().string();
    // The FLAC is written into tmp's folder, not next to the clip.
    EXPECT_EQ(fs::path(*first).parent_path(), tmp.path());
    // The prefix is 12 characters and the suffix 5, so a 53-character name leaves exactly 36
    // characters between them.
    EXPECT_TRUE(name.starts_with("kavri_audio_") && name.ends_with(".flac") && name.size() == 53) << name;
    const auto info = testing::probe_streams(*first);
    ASSERT_EQ(info["streams"].size(), 1u) << info;
    EXPECT_EQ(info["streams"][0]["codec_name"], "flac");
    // Printing bare CSV with no section prefix gives one line per stream, rate before channel
    // count.
    const auto run = run_process("ffprobe", {"-v", "error", "-show_entries", "stream=channels,sample_rate", "-of",
                                             "csv=p=0", *first});
    ASSERT_TRUE(run && run->success());
    EXPECT_EQ(run->out, "16000,1\n");
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 2.0, 0.05);  // the 2 s track, not the 1 s one
}

TEST(AudioExtraction, AVideoWithoutAudioFailsAndLeavesNothing) {
    testing::TempDir media;
    testing::ScopedTmpdir tmp;
    const auto clip = media.path() / "silent.mp4";
    // Only a video stream is encoded, so extraction has no audio stream to take.
    testing::ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=10:d=1", "-c:v", "libx264", clip.string()});
    const auto result = extract_audio_flac(clip.string());
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().starts_with("Audio extraction failed: ")) << result.error();
    // The message must carry some detail past its fixed prefix.
    EXPECT_GT(result.error().size(), std::string("Audio extraction failed: ").size());
    // No partial output may remain in the temporary folder after the failure.
    EXPECT_EQ(testing::names_in(tmp.path()), std::vector<std::string>{});
}

// ffprobe's answers, played by a stand-in that prints a given text and exits with a given status.
TEST(AudioDuration, ReadsTheContainersDurationText) {
    testing::TempDir bin;
    const auto fake = bin.path() / "ffprobe";
    const auto answer = bin.path() / "answer.json";
    const auto status = bin.path() / "status";
    // The script prints answer.json and exits with the number in status, so each row only rewrites
    // those two files before calling.
    std::ofstream(fake) << "#!/bin/sh\ncat '" << answer.string() << "'\nexit $(cat '" << status.string() << "')\n";
    fs::permissions(fake, fs::perms::owner_all);
    // The script's folder goes before the saved PATH so this ffprobe is found first; the old value
    // is restored at the end.
    const std::string saved = std::getenv("PATH");
    ::setenv("PATH", (bin.path().string() + ":" + saved).c_str(), 1);

    struct Case {
        std::string output;
        int status;
        std::string expected;  // the duration's text, or the message
    };
    // Only a string duration is read: a numeric one, a missing one, a space-led or N/A string give
    // 0, exponent text gives 1000, empty output is a JSON error, and a nonzero exit fails even
    // with good JSON.
    const std::vector<Case> table = {
        {R"({"format":{"duration":"12.5"}})", 0, "12.5"},
        {R"({"format":{"duration":12.5}})", 0, "0"},
        {R"({"format":{}})", 0, "0"},
        {R"({"streams":[]})", 0, "0"},
        {R"({"format":{"duration":" 12.5"}})", 0, "0"},
        {R"({"format":{"duration":"N/A"}})", 0, "0"},
        {R"({"format":{"duration":"1e3"}})", 0, "1000"},
        {"", 0, "JSON parse error: "},
        {R"({"format":{"duration":"12.5"}})", 1, "Failed to get audio duration"},
    };
    for (const auto& c : table) {
        std::ofstream(answer, std::ios::trunc) << c.output;
        std::ofstream(status, std::ios::trunc) << c.status;
        const auto duration = probe_audio_duration("/any/file.flac");
        // Successes become text through plain_decimal_text so numbers and messages compare alike,
        // e.g. 1e3 becomes "1000".
        const std::string seen = duration ? plain_decimal_text(*duration) : duration.error();
        // Expectations ending in ": " are prefixes, since the parser's detail after them is not
        // fixed.
        if (c.expected.ends_with(": ")) {
            EXPECT_TRUE(seen.starts_with(c.expected)) << c.output << " -> " << seen;
        } else {
            EXPECT_EQ(seen, c.expected) << c.output;
        }
    }
    ::setenv("PATH", saved.c_str(), 1);
}

}  // namespace
}  // namespace kavri
