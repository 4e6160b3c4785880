#pragma once

// Small generated media for the export tests, and ways to look inside the
// videos they produce. Needs ffmpeg and ffprobe on the search path.

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/process.hpp"

namespace kavri::testing {

// Runs ffmpeg quietly; a failure fails the test.
inline void ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-v", "error", "-y"});
    const auto run = run_process("ffmpeg", args);
    ASSERT_TRUE(run && run->success()) << (run ? run->err : run.error());
}

// A 2 s clip at 10 fps (20 frames) from the lavfi `video` source, with a sine
// tone in `audio_codec`. Sizes of 4:2:0 are even: an odd-sized clip takes
// "yuv444p" (and a source scaled to its size, as lavfi's own are even too).
inline std::filesystem::path make_clip(const std::filesystem::path& dir, const std::string& name,
                                       const std::string& audio_codec,
                                       const std::string& video = "testsrc2=size=320x240:rate=10:d=2",
                                       const std::string& pixel_format = "yuv420p") {
    const auto path = dir / name;
    ffmpeg({"-f", "lavfi", "-i", video, "-f", "lavfi", "-i", "sine=d=2", "-c:v", "libx264", "-pix_fmt", pixel_format,
            "-c:a", audio_codec, "-shortest", path.string()});
    return path;
}

// The streams (type, codec, pixel format, size, frames counted) and duration of `file`.
inline nlohmann::json probe_streams(const std::filesystem::path& file) {
    const auto run = run_process("ffprobe", {"-v", "error", "-count_frames", "-show_entries",
                                             "stream=codec_type,codec_name,pix_fmt,width,height,nb_read_frames:format=duration",
                                             "-of", "json", file.string()});
    EXPECT_TRUE(run && run->success());
    return nlohmann::json::parse(run ? run->out : "{}");
}

// Frame `index` of `file` as RGB bytes, one row after another.
inline std::string rgb_frame(const std::filesystem::path& file, int index) {
    const auto run = run_process("ffmpeg", {"-v", "error", "-i", file.string(), "-vf",
                                            "select=eq(n\\," + std::to_string(index) + ")", "-frames:v", "1", "-f",
                                            "rawvideo", "-pix_fmt", "rgb24", "-"});
    EXPECT_TRUE(run && run->success());
    return run ? run->out : std::string();
}

// Channel `c` (0 red, 1 green, 2 blue) of the pixel (x, y) of an RGB frame `width` pixels wide.
inline int channel(const std::string& rgb, int width, int x, int y, int c) {
    return static_cast<unsigned char>(rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c]);
}

// The smallest rectangle, edges included, around the pixels of an RGB frame
// `width` pixels wide for which `lit(r, g, b)` holds; right < left when none.
struct Box {
    int left = 0, top = 0, right = -1, bottom = -1;
};

template <class Lit>
Box box_of(const std::string& rgb, int width, int height, Lit lit) {
    Box box{width, height, -1, -1};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!lit(channel(rgb, width, x, y, 0), channel(rgb, width, x, y, 1), channel(rgb, width, x, y, 2))) continue;
            box = {std::min(box.left, x), std::min(box.top, y), std::max(box.right, x), std::max(box.bottom, y)};
        }
    }
    return box;
}

}  // namespace kavri::testing
