/*
 * Writes batches of the page's rendered frames into frame folders, either base64 frames decoded
 * and written in parallel or raw frames written one after another, both run through run_as_work so
 * the program's end can stop them. Each frame's folder is resolved and opened once through
 * FrameFolders before any frame is written, and each write goes through write_frame against that
 * folder's descriptor. Per-index failure slots let the parallel path report the lowest failing
 * index, whichever thread failed first.
 */
#include "export/frame_batch.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/shutdown.hpp"
#include "core/base64.hpp"
#include "export/frame_folder.hpp"

namespace kavri {

// hardware_concurrency may answer 0, which the clamp turns into 2; eight cores give 4.
std::size_t frame_writer_limit() { return std::clamp(std::thread::hardware_concurrency(), 2u, 4u); }

Result<Done> run_frame_steps(std::size_t count, const std::function<Result<Done>(std::size_t index)>& step) {
    // Each index is handed to exactly one worker, so each slot is written by one thread only and
    // needs no lock.
    std::vector<std::optional<std::string>> failures(count);
    std::vector<char> panicked(count, 0);  // set without allocating, so that it cannot throw itself
    std::atomic<std::size_t> next{0};
    const auto work = [&]() noexcept {
        // fetch_add hands out every index once; a worker stops as soon as the counter passes
        // count.
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            try {
                auto result = step(i);
                if (!result) failures[i] = std::move(result).take_error().message;
            } catch (...) {
                panicked[i] = 1;
            }
        }
    };

    std::vector<std::thread> helpers;
    // The calling thread is one of the workers, so one fewer helper is started: count 10 with a
    // limit of 4 gives 3 helpers, and count 1 or 0 gives none.
    const std::size_t helper_count = std::min(count, frame_writer_limit()) - (count > 0 ? 1 : 0);
    helpers.reserve(helper_count);
    for (std::size_t k = 0; k < helper_count; ++k) {
        try {
            helpers.emplace_back(work);
        } catch (...) {
            break;  // no more threads now: those running, and this one, take the rest
        }
    }
    // The caller works too, so every step still runs even when no helper thread could be started.
    work();
    for (auto& helper : helpers) helper.join();

    // Scanning in index order is what makes the answer the lowest failing index rather than the
    // first to fail in time.
    for (std::size_t i = 0; i < count; ++i) {
        if (panicked[i]) return fail(std::string(kThreadPanicked));
        if (failures[i]) return fail(std::move(*failures[i]));
    }
    return Done{};
}

namespace {

Error write_error(const std::string& path, const std::string& cause) {
    return fail("Write error for " + path + ": " + cause);
}

Result<Done> write_b64_frames(std::span<const FrameDataB64> frames) {
    // Every frame's folder is checked here, once per folder, before any is written.
    FrameFolders folders;
    std::vector<Result<FrameTarget>> targets;
    targets.reserve(frames.size());
    // Targets are built on this thread alone; the workers only read `targets`, so the FrameFolders
    // cache is never touched concurrently.
    for (const auto& frame : frames) targets.push_back(folders.target(frame.path));

    return run_frame_steps(frames.size(), [&](std::size_t i) -> Result<Done> {
        thread_local std::vector<std::uint8_t> bytes;  // one buffer per writer, reused frame after frame
        const auto& frame = frames[i];
        // Checked per frame, so that a closing program stops the batch between frames.
        if (program_closing()) return fail(std::string(kProgramClosing));
        if (auto decoded = decode_base64(frame.data_b64, bytes); !decoded) {
            return fail("Base64 decode error for " + frame.path + ": " + decoded.error());
        }
        // The folder's failure is reported only after decoding, so a frame that fails both reports
        // the decode error.
        if (!targets[i]) return write_error(frame.path, targets[i].error());
        if (auto written = write_frame(*targets[i], bytes); !written) return write_error(frame.path, written.error());
        return Done{};
    });
}

Result<Done> write_frames(std::span<const FrameData> frames) {
    FrameFolders folders;
    for (const auto& frame : frames) {
        // Unlike the base64 path, the first failure ends the batch and later frames are not
        // written.
        if (program_closing()) return fail(std::string(kProgramClosing));
        auto target = folders.target(frame.path);
        if (!target) return write_error(frame.path, target.error());
        if (auto written = write_frame(*target, frame.data); !written) return write_error(frame.path, written.error());
    }
    return Done{};
}

}  // namespace

// As running work: the program's end stops a batch between frames, waits for
// it, and then removes the folder.
Result<Done> write_frame_batch_b64(std::span<const FrameDataB64> frames) {
    return run_as_work([&] { return write_b64_frames(frames); });
}

Result<Done> write_frame_batch(std::span<const FrameData> frames) {
    return run_as_work([&] { return write_frames(frames); });
}

}  // namespace kavri
