// Reply encoding of a long transcript: our one-pass writer against building
// a nlohmann tree and dumping it, the obvious alternative.

#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "core/records.hpp"

namespace {

// Texts repeat every 97 words; each word starts 0.31 s after the previous and lasts 0.27 s, so the
// output size grows only with the count.
std::vector<kavri::Word> transcript(std::size_t count) {
    std::vector<kavri::Word> words;
    words.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        words.push_back({"word" + std::to_string(i % 97), i * 0.31, i * 0.31 + 0.27, 0.9});
    }
    return words;
}

void OnePassWriter(benchmark::State& state) {
    const auto words = transcript(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(kavri::to_json(words));
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void TreeThenDump(benchmark::State& state) {
    const auto words = transcript(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        // ordered_json keeps keys in insertion order; dump is compact, leaves non-ASCII unescaped
        // and replaces ill-formed UTF-8 instead of throwing.
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (const auto& w : words) {
            list.push_back({{"text", w.text}, {"start", w.start}, {"end", w.end}, {"confidence", w.confidence}});
        }
        benchmark::DoNotOptimize(list.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Run at 1000 and 100000 words; items processed are words, so rows compare per word.
BENCHMARK(OnePassWriter)->Arg(1000)->Arg(100000);
BENCHMARK(TreeThenDump)->Arg(1000)->Arg(100000);

}  // namespace

BENCHMARK_MAIN();
