// The captioned-video export against a plain re-encode of the same clip, both
// measured in this run on a generated 1080p, 30 fps, 60 s clip with audio.
// T_plain: ffmpeg re-encoding the clip with the export's encoder settings.
// T_backend: export_video_pixi laying 1800 caption frames over it (probe,
// encoder detection, overlay, progress events and the folder's removal).
// T_ass: export_video burning in 150 words, 3 per caption, in a full caption
// look: background box, spoken word highlighted (one event pair per word),
// entry animation, emphasis words (probe, document, libass, progress events
// and the document's removal). T_ass_static: the same words with the box
// alone, nothing animated.
// T_pictures: export_video_pixi laying the page's caption pictures over it
// (one per change, see export/frame_images.hpp): 200 pictures of a still
// caption box (as karaoke_fill without animation gives; the white box of the
// PNG frames, every fourth picture blank, so the encoder gets nearly the
// same video as from T_backend's frames), and 1200 of a caption that moves,
// grows and fades (as pop with fade does; its fine stroke pattern also costs
// the encoder more than a plain box would); their writing is timed apart
// (T_write).
// The runs take turns, twice, and each figure is the faster of its two
// (the machine may be busy with other work); the CPU seconds of ffmpeg are
// given with each. The ratios T_backend / T_plain (target: at most 1.25),
// T_pictures / T_plain (target: at most 1.1) and T_ass / T_plain (target: at
// most 1.1) are the figures to watch.

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/arguments.hpp"
#include "core/process.hpp"
#include "export/ass_export.hpp"
#include "export/encoder_detection.hpp"
#include "export/frame_folder.hpp"
#include "export/frame_images.hpp"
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

// CPU seconds of the children waited for so far (ffmpeg).
double children_cpu() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    const auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return secs(usage.ru_utime) + secs(usage.ru_stime);
}

// A caption-like picture: strokes of white with a dark rim on nothing, faded
// to `opacity`, premultiplied.
std::vector<std::uint8_t> caption_pixels(std::uint32_t width, std::uint32_t height, double opacity, int seed) {
    std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4, 0);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const int cell = static_cast<int>((x / 9 + y / 13 + static_cast<std::uint32_t>(seed)) % 7);
            if (cell == 0) continue;  // the gaps between strokes
            const bool rim = (x % 9 == 0) || (y % 13 == 0);
            const auto a = static_cast<std::uint8_t>((rim ? 160 : 255) * opacity);
            const std::uint8_t c = rim ? static_cast<std::uint8_t>(a / 8) : a;
            std::uint8_t* p = &pixels[(std::size_t{y} * width + x) * 4];
            p[0] = c, p[1] = c, p[2] = rim ? c : static_cast<std::uint8_t>(a * (cell % 2 ? 1.0 : 0.2)), p[3] = a;
        }
    }
    return pixels;
}

// 150 words spread over the 60 s clip, every tenth an emphasis word.
std::vector<kavri::Word> bench_words() {
    std::vector<kavri::Word> words;
    for (int i = 0; i < 150; ++i) {
        words.push_back({i % 10 == 0 ? "amazing" : "word" + std::to_string(i), i * 0.4, i * 0.4 + 0.35, 0.95});
    }
    return words;
}

kavri::SubtitleStyle style_of(const char* json) {
    const auto style = kavri::read_subtitle_style(nlohmann::json::parse(json));
    if (!style) throw std::runtime_error(style.error());
    return *style;
}

// Background box, spoken word highlighted, entry animation, emphasis words.
kavri::SubtitleStyle full_style() {
    return style_of(R"({
        "font_name": "Liberation Sans", "font_size": 70, "font_color": "#FFFFFF", "outline_color": "#000000",
        "outline_size": 3, "highlight_color": "#FFFF00", "highlight_style": "text_color",
        "caption_animation": "pop_in", "caption_bg_color": "#000000", "caption_bg_opacity": 0.5,
        "position": "bottom", "words_per_caption": 3, "highlight_current_word": true, "rtl": false,
        "emphasize_viral_words": true})");
}

// The same with the background box alone: one still event pair per caption.
kavri::SubtitleStyle static_style() {
    auto style = full_style();
    style.caption_animation = "none";
    style.highlight_current_word = false;
    style.emphasize_viral_words = false;
    return style;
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
    const auto make_frames = [&] {
        const auto folder = kavri::create_frame_folder();
        if (!folder) throw std::runtime_error(folder.error());
        for (int i = 0; i < 1800; ++i) {
            char name[16];
            std::snprintf(name, sizeof name, "%06d.png", i);
            fs::copy_file(frame, fs::path(*folder) / name);
        }
        return *folder;
    };
    const auto burn_in = [&](CountingApp& app, const kavri::SubtitleStyle& style) {
        const auto result =
            kavri::export_video(app, {clip.string(), (work / "burnt.mp4").string(), bench_words(), style});
        if (!result) throw std::runtime_error(result.error());
    };

    // The page's pictures: a new one at `count` evenly spread frames of the 1800,
    // every fourth one blank (between captions) for the still kind.
    const auto make_pictures = [&](int count, bool moving, double& write_seconds) {
        const auto folder = kavri::create_frame_folder();
        if (!folder) throw std::runtime_error(folder.error());
        kavri::FrameImagesRequest request{*folder, 1920, 1080, {}, {}};
        for (int k = 0; k < count; ++k) {
            const auto index = static_cast<std::uint64_t>(k) * 1800 / static_cast<std::uint64_t>(count);
            if (!moving && k % 4 == 3) {
                request.images.push_back({index, 0, 0, 0, 0});
                continue;
            }
            if (!moving) {
                // The white box of the PNG frames above, so that the two roads
                // give the encoder the same picture to encode.
                request.images.push_back({index, 560, 880, 801, 121});
                request.pixels.insert(request.pixels.end(), std::size_t{801} * 121 * 4, 255);
                continue;
            }
            const double grow = 0.97 + 0.03 * (k % 12) / 11.0;
            const auto width = static_cast<std::uint32_t>(900 * grow), height = static_cast<std::uint32_t>(110 * grow);
            const auto y = static_cast<std::uint32_t>(880 + (k % 12) * 6);
            request.images.push_back({index, (1920 - width) / 2, y, width, height});
            const auto pixels = caption_pixels(width, height, 0.3 + 0.7 * (k % 12) / 11.0, k);
            request.pixels.insert(request.pixels.end(), pixels.begin(), pixels.end());
        }
        write_seconds = std::min(write_seconds, seconds([&] {
            const auto written = kavri::write_frame_images(request);
            if (!written) throw std::runtime_error(written.error());
        }));
        return *folder;
    };

    const auto encoder = kavri::detect_gpu_encoder().encoder;
    double plain = 1e9, backend = 1e9, ass = 1e9, ass_static = 1e9;
    double plain_cpu = 1e9, backend_cpu = 1e9;
    struct PictureRun {
        const char* name;
        int count;
        bool moving;
        double seconds = 1e9, cpu = 1e9, write = 1e9;
    };
    PictureRun picture_runs[] = {{"200 still", 200, false}, {"1200 moving", 1200, true}};
    CountingApp app, ass_app, static_app, picture_app;
    const auto timed_cpu = [&](auto&& work, double& wall, double& cpu) {
        const double before = children_cpu();
        wall = std::min(wall, seconds(work));
        cpu = std::min(cpu, children_cpu() - before);
    };
    for (int round = 0; round < 2; ++round) {
        timed_cpu([&] {
            ffmpeg({"-i", clip.string(), "-c:v", encoder, "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p",
                    "-c:a", "copy", (work / "plain.mp4").string()});
        }, plain, plain_cpu);
        const auto folder = make_frames();
        app.events = 0;
        timed_cpu([&] {
            const auto result =
                kavri::export_video_pixi(app, {clip.string(), (work / "captioned.mp4").string(), folder, 30});
            if (!result) throw std::runtime_error(result.error());
        }, backend, backend_cpu);
        for (auto& run : picture_runs) {
            const auto pictures = make_pictures(run.count, run.moving, run.write);
            timed_cpu([&] {
                const auto result =
                    kavri::export_video_pixi(picture_app, {clip.string(), (work / "pictures.mp4").string(), pictures, 30});
                if (!result) throw std::runtime_error(result.error());
            }, run.seconds, run.cpu);
        }
        ass_app.events = 0;
        ass = std::min(ass, seconds([&] { burn_in(ass_app, full_style()); }));
        static_app.events = 0;
        ass_static = std::min(ass_static, seconds([&] { burn_in(static_app, static_style()); }));
    }
    fs::remove_all(work);

    std::printf("cores: %u, encoder: %s\n", std::thread::hardware_concurrency(), encoder.c_str());
    std::printf("T_plain   %.2f s, CPU %.1f s (re-encode of 1920x1080, 30 fps, 60 s)\n", plain, plain_cpu);
    std::printf("T_backend %.2f s, CPU %.1f s (export_video_pixi with 1800 frames, %d progress events)\n", backend,
                backend_cpu, app.events);
    for (const auto& run : picture_runs) {
        std::printf("T_pictures %.2f s, CPU %.1f s (export_video_pixi with %s pictures; T_write %.2f s)\n", run.seconds,
                    run.cpu, run.name, run.write);
    }
    std::printf("T_ass     %.2f s (export_video with 150 words, 3 per caption, full look, %d progress events)\n",
                ass, ass_app.events);
    std::printf("T_ass_static %.2f s (export_video, the same words with a still box, %d progress events)\n",
                ass_static, static_app.events);
    std::printf("T_backend / T_plain    = %.3f (target <= 1.25), CPU %.3f\n", backend / plain, backend_cpu / plain_cpu);
    for (const auto& run : picture_runs) {
        std::printf("T_pictures / T_plain   = %.3f (target <= 1.1), CPU %.3f: %s\n", run.seconds / plain, run.cpu / plain_cpu,
                    run.name);
    }
    std::printf("T_ass / T_plain        = %.3f (target <= 1.1)\n", ass / plain);
    std::printf("T_ass_static / T_plain = %.3f\n", ass_static / plain);
    return 0;
}
