/*
 * Compares two ways of reading the device's parameters from a page: a separate lookup for each
 * name, and one TScannedPage that is built once and then asked for each name. Both readers return
 * their values in the order of ReadingList, so the results can be compared by position. Each
 * benchmark checks the values before its timed loop and is skipped with an error if they are
 * wrong. Pages and readers are combined into named benchmarks while the program starts.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "PageGenerator.h"
#include "reading/DeviceReader.h"
#include "reading/PageScanner.h"

namespace kvl::bench {
namespace {

// Only the aggregates over these runs are reported, such as mean and median, not each single run.
constexpr int Repetitions = 9;

// The 55 values of a read, looked up one by one.
std::vector<std::string> ReadOneByOne(const std::string& page) {
  std::vector<std::string> values;
  values.reserve(ReadingList().size());
  // One string receives the result of every lookup, so whatever a lookup leaves in it is what goes
  // into the list.
  std::string value;
  for (const TReadingEntry& entry : ReadingList()) {
    if (entry.source == TParamSource::Input) {
      GetInputValue(entry.name, page, value);
    } else {
      GetSelectValue(entry.name, page, value);
    }
    values.push_back(value);
  }
  return values;
}

// The 55 values of a read from one scan of the page.
std::vector<std::string> ReadScanned(const std::string& page) {
  // The names are sorted by kind first because the scan takes both complete lists up front.
  std::vector<std::string_view> inputNames;
  std::vector<std::string_view> selectNames;
  for (const TReadingEntry& entry : ReadingList()) {
    (entry.source == TParamSource::Input ? inputNames : selectNames).push_back(entry.name);
  }
  const TScannedPage scanned(page, inputNames, selectNames);
  std::vector<std::string> values;
  values.reserve(ReadingList().size());
  for (const TReadingEntry& entry : ReadingList()) {
    // The vector gets strings of its own, so the result does not depend on `scanned`, which ends
    // with this function.
    values.emplace_back(entry.source == TParamSource::Input ? scanned.InputValue(entry.name)
                                                            : scanned.SelectValue(entry.name));
  }
  return values;
}

using TReader = std::vector<std::string> (*)(const std::string&);

// A timing counts only for a reader that gives the planted values.
bool ReadsPlantedValues(benchmark::State& state, TReader read, const TGeneratedPage& page) {
  const std::vector<std::string> values = read(page.text);
  for (std::size_t i = 0; i < values.size(); ++i) {
    // Position i belongs to entry i of the list, so a reader that changed the order would fail
    // here.
    const char* name = ReadingList()[i].name;
    if (values[i] != page.expected.at(name)) {
      state.SkipWithError((std::string("wrong value for ") + name).c_str());
      return false;
    }
  }
  return true;
}

void BM_RealisticPage(benchmark::State& state, TReader read) {
  // Built on the first call and then shared by both readers and all repetitions, so page building
  // is never timed.
  static const TGeneratedPage page = RealisticSettingsPage();
  if (!ReadsPlantedValues(state, read, page)) return;
  for (auto _ : state) benchmark::DoNotOptimize(read(page.text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.text.size()));
  state.counters["page_bytes"] = static_cast<double>(page.text.size());
}

void BM_HostilePage(benchmark::State& state, TReader read, std::string (*make)(std::size_t),
                    std::size_t size) {
  // These pages have no planted values, so agreement between the readers is the only check. It
  // runs on each call but outside the timed loop, so it lengthens the run without changing the
  // timings.
  const std::string page = make(size);
  // The two readers must agree here as well.
  if (ReadOneByOne(page) != ReadScanned(page)) {
    state.SkipWithError("the readers disagree");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(read(page));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * page.size()));
}

constexpr std::size_t Megabyte = 1024 * 1024;

void Register() {
  const std::vector<std::pair<std::string, TReader>> readers = {{"one_by_one", ReadOneByOne},
                                                                {"scanned", ReadScanned}};
  // The name spells out the size for the report, so the two have to be changed together.
  struct THostile {
    const char* name;
    std::string (*make)(std::size_t);
    std::size_t size;
  };
  const std::vector<THostile> hostile = {
      {"no_tag_end_1MB", PageWithoutTagEnd, Megabyte},
      {"unclosed_select_1MB", UnclosedSelectPage, Megabyte},
      {"unselected_block_1MB", UnselectedSelectBlockPage, Megabyte},
      {"input_tag_100KB", LongInputTagPage, 100 * 1024},
  };
  for (const auto& [readerName, reader] : readers) {
    benchmark::RegisterBenchmark(("realistic_60KB/" + readerName).c_str(), BM_RealisticPage, reader)
        ->Unit(benchmark::kMicrosecond)
        ->Repetitions(Repetitions)
        ->ReportAggregatesOnly(true);
  }
  // The page is the outer loop, so both readers of one page are registered next to each other, as
  // in "input_tag_100KB/one_by_one" and "input_tag_100KB/scanned".
  for (const THostile& page : hostile) {
    for (const auto& [readerName, reader] : readers) {
      benchmark::RegisterBenchmark((std::string(page.name) + "/" + readerName).c_str(),
                                   BM_HostilePage, reader, page.make, page.size)
          ->Unit(benchmark::kMillisecond)
          ->Repetitions(Repetitions)
          ->ReportAggregatesOnly(true);
    }
  }
}

// The comma expression lets a void call initialise a constant, which registers the benchmarks
// before main runs them. Register passes on only pointers to the page functions; building a page
// at this point could use HelpSentences of the other source file before it is initialised.
const bool Registered = (Register(), true);

}  // namespace
}  // namespace kvl::bench
