// What one poll cycle costs once its page is in: decoding, matching, the SKU
// rows and their total must grow with the page's size alone, not with page
// size x SKU count, and must cost less than the loopback download of the same
// page. Rewriting 记录.ini from a 100,000-row log must cost at most twice
// writing the same bytes in one call.
//
// The window's poll health display, which follows every cycle's report, must
// cost a whole cycle nothing measurable.
//
// After the usual table the program prints the ratios those goals bound.
#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>

#include "app/monitor_controls.h"
#include "app/poll_cycles.h"
#include "app/poll_health.h"
#include "app/sales_record.h"
#include "app/sku_rows.h"
#include "bench/loopback_page.h"
#include "bench/page_generator.h"
#include "bench/run_times.h"
#include "platform/critical_section.h"
#include "platform/edit_box_model.h"
#include "platform/list_view_model.h"
#include "platform/services.h"
#include "text/markers.h"
#include "text/regex_matcher.h"
#include "web/curl_transfer.h"
#include "web/http_fetch.h"
#include "web/response_decoding.h"

namespace {

using namespace velmora;
using bench::LoopbackPage;

constexpr std::size_t kPageBytes = 1 << 20;
constexpr int kSalesRows = 100000;

const std::string& PageWithSkus(int skuCount) {
  static std::map<int, std::string> pages;
  auto& page = pages[skuCount];
  if (page.empty()) page = bench::MakeItemPage(bench::MakeSkus(skuCount), kPageBytes);
  return page;
}

// The work of an automatic cycle after HttpFetch has the body.
void BM_AutoCycleWork(benchmark::State& state) {
  const Bytes body = TextToBytes(PageWithSkus(static_cast<int>(state.range(0))));
  platform::ListViewModel skuList(4);
  for (auto _ : state) {
    RegexMatcher matcher;
    skuList.DeleteAllRows();
    const Text page = DecodeResponseText(body);
    ListAutoStockRows(page, matcher, skuList);
    benchmark::DoNotOptimize(TotalOfColumn(skuList, 2));
  }
  state.counters["rows"] = skuList.RowCount();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_AutoCycleWork)->Arg(0)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// For comparison only: the rows built the obvious way, one backward scan of
// the section per SKU, which makes the cost page size x SKU count.
void BM_AutoCycleWorkRescanPerRow(benchmark::State& state) {
  const Bytes body = TextToBytes(PageWithSkus(static_cast<int>(state.range(0))));
  platform::ListViewModel skuList(4);
  for (auto _ : state) {
    RegexMatcher matcher;
    skuList.DeleteAllRows();
    const Text page = DecodeResponseText(body);
    const Text section = TextBetween(page, "skuMap", "salesProp");
    matcher.Search("names\":\"(.*?)\"[\\s\\S]*?skuId\":\"(.*?)\"}", page);
    for (int i = 1; i <= matcher.MatchCount(); ++i) {
      const int row = skuList.AppendRow();
      skuList.SetCell(row, 0, matcher.SubmatchText(i, 1));
      skuList.SetCell(row, 1, matcher.SubmatchText(i, 2));
      const Text key = ",\"skuId\":\"" + skuList.Cell(row, 1) + "\"}";
      skuList.SetCell(row, 2, TextBetweenLast(section, key, "stock\":"));
    }
    benchmark::DoNotOptimize(TotalOfColumn(skuList, 2));
  }
}
BENCHMARK(BM_AutoCycleWorkRescanPerRow)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same for a manual cycle.
void BM_ManualCycleWork(benchmark::State& state) {
  const Bytes body = TextToBytes(PageWithSkus(static_cast<int>(state.range(0))));
  platform::ListViewModel skuList(4);
  platform::EditBoxModel typedCount("1000");
  for (auto _ : state) {
    RegexMatcher matcher;
    skuList.DeleteAllRows();
    const Text page = DecodeResponseText(body);
    ListManualStockRows(page, matcher, typedCount, skuList);
    benchmark::DoNotOptimize(TotalOfColumn(skuList, 3));
  }
  state.counters["rows"] = skuList.RowCount();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ManualCycleWork)->Arg(0)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

std::filesystem::path ScratchDirectory() {
  std::random_device seed;
  const auto path = std::filesystem::temp_directory_path() /
                    ("velmora-bench-" + std::to_string(seed()));
  std::filesystem::create_directories(path);
  return path;
}

// HttpFetch of the same page from a loopback server, as a cycle fetches it.
void BM_LoopbackDownload(benchmark::State& state) {
  const LoopbackPage server(PageWithSkus(static_cast<int>(state.range(0))));
  const Text url = server.Url();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Text fetched = HttpFetch(url);
    bytes = fetched.size();
    benchmark::DoNotOptimize(fetched);
  }
  if (bytes < kPageBytes / 2) state.SkipWithError("the loopback download failed");
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_LoopbackDownload)->Arg(200)->Arg(2000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The window's health display as a cycle meets it: the state the report goes
// into, followed by a view on a thread of its own (the GUI thread's stand-in)
// that reads it back and builds both tooltips after each change.
class HealthFollowedElsewhere {
 public:
  HealthFollowedElsewhere() {
    viewThread_.start();
    view_.moveToThread(&viewThread_);
    health_.SetPolling(true);
    health_.AttachView(&view_, [this] {
      const PollHealthSnapshot snapshot = health_.Snapshot();
      benchmark::DoNotOptimize(HealthToolTip(snapshot));
      benchmark::DoNotOptimize(SkuListToolTip(snapshot));
    });
  }
  ~HealthFollowedElsewhere() {
    health_.DetachView();
    viewThread_.quit();
    viewThread_.wait();
  }
  HealthFollowedElsewhere(const HealthFollowedElsewhere&) = delete;
  HealthFollowedElsewhere& operator=(const HealthFollowedElsewhere&) = delete;

  PollHealth& health() { return health_; }

 private:
  PollHealth health_;
  QThread viewThread_;
  QObject view_;
};

// A whole automatic cycle as a tick runs it, against the 200-SKU page on
// loopback: Arg 0 with nobody following the reports, Arg 1 with the health
// display following them, as in the window.
void BM_WholeAutoCycle(benchmark::State& state) {
  const bool followed = state.range(0) == 1;
  const LoopbackPage server(PageWithSkus(200));
  MonitorState controls;
  controls.编辑框1.SetText(server.Url());
  platform::CriticalSection lock;
  lock.Create();
  HealthFollowedElsewhere display;
  CycleEnvironment environment{controls.Controls(), lock, "http://127.0.0.1:9/"};
  if (followed) {
    environment.reportPoll = [&display](const PollReport& report) {
      display.health().Record(report);
    };
  }
  for (auto _ : state) RunAutoStockCycle(environment);
  if (controls.超级列表框1.RowCount() != 200) state.SkipWithError("the cycle listed no SKUs");
  if (followed && display.health().Snapshot().completeSinceStart == 0) {
    state.SkipWithError("no report reached the display");
  }
  lock.Delete();
}
BENCHMARK(BM_WholeAutoCycle)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// What the display adds to a cycle on its own: one report taken in.
void BM_HealthRecordsAReport(benchmark::State& state) {
  HealthFollowedElsewhere display;
  PollReport report;
  report.result = PollResult::kComplete;
  report.fetchStatus = report.outcome = "200 OK";
  report.skus.resize(200);
  for (auto _ : state) display.health().Record(report);
}
BENCHMARK(BM_HealthRecordsAReport)->Unit(benchmark::kMicrosecond)->UseRealTime();

const platform::ListViewModel& SalesLog() {
  static platform::ListViewModel log(2);
  if (log.RowCount() == 0) {
    // '2019年5月22日8时3分5秒' with the seconds counting on, and small figures.
    for (int i = 0; i < kSalesRows; ++i) {
      const int row = log.AppendRow();
      log.SetCell(row, 0, "2019\xc4\xea" "5\xd4\xc2" "22\xc8\xd5" "8\xca\xb1" +
                              std::to_string(i / 60 % 60) + "\xb7\xd6" +
                              std::to_string(i % 60) + "\xc3\xeb");
      log.SetCell(row, 1, std::to_string(i % 7 - 2));
    }
  }
  return log;
}

// A cycle's record write from the 100,000-row log: content built row by row
// from the list, then replaced atomically (written, synced to disk, renamed).
void BM_WriteSalesRecord(benchmark::State& state) {
  const platform::ListViewModel& log = SalesLog();
  const auto directory = ScratchDirectory();
  SalesRecordFile record(SalesRecordPath(directory));
  for (auto _ : state) {
    if (!record.Write(log)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(
      state.iterations() * std::filesystem::file_size(SalesRecordPath(directory))));
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_WriteSalesRecord)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same bytes handed to the same atomic replacement in one call.
void BM_WriteSameBytesInOneCall(benchmark::State& state) {
  const Text bytes = SalesRecordContent(SalesLog());
  const auto directory = ScratchDirectory();
  for (auto _ : state) {
    if (!platform::ReplaceFileAtomically(SalesRecordPath(directory), bytes)) {
      state.SkipWithError("write failed");
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  std::filesystem::remove_all(directory);
}
BENCHMARK(BM_WriteSameBytesInOneCall)->Unit(benchmark::kMillisecond)->UseRealTime();

// The file's bytes built from the 100,000-row log, without writing them: the
// part of a sale's write that grows with the log besides the write itself.
void BM_SalesRecordContent(benchmark::State& state) {
  const platform::ListViewModel& log = SalesLog();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Text content = SalesRecordContent(log);
    bytes = content.size();
    benchmark::DoNotOptimize(content.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_SalesRecordContent)->Unit(benchmark::kMillisecond);

class RatioReporter : public velmora::bench::RunTimes {
 public:
  // The ratio of two benchmarks' times, whatever units they print in.
  void PrintRatio(const char* what, const std::string& numerator,
                  const std::string& denominator, double limit) const {
    const double top = Ms(numerator);
    const double bottom = Ms(denominator);
    if (top <= 0.0 || bottom <= 0.0) {
      std::printf("%-58s (not measured)\n", what);
      return;
    }
    const double ratio = top / bottom;
    std::printf("%-58s %6.4g  (goal < %g: %s)\n", what, ratio, limit,
                ratio < limit ? "met" : "MISSED");
  }

  // Two benchmarks side by side, in milliseconds, without a goal: the
  // difference between them is within the run-to-run noise of a download.
  void PrintPair(const char* what, const std::string& first, const std::string& second) const {
    const double a = Ms(first);
    const double b = Ms(second);
    if (a <= 0.0 || b <= 0.0) {
      std::printf("%-58s (not measured)\n", what);
      return;
    }
    std::printf("%-58s %.3f ms / %.3f ms\n", what, a, b);
  }

  // A cycle's work is a fixed part per page (measured on the page without
  // SKUs) plus a part per SKU. 2,000 SKUs cost at most twice 200 exactly
  // when 1,600 SKUs cost no more than the fixed part.
  void PrintSplit(const char* what, const std::string& benchmark) const {
    const double none = Ms(benchmark + "/0");
    const double few = Ms(benchmark + "/200");
    const double many = Ms(benchmark + "/2000");
    if (none <= 0.0 || few <= 0.0 || many <= 0.0) {
      std::printf("%-58s (not measured)\n", what);
      return;
    }
    std::printf("%-26s per page %.3f ms, per SKU %.3f us; the 2x goal needs <= %.3f us\n", what,
                none, (many - few) / 1800 * 1000, none / 1600 * 1000);
  }
};

}  // namespace

int main(int argc, char** argv) {
  const CurlGlobal curl;
  QCoreApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nRatios from this run:\n");
  reporter.PrintRatio("auto cycle work, 1 MB page: 2000 SKUs / 200 SKUs",
                      "BM_AutoCycleWork/2000", "BM_AutoCycleWork/200", 2.0);
  reporter.PrintRatio("  (one rescan per SKU instead: 2000 SKUs / 200 SKUs)",
                      "BM_AutoCycleWorkRescanPerRow/2000", "BM_AutoCycleWorkRescanPerRow/200", 2.0);
  reporter.PrintRatio("  (bare loop doing the same work: 2000 SKUs / 200 SKUs)",
                      "BM_BareAutoLoop/2000", "BM_BareAutoLoop/200", 2.0);
  reporter.PrintRatio("manual cycle work, 1 MB page: 2000 SKUs / 200 SKUs",
                      "BM_ManualCycleWork/2000", "BM_ManualCycleWork/200", 2.0);
  reporter.PrintRatio("  (bare loop doing the same work: 2000 SKUs / 200 SKUs)",
                      "BM_BareManualLoop/2000", "BM_BareManualLoop/200", 2.0);
  for (const char* skus : {"200", "2000"}) {
    const std::string download = std::string("BM_LoopbackDownload/") + skus;
    reporter.PrintRatio(("auto cycle work / loopback download, 1 MB, " + std::string(skus) +
                         " SKUs").c_str(),
                        std::string("BM_AutoCycleWork/") + skus, download, 1.0);
    reporter.PrintRatio(("manual cycle work / loopback download, 1 MB, " + std::string(skus) +
                         " SKUs").c_str(),
                        std::string("BM_ManualCycleWork/") + skus, download, 1.0);
  }
  reporter.PrintRatio("record file, 100,000 rows / same bytes in one call",
                      "BM_WriteSalesRecord", "BM_WriteSameBytesInOneCall", 2.0);
  reporter.PrintPair("whole auto cycle, 200 SKUs: no follower / health display",
                     "BM_WholeAutoCycle/0", "BM_WholeAutoCycle/1");
  reporter.PrintRatio("health display, one report / whole auto cycle, 200 SKUs",
                      "BM_HealthRecordsAReport", "BM_WholeAutoCycle/0", 0.01);
  std::printf("\nWhere the cycle work goes (ms per page, us per SKU):\n");
  reporter.PrintSplit("auto cycle", "BM_AutoCycleWork");
  reporter.PrintSplit("manual cycle", "BM_ManualCycleWork");
  return 0;
}
