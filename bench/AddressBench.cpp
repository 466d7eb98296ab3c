// Long runs of digits where an address is expected: every place that parses
// an address (the address checks and conversions, scan targets and target
// files, plan cells) must take time linear in the text. Run with
// --benchmark_filter=LongDigits; the reported complexity should be O(N).

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "address/Ipv4Address.h"
#include "address/Targets.h"
#include "fleet/FleetPlan.h"

namespace kvl::bench {
namespace {

// Digits with a dot now and then that never makes an address: the worst case
// of a search that restarts at every digit.
std::string LongDigits(std::size_t length) {
  std::string text(length, '1');
  for (std::size_t i = 4; i < length; i += 5) text[i] = '.';
  for (std::size_t i = 1000; i < length; i += 1000) text[i] = '7';
  return text + "x";
}

void BM_LongDigitsIpCheck(benchmark::State& state) {
  const std::string text(static_cast<std::size_t>(state.range(0)), '1');
  for (auto _ : state) benchmark::DoNotOptimize(IsHostIpAddress(text));
  state.SetComplexityN(state.range(0));
}

// The conversion looks for an address anywhere in the text, so it cannot stop
// at 15 characters.
void BM_LongDigitsIpConversion(benchmark::State& state) {
  const std::string text = LongDigits(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(IpToLongWord(text));
  state.SetComplexityN(state.range(0));
}

void BM_LongDigitsScanTarget(benchmark::State& state) {
  const std::vector<std::string> targets = {
      std::string(static_cast<std::size_t>(state.range(0)), '1') + "/24"};
  for (auto _ : state) benchmark::DoNotOptimize(ExpandTargets(targets).Ok());
  state.SetComplexityN(state.range(0));
}

void BM_LongDigitsTargetFile(benchmark::State& state) {
  const std::string path =
      std::filesystem::temp_directory_path() / ("kvl-bench-targets-" + std::to_string(getpid()));
  std::ofstream(path) << "127.0.0.1\n"
                      << std::string(static_cast<std::size_t>(state.range(0)), '1') << "\n";
  for (auto _ : state) benchmark::DoNotOptimize(ExpandTargets({"@" + path}).Ok());
  std::filesystem::remove(path);
  state.SetComplexityN(state.range(0));
}

// A plan whose ip, mask, gateway and stream_address cells are long digits.
void BM_LongDigitsPlanCells(benchmark::State& state) {
  const std::string digits(static_cast<std::size_t>(state.range(0)) / 4, '1');
  const std::string plan = "device,ip,mask,gateway,stream_address\n127.0.0.1," + digits + "," +
                           digits + "," + digits + "," + digits + "\n";
  for (auto _ : state) benchmark::DoNotOptimize(ParsePlan(plan).Ok());
  state.SetComplexityN(state.range(0));
}

// A plan of bad rows: the problems beyond the first hundred are only counted.
void BM_BadPlanRows(benchmark::State& state) {
  std::string plan = "device,volume\n";
  for (std::int64_t i = 0; i < state.range(0); ++i) plan += "127.0.0.1,140\n";
  for (auto _ : state) benchmark::DoNotOptimize(ParsePlan(plan).unlistedProblems);
  state.SetComplexityN(state.range(0));
}

BENCHMARK(BM_LongDigitsIpCheck)->RangeMultiplier(4)->Range(80'000, 5'120'000)->Complexity();
BENCHMARK(BM_LongDigitsIpConversion)->RangeMultiplier(4)->Range(80'000, 5'120'000)->Complexity();
BENCHMARK(BM_LongDigitsScanTarget)->RangeMultiplier(4)->Range(80'000, 5'120'000)->Complexity();
BENCHMARK(BM_LongDigitsTargetFile)->RangeMultiplier(4)->Range(80'000, 2'560'000)->Complexity();
BENCHMARK(BM_LongDigitsPlanCells)->RangeMultiplier(4)->Range(80'000, 5'120'000)->Complexity();
BENCHMARK(BM_BadPlanRows)->RangeMultiplier(4)->Range(10'000, 640'000)->Complexity();

}  // namespace
}  // namespace kvl::bench
