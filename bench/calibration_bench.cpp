// Calibration loading and lookup speed.
//
//   BM_LoadCalibration/1000000   read and build a 1 000 000-row table from its file
//   BM_LoadCalibration/200000    the same for a 200 000-row table (a fine full-band sweep)
//   BM_ParseCalibrationText      the 1 000 000-row table from memory (no file reading)
//   BM_Lookup1MOn100k            1 000 000 random closest-row lookups on a 100 000-row table

#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "vorlanelasers/calibration/calibration_parsing.h"

using namespace vorlanelasers;

namespace {

const char* table_for(int64_t rows) { return rows == 200000 ? VL_BENCH_TABLE_200K : VL_BENCH_TABLE_1M; }

void BM_LoadCalibration(benchmark::State& state) {
    const std::filesystem::path path = table_for(state.range(0));
    std::size_t rows = 0;
    for (auto _ : state) {
        const Calibration c = load_calibration(path);
        rows = c.size();
        benchmark::DoNotOptimize(c.entries().data());
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rows));
}
BENCHMARK(BM_LoadCalibration)->Arg(1000000)->Arg(200000)->Unit(benchmark::kMillisecond);

void BM_ParseCalibrationText(benchmark::State& state) {
    std::ifstream in(VL_BENCH_TABLE_1M, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (auto _ : state) {
        const Calibration c = parse_calibration(text);
        benchmark::DoNotOptimize(c.entries().data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_ParseCalibrationText)->Unit(benchmark::kMillisecond);

void BM_Lookup1MOn100k(benchmark::State& state) {
    const Calibration c = load_calibration(VL_BENCH_TABLE_100K);
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> wl(c.min_wl(), c.max_wl());
    std::vector<double> queries(1000000);
    for (double& q : queries) q = wl(rng);
    for (auto _ : state) {
        int sum = 0;
        for (const double q : queries) sum += c[q].cycler_index;
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(queries.size()));
}
BENCHMARK(BM_Lookup1MOn100k)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
