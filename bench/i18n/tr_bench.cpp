// The windows fetch every label through tr, and the polling tick refreshes every card's progress
// line once a second: these are the lookups that run most.
#include <benchmark/benchmark.h>

#include "i18n/tr.h"

namespace {

using brisvane::tr;

void BM_TrPlainText(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tr("ja_JP", "hist_search_ph"));
}
BENCHMARK(BM_TrPlainText);

void BM_TrUnknownLanguage(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tr("fr_FR", "hist_search_ph"));
}
BENCHMARK(BM_TrUnknownLanguage);

void BM_TrUnknownKey(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(tr("en_US", "quit_app"));
}
BENCHMARK(BM_TrUnknownKey);

void BM_TrCardRunning(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tr("ru_RU", "card_running", 40, 12.34, 30.0, 1.26));
    }
}
BENCHMARK(BM_TrCardRunning);

void BM_TrDirInfo(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(tr("zh_TW", "card_dir_info", "Photos/2024", 1250));
    }
}
BENCHMARK(BM_TrDirInfo);

}  // namespace
