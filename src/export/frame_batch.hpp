#pragma once

// Writing the page's rendered frames into a frame folder, each frame checked
// and written by write_frame_file.

#include <cstddef>
#include <functional>
#include <span>
#include <string_view>

#include "core/records.hpp"
#include "core/result.hpp"

namespace kavri {

inline constexpr std::string_view kThreadPanicked = "Thread panicked";

// Decodes and writes every frame, in parallel, and answers once all of them
// are dealt with: the failure of the earliest failing frame in list order
// ("Base64 decode error for PATH: CAUSE", "Write error for PATH: CAUSE" or
// "Thread panicked"), not the one that failed first in time. A failure stops no
// other frame; what was written stays.
Result<Done> write_frame_batch_b64(std::span<const FrameDataB64> frames);

// Writes the frames one after another and stops at the first failure.
Result<Done> write_frame_batch(std::span<const FrameData> frames);

// Runs `step` for every index below `count` on at most frame_writer_limit()
// threads, the calling one included, and answers the failure of the lowest
// failing index once every step has ended. A step that throws counts as
// failed with kThreadPanicked; nothing it throws leaves this function.
Result<Done> run_frame_steps(std::size_t count, const std::function<Result<Done>(std::size_t index)>& step);

// The cores, from two to four. A batch's files are all created in one folder,
// and the folder's lock lets one creation in at a time: past four writers
// they only queue there (50 frames on 8 cores: 4 writers 1.3 ms, 8 writers
// 2.2 ms, 16 writers 5.7 ms), so only decoding gains from more.
std::size_t frame_writer_limit();

}  // namespace kavri
