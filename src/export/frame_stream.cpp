/*
 * Runs a caption export whose ffmpeg reads pictures from a pipe while the page is still drawing
 * them. begin_frame_stream checks the request, registers a FrameStream under the resolved folder
 * path, starts ffmpeg on a thread and writes the Matroska header. stream_frame_images looks the
 * stream up without removing it and, under `writing`, writes one cluster per picture with frame
 * indices rising across batches. finish_frame_stream and abandon_frame_stream take the stream out
 * of the registry, close the pipe so ffmpeg sees the end of its input, and join the runner;
 * abandon first kills ffmpeg through the pid that the runner's callbacks keep under `child`.
 */
#include "export/frame_stream.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "core/locations.hpp"
#include "core/output_file.hpp"
#include "core/process.hpp"
#include "core/shutdown.hpp"
#include "core/video_probe.hpp"
#include "export/encoder_detection.hpp"
#include "export/export_run.hpp"
#include "export/frame_folder.hpp"
#include "export/picture_stream.hpp"

namespace kavri {

namespace {

// One export in flight. The registry and each caller hold it through shared_ptr, while the runner
// and the job's callbacks hold only a raw pointer. That pointer stays valid because either the
// never-destroyed registry or the caller keeps a shared_ptr until ended() has joined the runner.
struct FrameStream {
    std::mutex writing;  // held by a batch while it writes, and by the stream's end
    int input = -1;      // our end of ffmpeg's standard input; -1 once closed
    std::thread runner;  // runs ffmpeg
    std::optional<Result<std::string>> result;  // the run's answer, set before `runner` ends
    // Returned by the job's announce callback. It stays false until finish_frame_stream sets it.
    std::atomic<bool> announce{false};
    std::mutex child;  // guards `pid`
    int pid = 0;       // ffmpeg's while it runs and is not yet reaped
    std::uint32_t width = 0, height = 0;
    double fps = 0;
    CropBox asked;  // the box of the request: every picture lies in it
    CropBox box;    // `asked` with the overlay's margin and even corners: the part laid over the video
    // The last frame index written, across all batches. It is empty until the first picture, which
    // must then be frame 0.
    std::optional<std::uint64_t> last_index;
    // One picture of box.width x box.height BGRA pixels, reused for every frame.
    std::vector<std::uint8_t> canvas;

    // Closing our end is what tells ffmpeg that the stream has ended. Setting -1 makes a second
    // call harmless, since finish, abandon and a failed write may all reach it.
    void close_input() {
        if (input >= 0) ::close(input);
        input = -1;
    }

    // Waits for ffmpeg's end and answers its result.
    Result<std::string> ended() {
        // `result` is assigned before the runner's lambda returns, so it can be read after the
        // join. It stays empty only if no run took place.
        if (runner.joinable()) runner.join();
        return result ? *result : fail(std::string(kFrameOverlayFailed) + "the export did not run");
    }
};

// The streams by their folder's path. Never destroyed: a runner may still
// hold one while the program exits.
struct Streams {
    std::mutex mutex;
    std::map<std::string, std::shared_ptr<FrameStream>> by_folder;
};

Streams& streams() {
    static auto* all = new Streams;
    return *all;
}

// Keys the registry by the path that resolve_frame_folder answers rather than by the text given.
// Nullopt means the folder is refused.
std::optional<std::string> folder_key(std::string_view frames_dir) {
    const auto folder = resolve_frame_folder(frames_dir);
    if (!folder) return std::nullopt;
    return folder->native();
}

// With `take`, the entry is erased under the lock, so only one of finish and abandon gets the
// stream; later calls for the folder see nullptr. The registry lock covers only the map, and the
// stream's own mutexes guard the rest.
std::shared_ptr<FrameStream> stream_of(std::string_view frames_dir, bool take) {
    const auto key = folder_key(frames_dir);
    if (!key) return nullptr;
    auto& all = streams();
    std::lock_guard lock(all.mutex);
    const auto found = all.by_folder.find(*key);
    if (found == all.by_folder.end()) return nullptr;
    auto stream = found->second;
    if (take) all.by_folder.erase(found);
    return stream;
}

// Errors about the request itself carry the kInvalidFrameImages prefix rather than the export's.
Result<Done> invalid(std::string what) { return fail(std::string(kInvalidFrameImages) + std::move(what)); }

}  // namespace

// Every check runs before the stream is registered, so a refusal starts nothing and leaves no
// entry behind.
Result<Done> begin_frame_stream(AppHandle& app, const FrameStreamRequest& request, const ExportTools& tools) {
    const auto probe = probe_media(request.video_path);
    if (!probe) return fail(probe.error());
    if (is_same_file(request.video_path, request.output_path)) return fail(std::string(kOutputIsSource));
    const auto key = folder_key(request.frames_dir);
    if (!key) return fail(std::string(kNotAFrameFolder) + request.frames_dir);
    const auto& box = request.box;
    // Sums are widened to 64 bits so x + width cannot wrap. !(fps > 0) also rejects NaN. Example:
    // box x 1900, width 40 in a 1920-wide frame gives 1940 > 1920, which is refused.
    if (request.width == 0 || request.height == 0 || request.width > kMaxFrameSide || request.height > kMaxFrameSide ||
        box.width == 0 || box.height == 0 || std::uint64_t{box.x} + box.width > request.width ||
        std::uint64_t{box.y} + box.height > request.height || !(request.fps > 0)) {
        return invalid("the caption box or frame size is out of range");
    }

    auto stream = std::make_shared<FrameStream>();
    stream->width = request.width;
    stream->height = request.height;
    stream->fps = request.fps;
    stream->asked = box;
    // Widened like the file road's crop, to even corners.
    stream->box = caption_crop({FrameImage{0, box.x, box.y, box.width, box.height}}, request.width, request.height);
    // Four bytes per pixel, multiplied in size_t.
    stream->canvas.resize(std::size_t{stream->box.width} * stream->box.height * 4);
    {
        auto& all = streams();
        std::lock_guard lock(all.mutex);
        // try_emplace keeps an existing entry, so a second begin for the same folder is refused
        // and the first export goes on untouched.
        if (!all.by_folder.try_emplace(*key, stream).second) return invalid("the folder already has an export running");
    }
    int fds[2];
    // The read end goes to ffmpeg through job.input_fd and is read as "pipe:0". On failure the
    // entry just registered is removed again.
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        const auto error = os_error_text(errno);
        stream_of(request.frames_dir, true);
        return fail(std::string(kFrameOverlayFailed) + error);
    }
    stream->input = fds[1];
    const int ffmpeg_input = fds[0];

    ExportJob job;
    // "-f matroska" names the pipe's format before its "-i". The overlay places input 1 at the
    // widened box's corner and keeps 4:2:0, then kEvenSizeCrop trims the result to an even size.
    job.inputs = {"-filter_complex_threads", "1", "-i", media_file_argument(request.video_path), "-f", "matroska",
                  "-i", "pipe:0", "-filter_complex",
                  "[0:v][1:v]overlay=" + std::to_string(stream->box.x) + ":" + std::to_string(stream->box.y) +
                      ":format=yuv420," + std::string(kEvenSizeCrop)};
    job.output_path = request.output_path;
    job.source_audio_codec = probe->audio_codec;
    job.duration = probe->video.duration;
    // Captures the key by value, because the lambda runs on the runner after this function has
    // returned.
    job.clean_up = [path = *key] { remove_frame_folder(path); };
    job.failure_prefix = kFrameOverlayFailed;
    job.input_fd = ffmpeg_input;
    // The pid is set while ffmpeg runs and set back to 0 when it exits. abandon_frame_stream
    // therefore signals only a child that has not yet been reaped.
    job.on_start = [raw = stream.get()](int pid) {
        std::lock_guard lock(raw->child);
        raw->pid = pid;
    };
    job.on_exit = [raw = stream.get()] {
        std::lock_guard lock(raw->child);
        raw->pid = 0;
    };
    job.announce = [raw = stream.get()] { return raw->announce.load(); };
    // Encoder detection runs on the thread too, so begin returns without waiting for it. `app` is
    // captured by reference and must outlive the run. The thread closes the read end only once
    // ffmpeg has finished.
    stream->runner = std::thread([&app, tools, job = std::move(job), raw = stream.get(), ffmpeg_input] {
        raw->result = run_as_work([&] {
            const auto encoder = tools.encoder ? *tools.encoder : detect_gpu_encoder(tools.ffmpeg).encoder;
            return run_ffmpeg_export(app, tools.ffmpeg, encoder, job);
        });
        ::close(ffmpeg_input);
    });

    // The stream's head now, so ffmpeg can set up while the first pictures are drawn.
    std::lock_guard writing(stream->writing);
    // If the header cannot be written, the stream is unregistered and joined. ffmpeg's own error
    // is preferred; the write error is answered only if ffmpeg reported success.
    if (auto written = write_all_to_pipe(stream->input, picture_stream_header(stream->box.width, stream->box.height));
        !written) {
        stream->close_input();
        stream_of(request.frames_dir, true);
        auto result = stream->ended();
        return fail(result ? std::string(kFrameOverlayFailed) + written.error() : result.error());
    }
    return Done{};
}

Result<Done> begin_frame_stream(AppHandle& app, const FrameStreamRequest& request) {
    return begin_frame_stream(app, request, ExportTools{ffmpeg_path(), std::nullopt});
}

// Nullopt lets the caller write the pictures as files for a folder that has no stream.
std::optional<Result<Done>> stream_frame_images(const FrameImagesRequest& request) {
    const auto stream = stream_of(request.frames_dir, false);
    if (!stream) return std::nullopt;
    if (auto checked = check_frame_images(request); !checked) return checked;
    // `writing` keeps batches from interleaving their bytes and excludes the stream's end while a
    // batch writes.
    std::lock_guard writing(stream->writing);
    if (stream->input < 0) return invalid("the export has ended");
    if (request.width != stream->width || request.height != stream->height) {
        return invalid("the frame size differs from the export's");
    }
    const auto& box = stream->box;
    const auto& asked = stream->asked;
    std::size_t offset = 0;
    for (const auto& image : request.images) {
        const auto which = "frame " + std::to_string(image.index);
        // The first picture must be frame 0, and each later one must come after the last. Example:
        // after frame 5, a batch starting at 5 is refused, while 7 is accepted, because a picture
        // shows until the next one begins.
        if (stream->last_index ? image.index <= *stream->last_index : image.index != 0) {
            return invalid(which + " is out of frame order");
        }
        // A blank image writes a fully transparent canvas, which removes the captions from that
        // frame on.
        const bool blank = image.width == 0 || image.height == 0;
        // Checked against the box asked for, not the wider one laid over the
        // video: a page that draws a little beyond its box sees ink that left it refused.
        if (!blank && (image.x < asked.x || image.y < asked.y || image.x + image.width > asked.x + asked.width ||
                       image.y + image.height > asked.y + asked.height)) {
            return invalid(which + " " + std::string(kOutsideStreamBox));
        }
        // Pixels are taken from request.pixels in image order. A blank image uses 0 bytes, so
        // `offset` does not move.
        const auto bytes = std::size_t{image.width} * image.height * 4;
        // Cleared for every picture so nothing of the previous one remains under the new one.
        std::fill(stream->canvas.begin(), stream->canvas.end(), 0);
        if (!blank) {
            // Image coordinates are frame coordinates; passing box.x and box.y places the image
            // relative to the box's corner.
            place_picture(stream->canvas, box.width, box.x, box.y, image,
                          std::span(request.pixels).subspan(offset, bytes));
        }
        offset += bytes;
        // Example: frame 30 at 30 fps begins at 1,000,000 µs.
        const auto head = picture_cluster_head(frame_start_us(image.index, stream->fps), stream->canvas.size());
        auto written = write_all_to_pipe(stream->input, head);
        if (written) {
            written = write_all_to_pipe(stream->input, {reinterpret_cast<const char*>(stream->canvas.data()),
                                                        stream->canvas.size()});
        }
        if (!written) {
            // ffmpeg has stopped reading: its own message says why.
            stream->close_input();
            auto result = stream->ended();
            // ffmpeg's message is preferred over the pipe error whenever the run failed.
            if (!result) return fail(result.error());
            return fail(std::string(kFrameOverlayFailed) + written.error());
        }
        // Updated only after both writes succeed. Pictures earlier in a refused batch stay
        // written.
        stream->last_index = image.index;
    }
    return Done{};
}

// `announce` is set before waiting for `writing`. Closing the input then lets ffmpeg finish, and
// ended() waits for its answer.
std::optional<Result<std::string>> finish_frame_stream(const std::string& frames_dir) {
    const auto stream = stream_of(frames_dir, true);
    if (!stream) return std::nullopt;
    stream->announce = true;
    std::lock_guard writing(stream->writing);
    stream->close_input();
    return stream->ended();
}

// The kill comes before taking `writing`: a batch blocked on a pipe that ffmpeg no longer drains
// would otherwise hold the lock.
void abandon_frame_stream(const std::string& frames_dir) {
    const auto stream = stream_of(frames_dir, true);
    if (!stream) return;
    {
        std::lock_guard lock(stream->child);
        if (stream->pid > 0) ::kill(stream->pid, SIGKILL);
    }
    std::lock_guard writing(stream->writing);
    stream->close_input();
    (void)stream->ended();
}

}  // namespace kavri
