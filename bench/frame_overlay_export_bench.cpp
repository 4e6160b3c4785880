// The captioned-video export against a plain re-encode of the same clip, both
// measured in this run on a generated 1080p, 30 fps, 60 s clip with audio.
// T_plain: ffmpeg re-encoding the clip with the export's encoder settings.
// T_backend: export_video_pixi laying 1800 caption frames over it (probe,
// encoder detection, overlay, progress events and the folder's removal).
// The ratio T_backend / T_plain is the figure to watch (target: at most 1.25).

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/process.hpp"
#include "export/encoder_detection.hpp"
#include "export/frame_folder.hpp"
#include "export/frame_overlay_export.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

class CountingApp final : public kavri::AppHandle {
public:
    bool emit(std::string_view, std::string) override {
        ++events;
        return true;
    }
    kavri::Result<fs::path> data_dir() const override { return fs::temp_directory_path(); }
    std::optional<fs::path> resource_dir() const override { return std::nullopt; }
    std::optional<fs::path> executable_dir() const override { return std::nullopt; }
    int events = 0;
};

void ffmpeg(std::vector<std::string> args) {
    args.insert(args.begin(), {"-v", "error", "-y"});
    const auto run = kavri::run_process("ffmpeg", args);
    if (!run || !run->success()) throw std::runtime_error("ffmpeg failed: " + (run ? run->err : run.error()));
}

template <class F>
double seconds(F&& work) {
    const auto start = Clock::now();
    work();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    const auto work = fs::temp_directory_path() / ("kavri-export-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const auto clip = work / "clip.mp4";
    ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=30:d=60", "-f", "lavfi", "-i", "sine=d=60", "-c:v",
            "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", clip.string()});
    const auto frame = work / "frame.png";
    ffmpeg({"-f", "lavfi", "-i",
            "color=c=white:s=1920x1080,format=rgba,geq=r=255:g=255:b=255:"
            "a=255*between(X\\,560\\,1360)*between(Y\\,880\\,1000)",
            "-frames:v", "1", frame.string()});
    const auto folder = kavri::create_frame_folder();
    if (!folder) throw std::runtime_error(folder.error());
    for (int i = 0; i < 1800; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "%06d.png", i);
        fs::copy_file(frame, fs::path(*folder) / name);
    }

    const auto encoder = kavri::detect_gpu_encoder().encoder;
    const double plain = seconds([&] {
        ffmpeg({"-i", clip.string(), "-c:v", encoder, "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p", "-c:a",
                "copy", (work / "plain.mp4").string()});
    });
    CountingApp app;
    const double backend = seconds([&] {
        const auto result =
            kavri::export_video_pixi(app, {clip.string(), (work / "captioned.mp4").string(), *folder, 30});
        if (!result) throw std::runtime_error(result.error());
    });
    fs::remove_all(work);

    std::printf("cores: %u, encoder: %s\n", std::thread::hardware_concurrency(), encoder.c_str());
    std::printf("T_plain   %.2f s (re-encode of 1920x1080, 30 fps, 60 s)\n", plain);
    std::printf("T_backend %.2f s (export_video_pixi with 1800 frames, %d progress events)\n", backend, app.events);
    std::printf("T_backend / T_plain = %.3f (target <= 1.25)\n", backend / plain);
    return 0;
}
