#pragma once

#include <string>

#include "core/records.hpp"

namespace kavri {

// The H.264 encoder for an export: NVIDIA's hardware encoder when `ffmpeg`
// can encode a short synthetic clip with it, else Intel's, else libx264 on
// the CPU. Probes afresh on every call (the machine may change while the
// program runs) and never fails: a probe that cannot run counts as failed.
GpuInfo detect_gpu_encoder(const std::string& ffmpeg);

// The same with the ffmpeg this program ships or finds.
GpuInfo detect_gpu_encoder();

}  // namespace kavri
