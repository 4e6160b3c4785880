// A batch of 50 caption frames decoded and written in this process, without
// the JSON transport: the command's own cost. Baseline: the same 50 files
// written one after another from bytes already decoded (open, write, close).
// Like an export, every batch writes new files into one growing folder.
// The frame is 50 KB of PNG-like bytes (a 1080p caption frame's size); what
// the bytes are does not change the work.

#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <thread>
#include <string>
#include <vector>

#include "core/base64.hpp"
#include "export/frame_batch.hpp"
#include "export/frame_folder.hpp"

namespace {

// Decoded size of each frame; every bytes-processed figure below counts these bytes, never the
// base64 text.
constexpr std::size_t kFrameBytes = 50665;
constexpr int kFrames = 50;

const std::vector<std::uint8_t>& frame_bytes() {
    // Built once on first use from a fixed seed, so every benchmark and every run sees the same
    // bytes; each draw keeps only its low eight bits.
    static const auto bytes = [] {
        std::vector<std::uint8_t> b(kFrameBytes);
        std::mt19937 random(1);
        for (auto& byte : b) byte = static_cast<std::uint8_t>(random());
        return b;
    }();
    return bytes;
}

// Standard padded base64, independent of kavri's decoder. 50665 bytes are 16888 full groups plus
// one byte, giving 67556 characters that end in "==".
std::string encode(const std::vector<std::uint8_t>& bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Packs up to three bytes big-endian into 24 bits; absent bytes count as zero, and their
        // output characters become "=".
        const std::uint32_t n = bytes[i] << 16 | (i + 1 < bytes.size() ? bytes[i + 1] << 8 : 0) |
                                (i + 2 < bytes.size() ? bytes[i + 2] : 0);
        out += kAlphabet[n >> 18 & 63];
        out += kAlphabet[n >> 12 & 63];
        out += i + 1 < bytes.size() ? kAlphabet[n >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

std::string frame_folder() {
    auto folder = kavri::create_frame_folder();
    if (!folder) throw std::runtime_error(folder.error());
    return *folder;
}

std::string frame_path(const std::string& folder, int index) {
    char name[16];
    // Index 7 gives "/000007.png"; the 16-byte buffer holds "/", the ten digits of any
    // non-negative int, ".png" and the terminator.
    std::snprintf(name, sizeof name, "/%06d.png", index);
    return folder + name;
}

void DecodeOneFrame(benchmark::State& state) {
    const auto text = encode(frame_bytes());
    std::vector<std::uint8_t> out;
    for (auto _ : state) {
        // Times decoding alone; the output vector is reused across iterations.
        if (!kavri::decode_base64(text, out)) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kFrameBytes));
}

void WriteFrameBatchB64(benchmark::State& state) {
    const auto folder = frame_folder();
    const auto text = encode(frame_bytes());
    std::vector<kavri::FrameDataB64> frames(kFrames, {"", text});
    int next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Paths are built with timing paused; next keeps counting across iterations, so each batch
        // gets names not yet used in the folder instead of overwriting earlier files.
        for (auto& frame : frames) frame.path = frame_path(folder, next++);
        state.ResumeTiming();
        if (!kavri::write_frame_batch_b64(frames)) state.SkipWithError("batch failed");
    }
    // Counts 50 frames of 50665 bytes per iteration: 100 iterations give 253,325,000 bytes.
    state.SetBytesProcessed(state.iterations() * kFrames * static_cast<std::int64_t>(kFrameBytes));
    // Runs after the timed loop, so removing the folder adds nothing to the figures.
    kavri::remove_frame_folder(folder);
}

void PlainWritesBaseline(benchmark::State& state) {
    const auto folder = frame_folder();
    const auto& bytes = frame_bytes();
    int next = 0;
    std::vector<std::string> paths(kFrames);
    for (auto _ : state) {
        state.PauseTiming();
        for (auto& path : paths) path = frame_path(folder, next++);
        state.ResumeTiming();
        for (const auto& path : paths) {
            // One open, one write and one close per file; a short write counts as failure just
            // like an error return.
            const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (fd < 0 || ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
                state.SkipWithError("write failed");
            }
            ::close(fd);
        }
    }
    state.SetBytesProcessed(state.iterations() * kFrames * static_cast<std::int64_t>(kFrameBytes));
    kavri::remove_frame_folder(folder);
}

BENCHMARK(DecodeOneFrame);
// Timed by wall clock, so time spent blocked in file-system calls counts toward the result.
BENCHMARK(WriteFrameBatchB64)->UseRealTime();
BENCHMARK(PlainWritesBaseline)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    std::printf("cores: %u\n", std::thread::hardware_concurrency());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
