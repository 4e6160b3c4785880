#include "export/encoder_detection.hpp"

#include <array>

#include "core/locations.hpp"
#include "core/process.hpp"

namespace kavri {

namespace {

// One second of a small synthetic picture, encoded and thrown away: enough to
// find out whether this ffmpeg and this machine's device and driver can
// encode with `encoder` at all.
bool can_encode(const std::string& ffmpeg, const std::string& encoder) {
    const auto run = run_process(ffmpeg, {"-f", "lavfi", "-i", "nullsrc=s=256x256:d=1", "-c:v", encoder, "-f", "null",
                                          "-"});
    return run && run->success();
}

}  // namespace

GpuInfo detect_gpu_encoder(const std::string& ffmpeg) {
    static const std::array<GpuInfo, 2> hardware{{
        {true, "h264_nvenc", "NVIDIA NVENC"},
        {true, "h264_qsv", "Intel QuickSync"},
    }};
    for (const auto& candidate : hardware) {
        if (can_encode(ffmpeg, candidate.encoder)) return candidate;
    }
    return {false, "libx264", "CPU"};
}

GpuInfo detect_gpu_encoder() { return detect_gpu_encoder(ffmpeg_path()); }

}  // namespace kavri
