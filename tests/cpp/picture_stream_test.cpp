#include "export/picture_stream.hpp"

#include <array>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/process.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

constexpr std::uint32_t kWidth = 4;
constexpr std::uint32_t kHeight = 2;

// One picture of one opaque BGRA colour beginning at `time_us`, as the stream carries it.
std::string filled(std::uint64_t time_us, std::array<std::uint8_t, 3> bgr) {
    std::string pixels;
    for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) pixels += {char(bgr[0]), char(bgr[1]), char(bgr[2]), char(255)};
    return picture_cluster_head(time_us, pixels.size()) + pixels;
}

// Laid over `frames` frames of black at `rate`, as the export lays captions
// over a video: the blue channel of each frame's first pixel.
std::vector<int> shown_blue(const std::string& stream, const std::string& rate, int frames) {
    const auto run = run_process(
        "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=black:s=4x2:r=" + rate, "-f", "matroska", "-i", "file:" + stream,
                   "-filter_complex", "[0:v]format=bgra[main];[main][1:v]overlay=format=rgb", "-frames:v",
                   std::to_string(frames), "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    EXPECT_TRUE(run && run->success()) << (run ? run->err : run.error());
    std::vector<int> blue;
    if (!run) return blue;
    for (std::size_t at = 0; at + kWidth * kHeight * 4 <= run->out.size(); at += kWidth * kHeight * 4) {
        blue.push_back(static_cast<unsigned char>(run->out[at]));
    }
    return blue;
}

TEST(PictureStream, FfmpegShowsEachPictureFromTheFrameItBeginsUntilTheNext) {
    // (rate, the frames where pictures begin, the blue each frame shows)
    struct Case {
        std::string rate;
        double fps;
        std::vector<std::uint64_t> starts;
        std::vector<int> expected;
    };
    const std::vector<Case> cases = {
        {"30", 30, {0, 2, 5}, {10, 10, 20, 20, 20, 30, 30, 30}},
        {"30000/1001", 30000.0 / 1001.0, {0, 1, 7}, {10, 20, 20, 20, 20, 20, 20, 30, 30}},
        // Far into a long video the times must still land on their frames.
        {"30", 30, {0, 107999, 108001}, {}},
    };
    testing::TempDir dir;
    for (const auto& test : cases) {
        std::string stream = picture_stream_header(kWidth, kHeight);
        std::uint8_t blue = 10;
        for (const auto start : test.starts) {
            stream += filled(frame_start_us(start, test.fps), {blue, 0, 0});
            blue += 10;
        }
        const auto file = dir.path() / "pictures.mkv";
        std::ofstream(file, std::ios::binary) << stream;
        if (!test.expected.empty()) {
            EXPECT_EQ(shown_blue(file.string(), test.rate, static_cast<int>(test.expected.size())), test.expected)
                << test.rate;
        }
        // Each picture's start as ffmpeg reads it lies within its frame's first microsecond.
        const auto probe = run_process("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                                   "packet=pts_time", "-of", "csv=p=0", "file:" + file.string()});
        ASSERT_TRUE(probe && probe->success());
        std::istringstream lines(probe->out);
        for (const auto start : test.starts) {
            double seconds = -1;
            lines >> seconds;
            EXPECT_LE(seconds, static_cast<double>(start) / test.fps) << start;
            EXPECT_GT(seconds, static_cast<double>(start) / test.fps - 2e-6) << start;
        }
    }
}

TEST(PictureStream, AStreamCutOffAfterAnyPictureIsStillReadable) {
    // The pipe may close after any picture (a cancelled export): what came is read.
    testing::TempDir dir;
    const std::string stream =
        picture_stream_header(kWidth, kHeight) + filled(0, {10, 0, 0}) + filled(frame_start_us(3, 30), {20, 0, 0});
    const auto file = dir.path() / "cut.mkv";
    std::ofstream(file, std::ios::binary) << stream;
    EXPECT_EQ(shown_blue(file.string(), "30", 5), (std::vector<int>{10, 10, 10, 20, 20}));
}

}  // namespace
}  // namespace kavri
