// The sales analysis window, "销售分析": a second, non-modal, resizable
// window over the sales ledger. It shows the run the program polls now (or
// the ledger's newest) and can switch to any earlier run: a header on the
// run, a chart of units sold over time (cumulative, or per hour as bars)
// with restocks marked and the stretches nobody watched shaded, a sortable
// per-SKU table, and CSV and PNG exports. While open it follows the polls:
// each poll the ledger records is read by id, a few rows, not the ledger.
#pragma once

#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>

#include "app/poll_ledger.h"
#include "app/sales_analysis.h"
#include "text/text.h"

class QAbstractButton;
class QAreaSeries;
class QBarCategoryAxis;
class QButtonGroup;
class QCategoryAxis;
class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QLabel;
class QLineSeries;
class QScatterSeries;
class QSortFilterProxyModel;
class QStackedBarSeries;
class QTableView;
class QTimer;
class QValueAxis;

namespace velmora {

class SkuTableModel;

struct AnalysisDependencies {
  // The ledger the window reads.
  std::filesystem::path ledgerFile;
  // The program's own ledger: its polls update the window as they are
  // recorded. Null: the window shows the file as it was read.
  std::shared_ptr<PollLedger> pollLedger;
  // The computer's clock, ms since 1970 (UTC); tests pass their own.
  std::function<std::int64_t()> nowUtcMs;
};

class SalesAnalysisWindow : public QWidget {
 public:
  // At most this many SKUs are drawn beside the whole item.
  static constexpr int kMaxTickedSkus = 8;
  // The chart's lines together draw at most this many points.
  static constexpr int kLinePointBudget = 4000;

  explicit SalesAnalysisWindow(AnalysisDependencies dependencies, QWidget* parent = nullptr);
  ~SalesAnalysisWindow() override;
  SalesAnalysisWindow(const SalesAnalysisWindow&) = delete;
  SalesAnalysisWindow& operator=(const SalesAnalysisWindow&) = delete;

  // Shows the window, or brings it to the front when it is shown already.
  void ShowAndRaise();

  // What the buttons and the run list do, for callers and tests.
  void SelectRange(analysis::Range range);
  // 0: follow the program's run (or the newest).
  void SelectRun(std::int64_t runId);
  void ShowHourly(bool hourly);
  // Ticks or unticks a SKU's line; false when it is not in the table or
  // kMaxTickedSkus are ticked already.
  bool SetTicked(const Text& sku, bool ticked);
  // Reads the ledger again from the start.
  void Reload();

  // The exports, written whole or not at all. True on success.
  bool ExportTableCsv(const std::filesystem::path& file);
  bool ExportChangesCsv(const std::filesystem::path& file);
  bool ExportChartPng(const std::filesystem::path& file);

  [[nodiscard]] const analysis::SalesAnalysis& analysis() const { return analysis_; }
  // The points every series of the chart holds now.
  [[nodiscard]] int ChartPointCount() const;
  // The live updates taken in so far.
  [[nodiscard]] int UpdatesTaken() const { return updatesTaken_; }
  // Whole reads of the ledger so far (opening, switching, a new run).
  [[nodiscard]] int LoadCount() const { return loads_; }
  // The error of the last read; empty when it went well.
  [[nodiscard]] const std::string& lastError() const { return lastError_; }

  // Takes what the ledger recorded since the last read (what a poll's
  // notice runs on the GUI thread); public for the benchmark. A closed
  // (hidden) window reads nothing and catches up once shown again.
  void TakeRecordedPoll(const std::optional<RecordedPoll>& poll);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private:
  struct Inbox;

  void BuildWidgets();
  QWidget* BuildHeader();
  QWidget* BuildControls();
  void BuildChart();
  bool EnsureReader();
  void Load();
  void FillRunList();
  void ShowHeader();
  void RebuildChart();
  void UpdateCumulative();
  void UpdateHourly(bool rebuild);
  int ChartColumns() const;
  std::vector<std::size_t> TickedRows() const;
  std::vector<std::size_t> TableOrder() const;
  void OnLineHovered(const QLineSeries* series, const QPointF& point, bool state);
  void OnGapHovered(const QPointF& point, bool state);
  void OnRestockHovered(const QPointF& point, bool state);
  void OnBarHovered(bool state, int index, const QString& label);
  bool Export(const std::filesystem::path& file, const std::string& bytes);
  std::filesystem::path DefaultExportPath(const QString& kind, const QString& suffix) const;
  std::int64_t Now() const;

  AnalysisDependencies dependencies_;
  std::unique_ptr<ledger::LedgerReader> reader_;
  analysis::SalesAnalysis analysis_;
  std::int64_t selectedRunId_ = 0;  // 0: following
  bool hourly_ = false;
  std::set<Text> ticked_;
  std::string lastError_;
  int updatesTaken_ = 0;
  // A poll was recorded while the window was closed.
  bool behind_ = false;
  int loads_ = 0;
  bool fillingRunList_ = false;

  // Hourly bars as drawn: the bucket width, origin and values per set, so a
  // live update touches only the bars that moved.
  std::int64_t barOrigin_ = 0;
  std::int64_t barMs_ = 0;
  std::vector<std::vector<double>> barValues_;
  std::vector<Text> barSkus_;

  QComboBox* runBox_ = nullptr;
  QLabel* itemLabel_ = nullptr;
  QLabel* titleLabel_ = nullptr;
  QLabel* watchLabel_ = nullptr;
  QLabel* lastPollLabel_ = nullptr;
  QLabel* statusLabel_ = nullptr;
  QButtonGroup* rangeButtons_ = nullptr;
  QButtonGroup* viewButtons_ = nullptr;
  QTableView* table_ = nullptr;
  SkuTableModel* tableModel_ = nullptr;
  QSortFilterProxyModel* sortModel_ = nullptr;
  QChartView* chartView_ = nullptr;
  QChart* chart_ = nullptr;
  QTimer* resizeTimer_ = nullptr;

  // Cumulative view.
  QDateTimeAxis* timeAxis_ = nullptr;
  QValueAxis* unitsAxis_ = nullptr;
  QLineSeries* totalLine_ = nullptr;
  std::vector<QLineSeries*> skuLines_;
  QScatterSeries* restockMarks_ = nullptr;
  QAreaSeries* gapArea_ = nullptr;
  QLineSeries* gapOutline_ = nullptr;
  std::vector<analysis::Gap> drawnGaps_;
  std::vector<analysis::Restock> drawnRestocks_;
  // Hourly view.
  QStackedBarSeries* bars_ = nullptr;
  QCategoryAxis* barAxis_ = nullptr;
  QValueAxis* barUnitsAxis_ = nullptr;

  // Polls recorded on the cycles' threads, waiting for the GUI thread.
  std::shared_ptr<Inbox> inbox_;
  // Last: removed first, so no poll reaches a window being destroyed.
  PollLedger::Listening listening_;
};

}  // namespace velmora
