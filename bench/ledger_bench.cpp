// What the sales ledger costs a poll cycle, and how fast a big ledger
// answers:
// - Record of an unchanged 2,000-SKU poll against the cycle's own work on
//   that page (goal: at most 5% of it);
// - Record of a poll with one sale, committed to disk, against the loopback
//   download of the page (goal: less than the download), and for scale the
//   same with all 2,000 SKUs changed at once (no goal: the shop restocking
//   every variant in one poll);
// - a ledger of 1,000,000 changes over 90 days opened and asked for the
//   units sold per SKU today (goal: under 100 ms). The file is built once in
//   the temporary folder and reused by later runs.
//
// After the usual table the program prints the figures and whether each
// goal is met.
#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "app/poll_ledger.h"
#include "app/poll_report.h"
#include "app/sku_rows.h"
#include "bench/big_ledger.h"
#include "bench/loopback_page.h"
#include "bench/page_generator.h"
#include "bench/run_times.h"
#include "ledger/ledger.h"
#include "ledger/ledger_reader.h"
#include "ledger/schema.h"
#include "ledger/sqlite.h"
#include "platform/list_view_model.h"
#include "text/regex_matcher.h"
#include "web/curl_transfer.h"
#include "web/http_fetch.h"
#include "web/response_decoding.h"

namespace {

using namespace velmora;

using bench::BigLedger;
using bench::kBigChanges;
using bench::kDayMs;
using bench::kPageBytes;
using bench::Page;
using bench::PolledSkus;
using bench::UtcNowMs;

std::filesystem::path ScratchDirectory() {
  std::random_device seed;
  const auto path = std::filesystem::temp_directory_path() /
                    ("velmora-bench-" + std::to_string(seed()) + "-" + std::to_string(seed()));
  std::filesystem::create_directories(path);
  return path;
}

// What the program does per poll: the cycle's report followed by the
// ledger. The ledger's clock moves 500 ms a poll, so the span count is
// written every 20th poll, as when polling every 500 ms.
class LedgerPoller {
 public:
  LedgerPoller()
      : directory_(ScratchDirectory()),
        ledger_(directory_, {UtcNowMs(), "bench", 1, directory_ / "record.ini"}, Options()) {
    report_.url = "http://127.0.0.1/item";
    report_.fetchStatus = "200 OK";
    report_.outcome = "200 OK";
    report_.result = PollResult::kComplete;
    report_.skus = PolledSkus();
    Poll();  // the first poll records every SKU as appeared
  }
  ~LedgerPoller() {
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  std::vector<SkuStock>& skus() { return report_.skus; }

  void Poll() {
    *clockMs_ += 500;
    report_.startedUtcMs = *clockMs_;
    ledger_.Follow(report_);
  }

  bool healthy() const {
    const ledger::LedgerStatus status = ledger_.Status();
    return status.open && status.pendingChanges == 0;
  }

 private:
  ledger::LedgerOptions Options() {
    ledger::LedgerOptions options;
    options.clockMs = [clock = clockMs_] { return *clock; };
    return options;
  }

  std::shared_ptr<std::int64_t> clockMs_ = std::make_shared<std::int64_t>(UtcNowMs());
  std::filesystem::path directory_;
  PollLedger ledger_;
  PollReport report_;
};

// The work of an automatic cycle after HttpFetch has the body (as in
// bench_cycle).
void BM_AutoCycleWork(benchmark::State& state) {
  const Bytes body = TextToBytes(Page());
  platform::ListViewModel skuList(4);
  for (auto _ : state) {
    RegexMatcher matcher;
    skuList.DeleteAllRows();
    const Text page = DecodeResponseText(body);
    ListedSkus listed = ListAutoStockRows(page, matcher, skuList);
    benchmark::DoNotOptimize(TotalOfColumn(skuList, 2));
    benchmark::DoNotOptimize(listed);
  }
  state.counters["rows"] = skuList.RowCount();
}
BENCHMARK(BM_AutoCycleWork)->Unit(benchmark::kMillisecond)->UseRealTime();

// HttpFetch of the same page from a loopback server, as a cycle fetches it.
void BM_LoopbackDownload(benchmark::State& state) {
  const bench::LoopbackPage server(Page());
  const Text url = server.Url();
  std::size_t bytes = 0;
  for (auto _ : state) {
    const Text fetched = HttpFetch(url);
    bytes = fetched.size();
    benchmark::DoNotOptimize(fetched);
  }
  if (bytes < kPageBytes / 2) state.SkipWithError("the loopback download failed");
}
BENCHMARK(BM_LoopbackDownload)->Unit(benchmark::kMillisecond)->UseRealTime();

// A poll in which nothing moved: compared in memory, the span's count
// written every 20th poll (included, spread over the polls between).
void BM_RecordUnchanged(benchmark::State& state) {
  LedgerPoller poller;
  for (auto _ : state) poller.Poll();
  if (!poller.healthy()) state.SkipWithError("the ledger could not write");
}
BENCHMARK(BM_RecordUnchanged)->Unit(benchmark::kMicrosecond)->UseRealTime();

// A poll in which one SKU sold one unit: one change committed to disk.
void BM_RecordOneSale(benchmark::State& state) {
  LedgerPoller poller;
  std::size_t next = 0;
  for (auto _ : state) {
    poller.skus()[next++ % poller.skus().size()].stock -= 1;
    poller.Poll();
  }
  if (!poller.healthy()) state.SkipWithError("the ledger could not write");
}
BENCHMARK(BM_RecordOneSale)->Unit(benchmark::kMillisecond)->UseRealTime();

// A poll in which every one of the 2,000 SKUs moved.
void BM_RecordAllChanged(benchmark::State& state) {
  LedgerPoller poller;
  double step = -1;
  for (auto _ : state) {
    for (SkuStock& sku : poller.skus()) sku.stock += step;
    step = -step;
    poller.Poll();
  }
  if (!poller.healthy()) state.SkipWithError("the ledger could not write");
}
BENCHMARK(BM_RecordAllChanged)->Unit(benchmark::kMillisecond)->UseRealTime();

// The least a durable change costs on this disk: one row committed to a WAL
// database with synchronous=FULL, i.e. one write and sync of the log.
void BM_DurableCommitFloor(benchmark::State& state) {
  const std::filesystem::path directory = ScratchDirectory();
  {
    ledger::sqlite::Status status;
    ledger::sqlite::Database database = ledger::sqlite::Database::Open(
        directory / "floor.sqlite3", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, &status);
    database.Execute("PRAGMA journal_mode = WAL; PRAGMA synchronous = FULL; CREATE TABLE t (x)");
    ledger::sqlite::Statement insert = database.Prepare("INSERT INTO t VALUES (1)", &status);
    for (auto _ : state) {
      insert.Reset();
      if (!insert.Run().ok()) state.SkipWithError("the commit failed");
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(directory, ignored);
}
BENCHMARK(BM_DurableCommitFloor)->Unit(benchmark::kMillisecond)->UseRealTime();

std::int64_t g_bigFileBytes = 0;

// Opening the big ledger and asking for today's units sold per SKU in one
// query, as a person at the sqlite3 prompt would (the analysis window's own
// first read is bench_analysis's).
void BM_OpenAndUnitsSoldToday(benchmark::State& state) {
  std::int64_t today = 0;
  const std::filesystem::path file = BigLedger(today);
  g_bigFileBytes = static_cast<std::int64_t>(std::filesystem::file_size(file));
  std::size_t skus = 0;
  for (auto _ : state) {
    ledger::LedgerReader reader(file);
    const auto sold = reader.UnitsSoldPerSku({today, today + kDayMs});
    if (!sold.ok()) state.SkipWithError(sold.error.c_str());
    skus = sold.rows.size();
  }
  state.counters["skus"] = static_cast<double>(skus);
}
BENCHMARK(BM_OpenAndUnitsSoldToday)->Unit(benchmark::kMillisecond)->UseRealTime();

class RatioReporter : public velmora::bench::RunTimes {
 public:
  // The ratio of two wall-clock times, or with `cpu` of the numerator's CPU
  // time to the denominator's wall-clock time. The ratio is judged against
  // `limit` unless it is 0 or `cpu` is set.
  void PrintRatio(const char* what, const std::string& numerator,
                  const std::string& denominator, double limit, const char* goal,
                  bool cpu = false) const {
    const double top = Ms(numerator, cpu);
    const double bottom = Ms(denominator);
    if (top <= 0.0 || bottom <= 0.0) {
      std::printf("%-62s (not measured)\n", what);
      return;
    }
    const double ratio = top / bottom;
    if (cpu || limit <= 0.0) {
      std::printf("%-62s %7.4f  (%.3f / %.3f ms)\n", what, ratio, top, bottom);
      return;
    }
    std::printf("%-62s %7.4f  (%.3f / %.3f ms; goal %s: %s)\n", what, ratio, top, bottom, goal,
                ratio <= limit ? "met" : "MISSED");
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

  std::printf("\nFigures from this run (2,000-SKU page of 1 MB):\n");
  reporter.PrintRatio("ledger, unchanged poll / cycle work", "BM_RecordUnchanged",
                      "BM_AutoCycleWork", 0.05, "<= 0.05");
  reporter.PrintRatio("ledger, poll with one sale / loopback download", "BM_RecordOneSale",
                      "BM_LoopbackDownload", 0.999, "< 1");
  reporter.PrintRatio("  its CPU time alone / loopback download", "BM_RecordOneSale",
                      "BM_LoopbackDownload", 0, "", /*cpu=*/true);
  reporter.PrintRatio("ledger, poll with all 2,000 SKUs changed / loopback download",
                      "BM_RecordAllChanged", "BM_LoopbackDownload", 0, "");
  reporter.PrintRatio("  its CPU time alone / loopback download", "BM_RecordAllChanged",
                      "BM_LoopbackDownload", 0, "", /*cpu=*/true);
  const double floor = reporter.Ms("BM_DurableCommitFloor");
  if (floor > 0.0) {
    std::printf("%-62s %7.3f ms (the least a poll that records a change can\n"
                "%-62s          cost on this disk, whatever writes it)\n",
                "one durable commit here (WAL, synchronous=FULL)", floor, "");
  }
  const double open = reporter.Ms("BM_OpenAndUnitsSoldToday");
  if (open > 0.0) {
    std::printf("%-62s %7.1f ms (goal < 100 ms: %s)\n",
                "1,000,000 changes: open + units sold per SKU today", open,
                open < 100.0 ? "met" : "MISSED");
    std::printf("%-62s %7.1f MB, %.0f bytes per change\n", "  its file", g_bigFileBytes / 1e6,
                static_cast<double>(g_bigFileBytes) / kBigChanges);
  }
  return 0;
}
