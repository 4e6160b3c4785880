#pragma once

#include <cstdint>
#include <string>

namespace kavri {

// Caption pictures as a stream that ffmpeg reads while they are still being
// made: Matroska with one video track of raw BGRA pictures of one size, each
// picture in a cluster of its own with the time it begins. A picture is
// shown until the next begins; the stream has no length, so it can be
// written to a pipe as pictures arrive.
//
// The header: EBML head, a segment of unknown size, its timing (times in
// microseconds) and the track.
std::string picture_stream_header(std::uint32_t width, std::uint32_t height);

// What goes before one picture beginning at `time_us`, whose `bytes` follow
// it in the stream: width x height x 4 bytes of straight BGRA, rows top to
// bottom, as the header announced. The picture itself is written as it is.
std::string picture_cluster_head(std::uint64_t time_us, std::uint64_t bytes);

// The time in microseconds at which frame `index` begins at `fps`, rounded
// down, so that a picture never begins after the frame it belongs to.
std::uint64_t frame_start_us(std::uint64_t index, double fps);

}  // namespace kavri
