/*
 * Tests detect_gpu_encoder by giving it a generated shell script as the ffmpeg program. The script
 * appends each run's arguments to a log and then exits as a verdict snippet decides. Each case
 * checks both the chosen GpuInfo and the exact list of probes: NVENC first, QuickSync only when
 * NVENC fails, and libx264 when both fail. Further tests cover a missing, non-executable or empty
 * program, the absence of caching between calls, and the real detect_gpu command on this machine.
 */
#include "export/encoder_detection.hpp"

#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "support/files.hpp"
#include "support/dispatch_call.hpp"
#include "support/temp_dir.hpp"

namespace kavri {
namespace {

namespace fs = std::filesystem;

// One log line per run, with every argument followed by "|". The probe encodes a one-second
// 256x256 null source with the given encoder and discards the result; the encoder is the sixth
// argument, the "$6" the verdicts test.
constexpr const char* kNvencProbe = "-f|lavfi|-i|nullsrc=s=256x256:d=1|-c:v|h264_nvenc|-f|null|-|";
constexpr const char* kQsvProbe = "-f|lavfi|-i|nullsrc=s=256x256:d=1|-c:v|h264_qsv|-f|null|-|";

// A stand-in ffmpeg: logs each run's arguments, then runs `verdict`, a shell
// snippet that decides the exit status from the encoder ("$6").
struct FakeFfmpeg {
    explicit FakeFfmpeg(const std::string& verdict) {
        std::ofstream script(program);
        // The verdict is the script's last command, so its status becomes the script's exit
        // status.
        script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s|' \"$a\"; done >> '" << log.string() << "'\necho >> '"
               << log.string() << "'\n"
               << verdict << "\n";
        script.close();
        // Gives the owner read, write and execute rights, so the script can be run directly.
        fs::permissions(program, fs::perms::owner_all);
    }

    std::vector<std::string> runs() const { return testing::file_lines(log); }

    testing::TempDir dir;
    // Members initialize in declaration order, so dir exists before program and log are built from
    // its path.
    fs::path program = dir.path() / "ffmpeg";
    fs::path log = dir.path() / "runs.log";
};

struct DetectionCase {
    const char* label;
    const char* verdict;
    GpuInfo expected;
    std::vector<std::string> probes;
};

void PrintTo(const DetectionCase& c, std::ostream* os) { *os << c.label; }

const GpuInfo kNvidia{true, "h264_nvenc", "NVIDIA NVENC"};
const GpuInfo kIntel{true, "h264_qsv", "Intel QuickSync"};
const GpuInfo kCpu{false, "libx264", "CPU"};

class Detection : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(Detection, TriesNvidiaThenIntelThenFallsBackToTheCpu) {
    const auto& c = GetParam();
    FakeFfmpeg ffmpeg(c.verdict);
    EXPECT_EQ(to_json(detect_gpu_encoder(ffmpeg.program.string())), to_json(c.expected));
    EXPECT_EQ(ffmpeg.runs(), c.probes);
}

INSTANTIATE_TEST_SUITE_P(
    Machines, Detection,
    ::testing::Values(
        DetectionCase{"NoHardware", "exit 1", kCpu, {kNvencProbe, kQsvProbe}},
        DetectionCase{"OnlyIntel", "[ \"$6\" = h264_qsv ]", kIntel, {kNvencProbe, kQsvProbe}},
        DetectionCase{"Nvidia", "[ \"$6\" = h264_nvenc ]", kNvidia, {kNvencProbe}},
        DetectionCase{"BothPrefersNvidia", "exit 0", kNvidia, {kNvencProbe}},
        DetectionCase{"NvidiaDriverCrashes", "[ \"$6\" = h264_nvenc ] && kill -SEGV $$; exit 0", kIntel,
                      {kNvencProbe, kQsvProbe}},
        DetectionCase{"OnlyAnotherExitStatusThanZeroCounts", "exit 2", kCpu, {kNvencProbe, kQsvProbe}},
        DetectionCase{"LoudOutputIsIgnored",
                      "head -c 300000 /dev/zero; head -c 300000 /dev/zero >&2; [ \"$6\" = h264_qsv ]", kIntel,
                      {kNvencProbe, kQsvProbe}}));

TEST(Detection, WithoutAnFfmpegIsTheCpu) {
    testing::TempDir dir;
    EXPECT_EQ(to_json(detect_gpu_encoder((dir.path() / "ffmpeg").string())), to_json(kCpu));
    std::ofstream(dir.path() / "not-executable") << "#!/bin/sh\nexit 0\n";
    EXPECT_EQ(to_json(detect_gpu_encoder((dir.path() / "not-executable").string())), to_json(kCpu));
    // An empty path also falls back to the CPU.
    EXPECT_EQ(to_json(detect_gpu_encoder("")), to_json(kCpu));
}

TEST(Detection, RemembersNothingBetweenCalls) {
    FakeFfmpeg ffmpeg("[ \"$6\" = h264_qsv ]");
    detect_gpu_encoder(ffmpeg.program.string());
    detect_gpu_encoder(ffmpeg.program.string());
    // The second call probes again instead of reusing the first answer.
    EXPECT_EQ(ffmpeg.runs(), (std::vector<std::string>{kNvencProbe, kQsvProbe, kNvencProbe, kQsvProbe}));
}

// This machine's real ffmpeg has the hardware encoders compiled in, but no
// device to run them.
TEST(Detection, TheCommandAnswersTheSoftwareEncoderHere) {
    // Runs through the dispatcher with no arguments.
    const auto reply = testing::call_command("detect_gpu");
    ASSERT_TRUE(reply.ok);
    EXPECT_EQ(reply.json, R"({"available":false,"encoder":"libx264","name":"CPU"})");
}

}  // namespace
}  // namespace kavri
