// Answering the window's requests from the embedded, Brotli-compressed page,
// against reading the same plain file from disk (what a page shipped beside
// the executable would cost). Prints embedded / disk per file at the end.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "assets.hpp"

namespace {

namespace fs = std::filesystem;

// Folder the Disk runs read from; Disk drops each key's leading "/" so the key joins under it,
// e.g. "/index.html" becomes kWebOut / "index.html", whereas joining an absolute path would
// replace kWebOut.
const fs::path kWebOut = KAVRI_WEB_OUT_DIR;

// Sizes the buffer with std::filesystem::file_size, which throws for a missing file, then fills it
// with a single binary read.
std::vector<std::uint8_t> read_file(const fs::path& path) {
    std::vector<std::uint8_t> bytes(fs::file_size(path));
    std::ifstream in(path, std::ios::binary);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// The page's entry script: the largest script under /assets.
std::string main_script() {
    // Ranks scripts by compressed size, not decoded size; stays empty when no key matches, and
    // main then registers nothing for it.
    std::string best;
    std::size_t best_size = 0;
    for (const auto& a : kavri::shell::embedded_assets()) {
        if (a.key.starts_with("/assets/") && a.key.ends_with(".js") && a.compressed.size() > best_size) {
            best = a.key;
            best_size = a.compressed.size();
        }
    }
    return best;
}

// Each iteration is a whole request: key normalisation, table lookup, Brotli decoding into a fresh
// buffer and the content-type choice. Bytes processed use the decoded size, so the throughput
// lines up with Disk's for the same file.
void Embedded(benchmark::State& state, const std::string& key) {
    std::size_t size = 0;
    for (auto _ : state) {
        auto served = kavri::shell::serve_request(key);
        if (!served.ok()) {
            state.SkipWithError(served.error().c_str());
            return;
        }
        size = served->bytes.size();
        benchmark::DoNotOptimize(served->bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

void Disk(benchmark::State& state, const std::string& key) {
    const auto path = kWebOut / key.substr(1);
    std::size_t size = 0;
    for (auto _ : state) {
        auto bytes = read_file(path);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * size));
}

// Keeps each run's time per iteration so the ratios come from this very run.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // Keeps only plain iteration runs that had no error, not repetition aggregates; a
            // later run of the same name overwrites the earlier time.
            if (run.run_type == Run::RT_Iteration && !run.error_occurred) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        // Runs after the console's own output. substr(9) strips "Embedded/", so
        // "Embedded//index.html" is paired with "Disk//index.html"; a ratio of 0.40 means the
        // embedded answer takes 40% of the disk read's time. Pairs with no Disk time, or a zero
        // one, are skipped.
        for (const auto& [name, embedded] : times_) {
            if (!name.starts_with("Embedded/")) continue;
            const auto disk = times_.find("Disk/" + name.substr(9));
            if (disk == times_.end() || disk->second <= 0) continue;
            std::printf("%-40s embedded / disk = %.2f\n", name.substr(9).c_str(), embedded / disk->second);
        }
    }

private:
    std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Leftover unrecognised flags end the program with status 1 before anything is registered.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    for (const auto& key : {std::string("/index.html"), main_script()}) {
        if (key.empty()) continue;
        benchmark::RegisterBenchmark(("Embedded/" + key).c_str(), Embedded, key);
        benchmark::RegisterBenchmark(("Disk/" + key).c_str(), Disk, key);
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
