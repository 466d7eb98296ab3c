#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "address/Ipv4Address.h"
#include "site/SiteCheck.h"
#include "site/SiteReport.h"
#include "site/StreamMap.h"

// The site check, the stream map and the report over sites of the size of a
// /22: goals 50 ms for the rules over 1,022 units, 1 s for the map of 200 and
// 5 s for the map and the report of 1,022.
namespace kvl::bench {
namespace {

// A site of `count` units on 10.20.0.0/22 as a simulated fleet with
// --ck-every 4 makes it, with a problem of every few kinds planted.
std::vector<TScanRow> Site(int count) {
  const std::uint32_t first = *AddressValue("10.20.0.1");
  const int cks = count / 4;
  std::vector<TScanRow> rows;
  for (int i = 0; i < count; ++i) {
    const std::string device = AddressText(first + static_cast<std::uint32_t>(i));
    const int ordinal = std::min(i / 4, cks - 1);
    const std::string group =
        "239.1." + std::to_string(ordinal / 254) + "." + std::to_string(ordinal % 254 + 1);
    TScanRow row{device, "found", "", {}};
    const bool ck = (i + 1) % 4 == 0;
    row.record.Set("kind", ck ? "ck" : "ok");
    if (!ck) row.record.Set("network", "static");
    row.record.Set("ip", device);
    row.record.Set("mask", i % 97 == 5 ? "255.255.255.0" : "255.255.252.0");
    row.record.Set("gateway", "10.20.0.1");
    if (ck) {
      row.record.Set("connection", i % 50 == 3 ? "unicast+request" : "multicast+request");
      row.record.Set("stream_address", i % 50 == 3 ? AddressText(first + 1) : group);
    } else {
      row.record.Set("stream_type", i % 61 == 7 ? "request" : "multicast");
      row.record.Set("stream_address", i % 61 == 7 ? AddressText(first + 3) : group);
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

void BM_SiteRules(benchmark::State& state) {
  const std::vector<TScanRow> rows = Site(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const TSiteCheck check = CheckSite(rows);
    benchmark::DoNotOptimize(check.problems.data());
  }
}
BENCHMARK(BM_SiteRules)->Arg(1022)->Unit(benchmark::kMillisecond);

void BM_SiteMap(benchmark::State& state) {
  const std::vector<TScanRow> rows = Site(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const TSite site = BuildSite(rows);
    const TMapRender map = RenderSiteMap(site, CheckSite(site));
    if (!map.Ok()) state.SkipWithError(map.error.c_str());
    benchmark::DoNotOptimize(map.svg.data());
  }
}
BENCHMARK(BM_SiteMap)->Arg(200)->Arg(1022)->Unit(benchmark::kMillisecond)->Iterations(3);

// The map of a large site in parts of 64 to 512 units: the size of a part
// trades the time of laying it out (which grows far faster than the part)
// against the parts' number.
void BM_SiteMapParts(benchmark::State& state) {
  const std::vector<TScanRow> rows = Site(static_cast<int>(state.range(0)));
  const TSite site = BuildSite(rows);
  const TSiteCheck check = CheckSite(site);
  TMapOptions options;
  options.partUnits = static_cast<std::size_t>(state.range(1));
  for (auto _ : state) {
    const TMapRender map = RenderSiteMap(site, check, options);
    if (!map.Ok()) state.SkipWithError(map.error.c_str());
    benchmark::DoNotOptimize(map.svg.data());
  }
}
BENCHMARK(BM_SiteMapParts)
    ->ArgsProduct({{16384}, {64, 128, 256, 512}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_SiteReport(benchmark::State& state) {
  const std::vector<TScanRow> rows = Site(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    const TSite site = BuildSite(rows);
    const TSiteCheck check = CheckSite(site);
    const TMapRender map = RenderSiteMap(site, check);
    const std::string html = SiteReportHtml(rows, {&check, InlineSvg(map.svg), ReportTimeNow()});
    benchmark::DoNotOptimize(html.data());
  }
}
BENCHMARK(BM_SiteReport)->Arg(1022)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
}  // namespace kvl::bench
