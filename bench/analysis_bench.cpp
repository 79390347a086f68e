// The sales analysis window on a ledger of 1,000,000 changes over 90 days
// (2,000 SKUs, nine runs; the file bench_ledger builds, shared through the
// temporary folder):
// - opening the window until its first picture is painted (goal: < 1 s);
// - each range chosen and painted, and the points the chart then draws
//   (goal: a few thousand at most, whatever the range);
// - a live update: a poll that records one sale into the program's ledger,
//   taken in by the open window, with and without repainting the chart
//   (goal: < 5 ms), following the new run and with the whole item's
//   1,000,000 changes in the chart.
// The window is offscreen; the program prints the figures after the table.
#include <QApplication>
#include <QChartView>
#include <QtGlobal>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string>

#include "app/poll_ledger.h"
#include "app/poll_report.h"
#include "app/sales_analysis_window.h"
#include "bench/big_ledger.h"
#include "bench/run_times.h"

namespace {

using namespace velmora;
using analysis::Range;

using bench::UtcNowMs;

constexpr const char* kRangeNames[] = {"this run", "today", "7 days", "all"};

std::filesystem::path BigFile() {
  std::int64_t today = 0;
  static const std::filesystem::path file = bench::BigLedger(today);
  return file;
}

std::map<int, int> g_points;        // range -> points drawn
std::map<int, std::size_t> g_rows;  // range -> table rows

// Opening the window on the big ledger until its first picture is painted:
// the newest run (ten days, about 111,000 changes), table and chart.
void BM_OpenToFirstPicture(benchmark::State& state) {
  const std::filesystem::path file = BigFile();
  for (auto _ : state) {
    SalesAnalysisWindow window(AnalysisDependencies{file, nullptr, {}});
    window.resize(1000, 720);
    window.show();
    benchmark::DoNotOptimize(window.grab());
    if (!window.lastError().empty()) state.SkipWithError(window.lastError().c_str());
  }
}
BENCHMARK(BM_OpenToFirstPicture)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

// Choosing a range and painting it; "all" reads the item's 1,000,000 changes.
void BM_ChooseRange(benchmark::State& state) {
  const auto range = static_cast<Range>(state.range(0));
  SalesAnalysisWindow window(AnalysisDependencies{BigFile(), nullptr, {}});
  window.resize(1000, 720);
  window.show();
  benchmark::DoNotOptimize(window.grab());
  for (auto _ : state) {
    window.SelectRange(range);
    benchmark::DoNotOptimize(window.grab());
    state.PauseTiming();
    window.SelectRange(range == Range::kThisRun ? Range::kToday : Range::kThisRun);
    state.ResumeTiming();
  }
  window.SelectRange(range);
  g_points[static_cast<int>(range)] = window.ChartPointCount();
  g_rows[static_cast<int>(range)] = window.analysis().rows().size();
  state.counters["points"] = window.ChartPointCount();
  state.SetLabel(kRangeNames[state.range(0)]);
}
BENCHMARK(BM_ChooseRange)
    ->Arg(0)->Arg(1)->Arg(2)->Arg(3)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The program polling on into a copy of the big ledger, the window open on
// the new run (arg 0) or on the item's whole history (arg 1); each poll
// sells one unit of one SKU. Arg 2 / 3: the same, the chart repainted too.
void BM_LiveUpdate(benchmark::State& state) {
  const bool all = state.range(0) % 2 == 1;
  const bool repaint = state.range(0) >= 2;
  std::random_device seed;
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("velmora-bench-analysis-" + std::to_string(seed()) + "-" + std::to_string(seed()));
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(BigFile(), folder / ledger::kLedgerFileName);
  {
    auto pollLedger = std::make_shared<PollLedger>(
        folder, ledger::InstanceInfo{UtcNowMs(), "bench", 2, folder / "record.ini"});
    PollReport report;
    report.url = bench::kBigLedgerUrl;
    report.fetchStatus = "200 OK";
    report.outcome = "200 OK";
    report.result = PollResult::kComplete;
    report.skus = bench::PolledSkus();
    for (SkuStock& sku : report.skus) sku.stock = 1000;
    report.startedUtcMs = UtcNowMs();
    pollLedger->Follow(report);  // the new run's first poll

    SalesAnalysisWindow window(AnalysisDependencies{folder / ledger::kLedgerFileName, pollLedger, {}});
    window.resize(1000, 720);
    window.show();
    if (all) window.SelectRange(Range::kAll);
    auto* chart = window.findChild<QChartView*>(QStringLiteral("salesChart"));
    QApplication::processEvents();
    benchmark::DoNotOptimize(window.grab());
    std::size_t next = 0;
    for (auto _ : state) {
      state.PauseTiming();
      report.skus[next++ % report.skus.size()].stock -= 1;
      report.startedUtcMs += 500;
      pollLedger->Follow(report);
      const RecordedPoll poll{report.startedUtcMs, true, report.outcome, pollLedger->CurrentSpan()};
      state.ResumeTiming();
      window.TakeRecordedPoll(poll);
      if (repaint) chart->viewport()->repaint();
      state.PauseTiming();
      QApplication::processEvents();  // the notice the poll posted: nothing new by then
      state.ResumeTiming();
    }
    if (window.LoadCount() != 1 + (all ? 1 : 0)) state.SkipWithError("the window read everything again");
    state.counters["sold"] = window.analysis().Sold().Total();
    state.SetLabel(std::string(all ? "all" : "this run") + (repaint ? ", repainted" : ""));
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}
BENCHMARK(BM_LiveUpdate)
    ->Arg(0)->Arg(1)->Arg(2)->Arg(3)
    ->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(200);

void PrintGoal(const char* what, double ms, double limit) {
  if (ms <= 0.0) {
    std::printf("%-58s (not measured)\n", what);
    return;
  }
  std::printf("%-58s %8.2f ms (goal < %g ms: %s)\n", what, ms, limit,
              ms < limit ? "met" : "MISSED");
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  benchmark::Initialize(&argc, argv);
  velmora::bench::RunTimes reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  std::printf("\nFigures from this run (ledger of 1,000,000 changes over 90 days, 2,000 SKUs):\n");
  PrintGoal("open the window to its first picture", reporter.Ms("BM_OpenToFirstPicture/iterations:5"),
            1000);
  for (int range = 0; range < 4; ++range) {
    const std::string name = "choose range '" + std::string(kRangeNames[range]) + "' and paint";
    const double ms = reporter.Ms("BM_ChooseRange/" + std::to_string(range) + "/iterations:3");
    std::printf("%-58s %8.2f ms, %zu SKUs, %d points drawn\n", name.c_str(), ms, g_rows[range],
                g_points[range]);
  }
  int most = 0;
  for (const auto& [range, points] : g_points) most = std::max(most, points);
  std::printf("%-58s %8d    (goal: a few thousand at most: %s)\n", "most points the chart drew",
              most, most > 0 && most <= 6000 ? "met" : "MISSED");
  PrintGoal("live update, one sale, window on the new run",
            reporter.Ms("BM_LiveUpdate/0/iterations:200"), 5);
  PrintGoal("live update, one sale, window on all 1,000,000 changes",
            reporter.Ms("BM_LiveUpdate/1/iterations:200"), 5);
  PrintGoal("  the same with the chart repainted (new run)",
            reporter.Ms("BM_LiveUpdate/2/iterations:200"), 5);
  PrintGoal("  the same with the chart repainted (all)", reporter.Ms("BM_LiveUpdate/3/iterations:200"),
            5);
  return 0;
}
