/*
 * Checks the exact JSON text to_json writes for each record type, comparing whole strings so that
 * key order and number forms are fixed. Integer fields are written as integers, whole-valued
 * doubles keep a fraction (30.0, 1.0, 50.0), and NaN or infinity become null. Absent optionals,
 * empty vectors, byte vectors and strings needing escapes are covered as well.
 */
#include "core/records.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace kavri {
namespace {

TEST(Records, VideoInfoKeepsKeyOrderAndNumberForms) {
    VideoInfo info{"/v/clip.mp4", "clip.mp4", 1920, 1080, 12.5, 3.25, 30.0, "h264"};
    EXPECT_EQ(to_json(info),
              R"({"path":"/v/clip.mp4","filename":"clip.mp4","width":1920,"height":1080,)"
              R"("duration":12.5,"file_size_mb":3.25,"fps":30.0,"codec":"h264"})");
}

// An empty optional file size is written as null; a present one is written as a plain integer. The
// second record is checked only for its middle keys, including an empty download_url.
TEST(Records, ModelInfoWritesAbsentFileSizeAsNull) {
    ModelInfo missing{"tiny", "Tiny (~75 MB)", 75, false, std::nullopt, "https://host/tiny.bin"};
    EXPECT_EQ(to_json(missing),
              R"j({"name":"tiny","display_name":"Tiny (~75 MB)","size_mb":75,"is_installed":false,)j"
              R"j("file_size_bytes":null,"download_url":"https://host/tiny.bin"})j");
    ModelInfo present{"base", "Base (~142 MB)", 142, true, 147951465ULL, ""};
    EXPECT_NE(to_json(present).find(R"("is_installed":true,"file_size_bytes":147951465,"download_url":"")"),
              std::string::npos);
}

// Quotes and the newline are escaped, while the non-ASCII text passes through as raw UTF-8 bytes;
// the NaN end becomes null.
TEST(Records, WordEscapesTextAndWritesNonFiniteAsNull) {
    Word word{"say \"hi\"\nनमस्ते", 1.0, std::numeric_limits<double>::quiet_NaN(), 0.95};
    EXPECT_EQ(to_json(word), R"({"text":"say \"hi\"\nनमस्ते","start":1.0,"end":null,"confidence":0.95})");
}

TEST(Records, ListsAndEmptyResults) {
    EXPECT_EQ(to_json(std::vector<Word>{}), "[]");
    EXPECT_EQ(to_json(TranslationResult{}), R"({"words":[],"sentences":[]})");
    TranslationResult result{{{"a", 0, 1, 0.85}}, {{"a b", 0, 2, 0.85}}};
    EXPECT_EQ(to_json(result), R"({"words":[{"text":"a","start":0.0,"end":1.0,"confidence":0.85}],)"
                               R"("sentences":[{"text":"a b","start":0.0,"end":2.0,"confidence":0.85}]})");
    // Byte vectors are written as arrays of numbers from 0 to 255, not as strings.
    EXPECT_EQ(to_json(std::vector<std::uint8_t>{0, 73, 255}), "[0,73,255]");
    EXPECT_EQ(to_json(std::vector<std::uint8_t>{}), "[]");
    // A backslash is doubled and quotes escaped, so a Windows-style path keeps its form.
    EXPECT_EQ(to_json(std::string("C:\\out \"x\".mp4")), R"("C:\\out \"x\".mp4")");
}

TEST(Records, SmallRecordsKeepTheirKeyOrder) {
    EXPECT_EQ(to_json(GpuInfo{false, "libx264", "CPU"}), R"({"available":false,"encoder":"libx264","name":"CPU"})");
    EXPECT_EQ(to_json(FontInfo{"Inter", "/f/Inter.ttf", "Inter"}),
              R"({"name":"Inter","path":"/f/Inter.ttf","family_name":"Inter"})");
    EXPECT_EQ(to_json(VoiceInfo{"n", "s", "Female", "en-US", "f"}),
              R"({"name":"n","short_name":"s","gender":"Female","locale":"en-US","friendly_name":"f"})");
    // Integer arguments held in double fields come out as 50.0 and 5.0; the infinite duration
    // becomes null.
    EXPECT_EQ(to_json(ExportProgress{50, 5, std::numeric_limits<double>::infinity()}),
              R"({"percent":50.0,"current_time":5.0,"total_duration":null})");
}

}  // namespace
}  // namespace kavri
