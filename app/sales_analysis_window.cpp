/*
 * A window over one SalesAnalysis: a header with the selected run, range and view buttons, a chart
 * and a sortable per-SKU table. Load reads the whole selection afresh and redraws everything. Poll
 * notices arrive on the poll cycle's thread, are kept in a shared Inbox and posted once to the GUI
 * thread, where TakeRecordedPoll folds them in through Refresh or falls back to Load. RebuildChart
 * recreates series and axes when the range, view or ticks change. UpdateCumulative and
 * UpdateHourly move points in place on live updates and after resizes, which a timer debounces.
 */
#include "app/sales_analysis_window.h"

#include <QAbstractTableModel>
#include <QAreaSeries>
#include <QBarSet>
#include <QBuffer>
#include <QButtonGroup>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QCursor>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineSeries>
#include <QMetaObject>
#include <QPushButton>
#include <QScatterSeries>
#include <QShowEvent>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTimeZone>
#include <QTimer>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <utility>

#include "platform/qt_text.h"
#include "platform/report_list_view.h"
#include "platform/services.h"

namespace velmora {

namespace {

using analysis::Range;
using platform::ToQString;

// Passed to HourBucketMs as the most bars the per-hour chart may draw; the bucket widens in steps
// until the chart's span fits.
constexpr int kMaxBars = 400;
// The table answers this role with raw numbers and times, so the sort proxy orders columns
// numerically rather than by their formatted text.
constexpr int kSortRole = Qt::UserRole;

// One colour per ticked SKU, in tick order; the whole item is drawn darker.
// Restocks are green, so no SKU is.
const QColor kSkuColors[] = {QColor(0xe6, 0x55, 0x0d), QColor(0x94, 0x67, 0xbd),
                             QColor(0xd6, 0x27, 0x28), QColor(0x17, 0xbe, 0xcf),
                             QColor(0x8c, 0x56, 0x4b), QColor(0xe3, 0x77, 0xc2),
                             QColor(0xbc, 0xbd, 0x22), QColor(0x7f, 0x7f, 0x7f)};
// Also the colour of the "rest of the item" bar set in the per-hour chart.
const QColor kTotalColor(0x1f, 0x4e, 0x9a);
const QColor kRestockColor(0x2c, 0xa0, 0x2c);
const QColor kGapColor(0xdd, 0xdd, 0xdd);

// Offset of the system's local zone at that instant, so day and hour boundaries follow
// daylight-saving changes; handed to SalesAnalysis and LocalDayStart as the UtcOffset.
int OffsetSeconds(std::int64_t utcMs) {
  return QDateTime::fromMSecsSinceEpoch(utcMs).offsetFromUtc();
}

// Local time to the second, the form used in the header, the sold-out column and every tooltip.
QString LocalTime(std::int64_t utcMs) {
  return QDateTime::fromMSecsSinceEpoch(utcMs).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

// Wraps NumberText's bytes, read as Latin-1.
QString Number(double value) { return QString::fromLatin1(NumberText(value)); }

// "Asia/Shanghai, UTC+08:00": the zone the chart's times are in.
QString ZoneName() {
  // The zone id falls back to the abbreviation when the system gives none, and the offset is left
  // out when it is empty or the same text as the id.
  const QDateTime now = QDateTime::currentDateTime();
  QString id = QString::fromUtf8(QTimeZone::systemTimeZoneId());
  const QString offset = now.timeZone().displayName(now, QTimeZone::OffsetName);
  if (id.isEmpty()) id = now.timeZoneAbbreviation();
  return offset.isEmpty() || offset == id ? id : id + QStringLiteral(", ") + offset;
}

// One run-box entry: id, start time, mode, and the page title, or the URL when the title is empty.
QString RunText(const ledger::RunEntry& run) {
  const QString mode = run.mode == ledger::Mode::kManual ? QStringLiteral("手动库存")
                                                         : QStringLiteral("自动库存");
  const QString what = run.title.empty() ? ToQString(run.url) : ToQString(run.title);
  return QStringLiteral("#%1  %2  %3  %4")
      .arg(run.id)
      .arg(LocalTime(run.startedUtcMs), mode, what);
}

}  // namespace

// ---- The per-SKU table ---------------------------------------------------------

class SkuTableModel : public QAbstractTableModel {
 public:
  // kColumns is the column count, and kColumns - 1 the last column a dataChanged covers.
  enum Column { kName, kSku, kStock, kSold, kRestocks, kSoldOut, kColumns };

  // Holds references to the window's analysis and ticked set, which must outlive it; `tick`
  // decides whether a tick or untick is accepted.
  SkuTableModel(const analysis::SalesAnalysis& analysis, const std::set<Text>& ticked,
                std::function<bool(const Text&, bool)> tick, QObject* parent)
      : QAbstractTableModel(parent), analysis_(analysis), ticked_(ticked), tick_(std::move(tick)) {}

  // count_ is cached because the analysis' rows can grow before the view is told; after a Load the
  // whole model is reset to the new size.
  void Reset() {
    beginResetModel();
    count_ = static_cast<int>(analysis_.rows().size());
    endResetModel();
  }

  // Rows Refresh appended are announced first, from the old count to the new size: count_ 5 with 7
  // rows inserts rows 5 and 6. Then each changed row that existed before gets one dataChanged; new
  // rows are skipped since the insertion covers them.
  void Apply(const analysis::SalesAnalysis::Update& update) {
    const int rows = static_cast<int>(analysis_.rows().size());
    if (rows > count_) {
      beginInsertRows({}, count_, rows - 1);
      count_ = rows;
      endInsertRows();
    }
    for (const std::size_t row : update.rowsChanged) {
      if (row >= update.rowsBefore) continue;
      const int r = static_cast<int>(row);
      emit dataChanged(index(r, 0), index(r, kColumns - 1));
    }
  }

  void TicksChanged() {
    // Only the name column carries a check state, so only it is refreshed.
    if (count_ > 0) emit dataChanged(index(0, kName), index(count_ - 1, kName));
  }

  // A flat table: no index has children.
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : count_; }
  int columnCount(const QModelIndex& parent) const override {
    return parent.isValid() ? 0 : kColumns;
  }

  QVariant headerData(int section, Qt::Orientation orientation, int role) const override {
    // Only horizontal display headers; the vertical header stays without text.
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
      case kName: return QStringLiteral("SKU名称");
      case kSku: return QStringLiteral("SKU");
      case kStock: return QStringLiteral("当前库存");
      case kSold: return QStringLiteral("销量");
      case kRestocks: return QStringLiteral("补货次数");
      case kSoldOut: return QStringLiteral("售罄时间");
      default: return {};
    }
  }

  Qt::ItemFlags flags(const QModelIndex& index) const override {
    // Rows can be selected but not edited; only the name column offers a checkbox.
    Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == kName) flags |= Qt::ItemIsUserCheckable;
    return flags;
  }

  QVariant data(const QModelIndex& index, int role) const override {
    // Guarded by count_, not by rows().size(), since the analysis may hold rows the view has not
    // been told of yet.
    if (!index.isValid() || index.row() >= count_) return {};
    const analysis::SkuRow& row = analysis_.rows()[static_cast<std::size_t>(index.row())];
    if (role == Qt::CheckStateRole && index.column() == kName) {
      // Checked exactly when the row's SKU is in the window's ticked set.
      return ticked_.count(row.sku) != 0 ? Qt::Checked : Qt::Unchecked;
    }
    if (role == Qt::ToolTipRole && index.column() == kRestocks) {
      return QStringLiteral("补货 %1 次，共 %2 件").arg(row.restocks).arg(Number(row.unitsRestocked));
    }
    // Right-aligned for the numeric columns: stock, sold and restocks.
    if (role == Qt::TextAlignmentRole && index.column() >= kStock && index.column() <= kRestocks) {
      return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    }
    // kSortRole gives raw values for sorting, DisplayRole formatted text; other roles get nothing.
    if (role != Qt::DisplayRole && role != kSortRole) return {};
    const bool sort = role == kSortRole;
    switch (index.column()) {
      case kName: return ToQString(row.name);
      case kSku: return ToQString(row.sku);
      case kStock:
        // A SKU the run did not list sorts below every real stock and shows an empty cell.
        if (sort) return row.stock ? *row.stock : -1e300;
        return row.stock ? Number(*row.stock) : QString();
      case kSold: return sort ? QVariant(row.unitsSold) : QVariant(Number(row.unitsSold));
      case kRestocks: return sort ? QVariant(static_cast<qlonglong>(row.restocks))
                                  : QVariant(QString::number(row.restocks));
      case kSoldOut:
        // A SKU that never sold out sorts as 0, before every real sell-out time.
        if (sort) return static_cast<qlonglong>(row.soldOutUtcMs.value_or(0));
        return row.soldOutUtcMs ? LocalTime(*row.soldOutUtcMs) : QString();
      default: return {};
    }
  }

  bool setData(const QModelIndex& index, const QVariant& value, int role) override {
    // Only a checkbox change on the name column of a known row is taken.
    if (role != Qt::CheckStateRole || index.column() != kName || index.row() >= count_) {
      return false;
    }
    const Text& sku = analysis_.rows()[static_cast<std::size_t>(index.row())].sku;
    const bool ticked = value.toInt() == Qt::Checked;
    // tick_ may refuse (too many ticked); dataChanged is emitted either way, so the view reads the
    // check state back from the ticked set and a refused click is undone.
    const bool done = tick_(sku, ticked);
    emit dataChanged(index, index);
    return done;
  }

 private:
  const analysis::SalesAnalysis& analysis_;
  const std::set<Text>& ticked_;
  std::function<bool(const Text&, bool)> tick_;
  int count_ = 0;
};

// ---- The window ----------------------------------------------------------------

struct SalesAnalysisWindow::Inbox {
  // Guards latest and posted, written on the poll thread and read on the GUI thread.
  std::mutex mutex;
  // Only the newest notice is kept; skipped ones cost nothing, since Refresh reads the ledger by
  // id and catches up on all of them.
  std::optional<RecordedPoll> latest;
  // True while a call is queued on the GUI thread, so at most one is waiting however fast polls
  // come.
  bool posted = false;
};

// The analysis takes OffsetSeconds as its local-time offset; the inbox is shared with the listener
// lambdas so they keep it alive.
SalesAnalysisWindow::SalesAnalysisWindow(AnalysisDependencies dependencies, QWidget* parent)
    : QWidget(parent, Qt::Window),
      dependencies_(std::move(dependencies)),
      analysis_(OffsetSeconds),
      inbox_(std::make_shared<Inbox>()) {
  // Without an injected clock, the system clock as UTC milliseconds.
  if (!dependencies_.nowUtcMs) {
    dependencies_.nowUtcMs = [] {
      return std::chrono::duration_cast<std::chrono::milliseconds>(
                 std::chrono::system_clock::now().time_since_epoch())
          .count();
    };
  }
  setObjectName(QStringLiteral("销售分析"));
  setWindowTitle(QStringLiteral("销售分析"));
  setFont(platform::ProgramFont());
  // Widgets must exist before Load, which fills the run box, the labels, the table model and the
  // chart.
  BuildWidgets();
  resize(980, 700);
  Load();

  if (dependencies_.pollLedger) {
    // On the cycle's thread: keep the newest notice and post one call to
    // the GUI thread unless one is already waiting. `this` stays valid: the
    // destructor removes the listener first, waiting for a call under way,
    // and a call posted but not yet run dies with the window.
    listening_ = dependencies_.pollLedger->Listen([this, inbox = inbox_](const RecordedPoll& poll) {
      std::lock_guard lock(inbox->mutex);
      inbox->latest = poll;
      if (inbox->posted) return;
      inbox->posted = true;
      QMetaObject::invokeMethod(
          this,
          [this, inbox] {
            // Taken and cleared under the lock, then handled outside it: a notice arriving during
            // TakeRecordedPoll finds posted false and queues a new call.
            std::optional<RecordedPoll> latest;
            {
              std::lock_guard taken(inbox->mutex);
              latest = std::move(inbox->latest);
              inbox->latest.reset();
              inbox->posted = false;
            }
            TakeRecordedPoll(latest);
          },
          Qt::QueuedConnection);
    });
  }
}

// Assigning an empty Listening drops the listener before any member is destroyed.
SalesAnalysisWindow::~SalesAnalysisWindow() { listening_ = PollLedger::Listening(); }

std::int64_t SalesAnalysisWindow::Now() const { return dependencies_.nowUtcMs(); }

void SalesAnalysisWindow::showEvent(QShowEvent* event) {
  // A notice that came while the window was hidden only set behind_; showing it runs one catch-up.
  QWidget::showEvent(event);
  // Reading by id catches up on every poll missed while closed at once.
  if (behind_) {
    behind_ = false;
    TakeRecordedPoll(std::nullopt);
  }
}

void SalesAnalysisWindow::ShowAndRaise() {
  // Clears only the minimized bit, so a maximized window comes back maximized.
  if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
  show();
  raise();
  activateWindow();
}

// ---- Building ------------------------------------------------------------------

void SalesAnalysisWindow::BuildWidgets() {
  // Header and controls above, chart and table in a splitter, status line at the bottom.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(8, 8, 8, 8);
  layout->setSpacing(6);
  layout->addWidget(BuildHeader());
  layout->addWidget(BuildControls());

  BuildChart();
  // The model shares ticked_ by reference and routes checkbox clicks to SetTicked.
  tableModel_ = new SkuTableModel(
      analysis_, ticked_, [this](const Text& sku, bool ticked) { return SetTicked(sku, ticked); },
      this);
  sortModel_ = new QSortFilterProxyModel(this);
  sortModel_->setSourceModel(tableModel_);
  sortModel_->setSortRole(kSortRole);
  // Dynamic sorting re-sorts rows when a live update changes their figures.
  sortModel_->setDynamicSortFilter(true);
  table_ = new QTableView(this);
  table_->setObjectName(QStringLiteral("skuTable"));
  // Six widths for the six columns.
  platform::SetUpReportListView(*table_, *sortModel_, {170, 110, 80, 80, 80, 150});
  // Unlike the main window's lists, this table sorts by any column.
  table_->setSortingEnabled(true);
  table_->horizontalHeader()->setSortIndicatorShown(true);
  table_->horizontalHeader()->setStretchLastSection(true);
  // Starts with the best sellers on top.
  table_->sortByColumn(SkuTableModel::kSold, Qt::DescendingOrder);

  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(chartView_);
  splitter->addWidget(table_);
  splitter->setStretchFactor(0, 3);
  splitter->setStretchFactor(1, 2);
  splitter->setChildrenCollapsible(false);
  splitter->setSizes({440, 200});
  layout->addWidget(splitter, 1);

  statusLabel_ = new QLabel(this);
  statusLabel_->setObjectName(QStringLiteral("statusLabel"));
  layout->addWidget(statusLabel_);

  // Single-shot and restarted by each resize, so the chart is recomputed 150 ms after resizing
  // stops; the per-hour chart is rebuilt because its labels depend on the width.
  resizeTimer_ = new QTimer(this);
  resizeTimer_->setSingleShot(true);
  resizeTimer_->setInterval(150);
  connect(resizeTimer_, &QTimer::timeout, this, [this] {
    if (hourly_) {
      UpdateHourly(/*rebuild=*/true);
    } else {
      UpdateCumulative();
    }
  });
}

QWidget* SalesAnalysisWindow::BuildHeader() {
  auto* header = new QWidget(this);
  auto* grid = new QGridLayout(header);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(10);
  grid->setVerticalSpacing(3);
  // Right-aligned captions in column 0; values in column 1 are plain, mouse-selectable text.
  const auto caption = [header](const QString& text) {
    auto* label = new QLabel(text, header);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
  };
  const auto value = [header](const char* name) {
    auto* label = new QLabel(header);
    label->setObjectName(QString::fromLatin1(name));
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setTextFormat(Qt::PlainText);
    return label;
  };
  runBox_ = new QComboBox(header);
  runBox_->setObjectName(QStringLiteral("runBox"));
  runBox_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  runBox_->setMinimumContentsLength(40);
  connect(runBox_, &QComboBox::currentIndexChanged, this, [this](int index) {
    // FillRunList's clear and addItem fire this signal; the flag keeps those from selecting a run,
    // and -1 means no entry is current.
    if (fillingRunList_ || index < 0) return;
    SelectRun(runBox_->itemData(index).toLongLong());
  });
  itemLabel_ = value("itemLabel");
  titleLabel_ = value("titleLabel");
  watchLabel_ = value("watchLabel");
  lastPollLabel_ = value("lastPollLabel");

  grid->addWidget(caption(QStringLiteral("运行")), 0, 0);
  grid->addWidget(runBox_, 0, 1, Qt::AlignLeft);
  grid->addWidget(caption(QStringLiteral("商品地址")), 1, 0);
  grid->addWidget(itemLabel_, 1, 1);
  grid->addWidget(caption(QStringLiteral("页面标题")), 2, 0);
  grid->addWidget(titleLabel_, 2, 1);
  grid->addWidget(caption(QStringLiteral("监视")), 3, 0);
  grid->addWidget(watchLabel_, 3, 1);
  grid->addWidget(caption(QStringLiteral("最近一次轮询")), 4, 0);
  grid->addWidget(lastPollLabel_, 4, 1);
  grid->setColumnStretch(1, 1);
  return header;
}

QWidget* SalesAnalysisWindow::BuildControls() {
  auto* controls = new QWidget(this);
  auto* row = new QHBoxLayout(controls);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(4);
  const auto button = [controls](const QString& text, const char* name, bool checkable) {
    auto* b = new QPushButton(text, controls);
    b->setObjectName(QString::fromLatin1(name));
    b->setCheckable(checkable);
    b->setAutoDefault(false);
    return b;
  };

  // Button ids 0 to 3 follow the order of Range, so the id casts straight to a Range.
  rangeButtons_ = new QButtonGroup(this);
  const std::pair<QString, const char*> ranges[] = {{QStringLiteral("本次运行"), "rangeThisRun"},
                                                    {QStringLiteral("今天"), "rangeToday"},
                                                    {QStringLiteral("7 天"), "rangeSevenDays"},
                                                    {QStringLiteral("全部"), "rangeAll"}};
  for (int i = 0; i < 4; ++i) {
    QPushButton* b = button(ranges[i].first, ranges[i].second, true);
    rangeButtons_->addButton(b, i);
    row->addWidget(b);
  }
  // Starts on "this run", matching the analysis' default range.
  rangeButtons_->button(0)->setChecked(true);
  connect(rangeButtons_, &QButtonGroup::idClicked, this,
          [this](int id) { SelectRange(static_cast<Range>(id)); });

  row->addSpacing(16);
  // View ids: 0 is the cumulative line, 1 the per-hour bars.
  viewButtons_ = new QButtonGroup(this);
  QPushButton* cumulative = button(QStringLiteral("累计销量"), "viewCumulative", true);
  QPushButton* hourly = button(QStringLiteral("每小时销量"), "viewHourly", true);
  viewButtons_->addButton(cumulative, 0);
  viewButtons_->addButton(hourly, 1);
  cumulative->setChecked(true);
  row->addWidget(cumulative);
  row->addWidget(hourly);
  connect(viewButtons_, &QButtonGroup::idClicked, this, [this](int id) { ShowHourly(id == 1); });

  row->addStretch(1);
  QPushButton* tableCsv = button(QStringLiteral("导出表格…"), "exportTable", false);
  QPushButton* changesCsv = button(QStringLiteral("导出变化…"), "exportChanges", false);
  QPushButton* chartPng = button(QStringLiteral("导出图表…"), "exportChart", false);
  tableCsv->setToolTip(QStringLiteral("把下面的 SKU 表格存为 CSV（UTF-8）"));
  changesCsv->setToolTip(QStringLiteral("把所选范围内每一次库存变化存为 CSV（UTF-8）"));
  chartPng->setToolTip(QStringLiteral("把图表存为 PNG 图片"));
  row->addWidget(tableCsv);
  row->addWidget(changesCsv);
  row->addWidget(chartPng);
  // Each export asks for a file, proposing a timestamped name beside the ledger, and writes only
  // when a name was chosen.
  const QString csvFilter = QStringLiteral("CSV (*.csv)");
  connect(tableCsv, &QPushButton::clicked, this, [this, csvFilter] {
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出表格"),
        platform::ToQPath(DefaultExportPath(QStringLiteral("表格"), QStringLiteral(".csv"))),
        csvFilter);
    if (!file.isEmpty()) ExportTableCsv(platform::ToStdPath(file));
  });
  connect(changesCsv, &QPushButton::clicked, this, [this, csvFilter] {
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出变化"),
        platform::ToQPath(DefaultExportPath(QStringLiteral("变化"), QStringLiteral(".csv"))),
        csvFilter);
    if (!file.isEmpty()) ExportChangesCsv(platform::ToStdPath(file));
  });
  connect(chartPng, &QPushButton::clicked, this, [this] {
    const QString file = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出图表"),
        platform::ToQPath(DefaultExportPath(QStringLiteral("图表"), QStringLiteral(".png"))),
        QStringLiteral("PNG (*.png)"));
    if (!file.isEmpty()) ExportChartPng(platform::ToStdPath(file));
  });
  return controls;
}

void SalesAnalysisWindow::BuildChart() {
  // Made without a parent; QChartView takes ownership of it.
  chart_ = new QChart();
  chart_->setFont(font());
  chart_->legend()->setAlignment(Qt::AlignTop);
  chart_->legend()->setFont(font());
  chart_->setMargins(QMargins(4, 4, 4, 4));
  chart_->setBackgroundRoundness(0);
  chartView_ = new QChartView(chart_, this);
  chartView_->setObjectName(QStringLiteral("salesChart"));
  chartView_->setRenderHint(QPainter::Antialiasing);
  chartView_->setMinimumHeight(220);
}

// ---- Reading -------------------------------------------------------------------

bool SalesAnalysisWindow::EnsureReader() {
  // An open reader is reused; otherwise a new one is tried each call, so a ledger file created
  // later is picked up.
  if (reader_ && reader_->open()) return true;
  reader_ = std::make_unique<ledger::LedgerReader>(dependencies_.ledgerFile);
  if (reader_->open()) return true;
  // No file yet is no error: nothing was polled; the header says so.
  std::error_code missing;
  // A missing file leaves lastError_ empty; only a file that exists but cannot be opened reports
  // the reader's error.
  lastError_ = std::filesystem::exists(dependencies_.ledgerFile, missing) ? reader_->error()
                                                                          : std::string();
  return false;
}

void SalesAnalysisWindow::Load() {
  // Counts loads; nothing in this file reads it.
  ++loads_;
  const std::int64_t now = Now();
  std::optional<ledger::LiveSpan> live;
  if (dependencies_.pollLedger) live = dependencies_.pollLedger->CurrentSpan();
  // Selection 0 means "follow": the program's own live run when there is one, else 0, which the
  // analysis takes as the newest run.
  std::int64_t runId = selectedRunId_;
  if (runId == 0 && live) runId = live->runId;
  // Following exactly when no run was picked explicitly.
  analysis_.SetFollowing(selectedRunId_ == 0);
  if (EnsureReader()) {
    lastError_ = analysis_.Load(*reader_, runId, static_cast<Range>(rangeButtons_->checkedId()),
                                now, live);
  } else {
    // Without a reader the analysis is loaded from the unopened reader to empty it; its error text
    // is dropped so lastError_ from EnsureReader stays.
    analysis_.Load(*reader_, 0, static_cast<Range>(rangeButtons_->checkedId()), now);
  }
  // Ticks stay with the SKUs the item still has.
  std::erase_if(ticked_, [this](const Text& sku) { return analysis_.RowOf(sku) < 0; });
  // The run list, header, table and chart all read the analysis, so they come after Load.
  FillRunList();
  ShowHeader();
  tableModel_->Reset();
  RebuildChart();
}

void SalesAnalysisWindow::Reload() { Load(); }

void SalesAnalysisWindow::TakeRecordedPoll(const std::optional<RecordedPoll>& poll) {
  // A hidden window reads nothing; showEvent catches up later with a null poll.
  if (!isVisible()) {
    behind_ = true;
    return;
  }
  std::optional<ledger::LiveSpan> live = poll ? poll->span : std::nullopt;
  // A null poll (the catch-up) or one without a span asks the poll ledger for the current span
  // instead.
  if (!live && dependencies_.pollLedger) live = dependencies_.pollLedger->CurrentSpan();
  const std::int64_t now = Now();
  // A whole Load instead of a Refresh when no ledger is open, nothing is shown yet (run id 0), or
  // the range ran out or a new run is followed.
  if (!EnsureReader() || analysis_.header().runId == 0 || analysis_.NeedsReload(now, live)) {
    Load();
    ++updatesTaken_;
    return;
  }
  // Reads only what was added since the last read.
  const analysis::SalesAnalysis::Update update = analysis_.Refresh(*reader_, now, live);
  lastError_ = update.error;
  // The table learns of new and changed rows before the chart is updated.
  tableModel_->Apply(update);
  ShowHeader();
  if (hourly_) {
    UpdateHourly(/*rebuild=*/false);
  } else {
    UpdateCumulative();
  }
  // Counts taken notices; nothing in this file reads it.
  ++updatesTaken_;
}

void SalesAnalysisWindow::FillRunList() {
  // Set while the box is refilled so its signals do not trigger SelectRun.
  fillingRunList_ = true;
  runBox_->clear();
  const auto& runs = analysis_.runs();
  for (std::size_t i = 0; i < runs.size(); ++i) {
    runBox_->addItem(RunText(runs[i]), QVariant::fromValue<qlonglong>(runs[i].id));
  }
  const int shown = runBox_->findData(QVariant::fromValue<qlonglong>(analysis_.header().runId));
  // -1 when the shown run is not in the list, leaving the box without a current entry.
  runBox_->setCurrentIndex(shown);
  fillingRunList_ = false;
}

void SalesAnalysisWindow::ShowHeader() {
  const analysis::Header& header = analysis_.header();
  // Run id 0: nothing could be loaded, so placeholders and a hint that the ledger is still empty.
  if (header.runId == 0) {
    itemLabel_->setText(QStringLiteral("—"));
    titleLabel_->setText(QStringLiteral("—"));
    watchLabel_->setText(QStringLiteral("销售账本里还没有记录：开始监视后这里会显示销售情况"));
    lastPollLabel_->setText(QStringLiteral("—"));
  } else {
    itemLabel_->setText(ToQString(header.url));
    titleLabel_->setText(header.title.empty() ? QStringLiteral("（页面没有标题）")
                                              : ToQString(header.title));
    // Start time, mode, then complete and gap poll counts.
    watchLabel_->setText(QStringLiteral("%1 起，%2 · 完整轮询 %3 次 · 空缺 %4 次")
                             .arg(LocalTime(header.startedUtcMs),
                                  header.mode == ledger::Mode::kManual
                                      ? QStringLiteral("手动库存")
                                      : QStringLiteral("自动库存"))
                             .arg(header.completePolls)
                             .arg(header.gapPolls));
    // The last poll's time and outcome, with a note when it did not read the full stock.
    lastPollLabel_->setText(
        header.lastPollUtcMs
            ? QStringLiteral("%1 · %2%3")
                  .arg(LocalTime(*header.lastPollUtcMs), ToQString(header.lastOutcome),
                       header.lastComplete ? QString() : QStringLiteral("（未读到完整库存）"))
            : QStringLiteral("—"));
  }
  // The zone the times are in, unless the last read failed, in which case the error is shown
  // instead.
  QString status = QStringLiteral("时间为本地时间（%1）").arg(ZoneName());
  if (!lastError_.empty()) {
    status = QStringLiteral("读取销售账本失败：%1").arg(QString::fromStdString(lastError_));
  }
  statusLabel_->setText(status);
}

// ---- Choosing -------------------------------------------------------------------

void SalesAnalysisWindow::SelectRange(Range range) {
  // Also checks the button, so it works when called other than by a click.
  if (QAbstractButton* button = rangeButtons_->button(static_cast<int>(range))) {
    button->setChecked(true);
  }
  Load();
}

void SalesAnalysisWindow::SelectRun(std::int64_t runId) {
  // The newest run, or the program's own, is followed as runs come and go.
  const auto& runs = analysis_.runs();
  std::optional<ledger::LiveSpan> live;
  if (dependencies_.pollLedger) live = dependencies_.pollLedger->CurrentSpan();
  // The run followed: the live run when it has an id, else the newest listed, else 0.
  const std::int64_t current = live && live->runId != 0 ? live->runId
                               : runs.empty()           ? 0
                                                        : runs.front().id;
  // Picking the followed run stores 0 and resumes following: with live run 12, picking 12 stores 0
  // and picking 9 stores 9.
  selectedRunId_ = runId == current ? 0 : runId;
  Load();
}

void SalesAnalysisWindow::ShowHourly(bool hourly) {
  // The view button is checked here too, so a call from code keeps the buttons in step.
  hourly_ = hourly;
  if (QAbstractButton* button = viewButtons_->button(hourly ? 1 : 0)) button->setChecked(true);
  RebuildChart();
}

bool SalesAnalysisWindow::SetTicked(const Text& sku, bool ticked) {
  // False for a SKU the item has no row for; true for a tick that is already so.
  if (analysis_.RowOf(sku) < 0) return false;
  if (ticked == (ticked_.count(sku) != 0)) return true;
  // Refused beyond kMaxTickedSkus: the status line says why, and TicksChanged redraws the checkbox
  // as it was.
  if (ticked && static_cast<int>(ticked_.size()) >= kMaxTickedSkus) {
    statusLabel_->setText(QStringLiteral("图表最多同时画 %1 个 SKU").arg(kMaxTickedSkus));
    tableModel_->TicksChanged();
    return false;
  }
  if (ticked) {
    ticked_.insert(sku);
  } else {
    ticked_.erase(sku);
  }
  tableModel_->TicksChanged();
  RebuildChart();
  return true;
}

std::vector<std::size_t> SalesAnalysisWindow::TickedRows() const {
  // Rows come in the set's order of SKU text, which fixes each SKU's colour and line index in the
  // chart.
  std::vector<std::size_t> rows;
  for (const Text& sku : ticked_) {
    const int row = analysis_.RowOf(sku);
    // A ticked SKU without a row is left out.
    if (row >= 0) rows.push_back(static_cast<std::size_t>(row));
  }
  return rows;
}

// ---- The chart ------------------------------------------------------------------

// Columns two pixels wide: a sale is still a rise at its place, and a live
// update re-strokes half the points Qt Charts would otherwise lay out for
// the line's outline on every change.
int SalesAnalysisWindow::ChartColumns() const {
  // Before the first layout the plot area can be near zero wide; the view's width less 80, at
  // least 400, stands in.
  int width = static_cast<int>(chart_->plotArea().width());
  if (width < 50) width = std::max(chartView_->width() - 80, 400);
  // One line for the whole item plus one per ticked SKU.
  const int lines = 1 + static_cast<int>(ticked_.size());
  // Each line's Downsampled gives at most 2 * columns + 2 points, so the cap keeps all lines
  // within kLinePointBudget together; a 900-pixel plot gives 450 columns unless the cap is lower.
  return std::clamp(width / 2, 1, kLinePointBudget / (2 * lines) - 1);
}

void SalesAnalysisWindow::RebuildChart() {
  // removeAllSeries deletes the series; axes are only detached by removeAxis and so are deleted
  // here.
  chart_->removeAllSeries();
  for (QAbstractAxis* axis : chart_->axes()) {
    chart_->removeAxis(axis);
    delete axis;
  }
  // Every cached pointer is cleared, so the Update functions do nothing for a view not rebuilt
  // below.
  timeAxis_ = nullptr;
  unitsAxis_ = nullptr;
  totalLine_ = nullptr;
  skuLines_.clear();
  restockMarks_ = nullptr;
  gapArea_ = nullptr;
  gapOutline_ = nullptr;
  bars_ = nullptr;
  barAxis_ = nullptr;
  barUnitsAxis_ = nullptr;
  barValues_.clear();
  barSkus_.clear();

  const QString zone = QStringLiteral("本地时间（%1）").arg(ZoneName());
  // Per-hour view: stacked bars over a category axis whose labels UpdateHourly places; the bars'
  // own hover reports which set and bar.
  if (hourly_) {
    bars_ = new QStackedBarSeries();
    bars_->setBarWidth(0.9);
    barAxis_ = new QCategoryAxis();
    barAxis_->setTitleText(zone);
    barAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
    barAxis_->setGridLineVisible(false);
    barUnitsAxis_ = new QValueAxis();
    barUnitsAxis_->setLabelFormat(QStringLiteral("%.0f"));
    chart_->addSeries(bars_);
    chart_->addAxis(barAxis_, Qt::AlignBottom);
    chart_->addAxis(barUnitsAxis_, Qt::AlignLeft);
    bars_->attachAxis(barAxis_);
    bars_->attachAxis(barUnitsAxis_);
    connect(bars_, &QStackedBarSeries::hovered, this,
            [this](bool state, int index, QBarSet* set) {
              OnBarHovered(state, index, set != nullptr ? set->label() : QString());
            });
    // rebuild forces new bar sets and labels for the new series.
    UpdateHourly(/*rebuild=*/true);
    return;
  }

  // Cumulative view: a date-time x axis in epoch milliseconds and a units y axis.
  timeAxis_ = new QDateTimeAxis();
  timeAxis_->setTitleText(zone);
  unitsAxis_ = new QValueAxis();
  unitsAxis_->setTitleText(QStringLiteral("累计销量（件）"));
  unitsAxis_->setLabelFormat(QStringLiteral("%.0f"));
  chart_->addAxis(timeAxis_, Qt::AlignBottom);
  chart_->addAxis(unitsAxis_, Qt::AlignLeft);

  // Drawn first, under the lines: the stretches nobody watched.
  // The area does not own its outline; the outline's parent is the area.
  gapArea_ = new QAreaSeries();
  gapOutline_ = new QLineSeries(gapArea_);
  gapArea_->setUpperSeries(gapOutline_);
  gapArea_->setName(QStringLiteral("未监视（读取失败或未轮询）"));
  gapArea_->setColor(kGapColor);
  gapArea_->setBorderColor(Qt::transparent);
  totalLine_ = new QLineSeries();
  totalLine_->setName(QStringLiteral("全部 SKU"));
  totalLine_->setPen(QPen(kTotalColor, 2.5));
  // Series are added in this order, so the gap area lies under the lines and the restock marks on
  // top.
  std::vector<QAbstractSeries*> series = {gapArea_, totalLine_};
  std::size_t colour = 0;
  for (const std::size_t row : TickedRows()) {
    auto* line = new QLineSeries();
    const analysis::SkuRow& sku = analysis_.rows()[row];
    line->setName(ToQString(sku.name.empty() ? sku.sku : sku.name));
    // Colours repeat after the eight in the table.
    line->setPen(QPen(kSkuColors[colour++ % std::size(kSkuColors)], 1.6));
    skuLines_.push_back(line);
    series.push_back(line);
  }
  restockMarks_ = new QScatterSeries();
  restockMarks_->setName(QStringLiteral("补货"));
  restockMarks_->setMarkerShape(QScatterSeries::MarkerShapeTriangle);
  restockMarks_->setMarkerSize(11);
  restockMarks_->setColor(kRestockColor);
  restockMarks_->setBorderColor(Qt::white);
  series.push_back(restockMarks_);
  // Each series must be in the chart before it can be attached to the chart's axes.
  for (QAbstractSeries* s : series) {
    chart_->addSeries(s);
    s->attachAxis(timeAxis_);
    s->attachAxis(unitsAxis_);
  }
  connect(gapArea_, &QAreaSeries::hovered, this,
          [this](const QPointF& point, bool state) { OnGapHovered(point, state); });
  connect(restockMarks_, &QScatterSeries::hovered, this,
          [this](const QPointF& point, bool state) { OnRestockHovered(point, state); });
  for (QLineSeries* line : skuLines_) {
    connect(line, &QLineSeries::hovered, this,
            [this, line](const QPointF& point, bool state) { OnLineHovered(line, point, state); });
  }
  // Hovering the total line reports the whole item's cumulative sales.
  connect(totalLine_, &QLineSeries::hovered, this, [this](const QPointF& point, bool state) {
    OnLineHovered(totalLine_, point, state);
  });
  // Fills the fresh series with points and sets the axis ranges.
  UpdateCumulative();
}

namespace {

// Hands `points` to `series` unless it holds them already: a live update
// then redraws only what moved.
void SetPoints(QXYSeries& series, const QList<QPointF>& points) {
  // The cheap count check comes first; equal points leave the series untouched.
  if (series.count() == points.size() && series.points() == points) return;
  series.replace(points);
}

// x is epoch milliseconds as a double, the value a QDateTimeAxis plots.
QList<QPointF> ToPoints(const std::vector<analysis::Point>& points) {
  QList<QPointF> list;
  list.reserve(static_cast<qsizetype>(points.size()));
  for (const analysis::Point& point : points) {
    list.append(QPointF(static_cast<double>(point.utcMs), point.units));
  }
  return list;
}

// Labels that still differ from tick to tick over `span`.
QString TimeFormat(std::int64_t span) {
  // A 3-hour span gets "HH:mm", a 10-day span "MM-dd HH:mm".
  if (span <= 2 * analysis::kHourMs) return QStringLiteral("HH:mm:ss");
  if (span <= analysis::kDayMs) return QStringLiteral("HH:mm");
  if (span <= 40 * analysis::kDayMs) return QStringLiteral("MM-dd HH:mm");
  return QStringLiteral("yyyy-MM-dd");
}

}  // namespace

void SalesAnalysisWindow::UpdateCumulative() {
  // Nothing to do in the per-hour view or before the chart is built.
  if (totalLine_ == nullptr) return;
  const std::int64_t from = analysis_.from();
  // At least one millisecond wide, so a range with no time still divides into columns.
  const std::int64_t to = std::max(analysis_.end(), from + 1);
  const int columns = ChartColumns();
  const double columnMs = static_cast<double>(to - from) / columns;

  // Sales before `from` plus those in [from, to], `to` included because Between is half-open: the
  // line's top value. 50 units gives a 0 to 54 axis before nice numbers; an empty item still gets
  // 0 to 4.
  const double total = analysis_.Sold().Between(from, to + 1) +
                       analysis_.Sold().Between(std::numeric_limits<std::int64_t>::min(), from);
  unitsAxis_->setRange(0, std::max(total * 1.08, 4.0));
  unitsAxis_->applyNiceNumbers();
  // Read after applyNiceNumbers, so gap rectangles reach the axis' real top.
  const double top = unitsAxis_->max();
  timeAxis_->setRange(QDateTime::fromMSecsSinceEpoch(from), QDateTime::fromMSecsSinceEpoch(to));
  timeAxis_->setFormat(TimeFormat(to - from));
  // One tick per 120 pixels plus one, kept between 3 and 9: a 600-pixel plot gets 6.
  timeAxis_->setTickCount(std::clamp(static_cast<int>(chart_->plotArea().width()) / 120 + 1, 3, 9));

  SetPoints(*totalLine_, ToPoints(analysis_.Sold().Downsampled(from, to, columns)));
  const std::vector<std::size_t> rows = TickedRows();
  // Both bounds are checked, as the ticked rows may differ from the lines built.
  for (std::size_t i = 0; i < rows.size() && i < skuLines_.size(); ++i) {
    SetPoints(*skuLines_[i], ToPoints(analysis_.Sold(rows[i]).Downsampled(from, to, columns)));
  }

  // Restocks, one mark per ten pixels at most, on the whole item's line.
  drawnRestocks_ = analysis_.RestockMarks(from, to, std::max(columns / 10, 1));
  QList<QPointF> marks;
  marks.reserve(static_cast<qsizetype>(drawnRestocks_.size()));
  for (const analysis::Restock& restock : drawnRestocks_) {
    marks.append(QPointF(static_cast<double>(restock.utcMs),
                         analysis_.Sold().Between(std::numeric_limits<std::int64_t>::min(),
                                                  restock.utcMs + 1)));
  }
  SetPoints(*restockMarks_, marks);

  // Gaps, joined when closer than a column and at least a column wide, so
  // a short one still shows.
  drawnGaps_.clear();
  for (const analysis::Gap& gap : analysis_.Gaps()) {
    // With one-minute columns a 10-second gap is drawn a minute wide, and a gap starting within a
    // minute of the previous one's end is merged into it.
    analysis::Gap widened = gap;
    if (static_cast<double>(widened.toUtcMs - widened.fromUtcMs) < columnMs) {
      widened.toUtcMs = widened.fromUtcMs + static_cast<std::int64_t>(columnMs);
    }
    if (!drawnGaps_.empty() &&
        static_cast<double>(widened.fromUtcMs - drawnGaps_.back().toUtcMs) < columnMs) {
      analysis::Gap& last = drawnGaps_.back();
      last.toUtcMs = std::max(last.toUtcMs, widened.toUtcMs);
      // A merged gap sums the polls and keeps the first non-empty reason.
      last.polls += widened.polls;
      if (last.reason.empty()) last.reason = widened.reason;
      continue;
    }
    drawnGaps_.push_back(widened);
  }
  QList<QPointF> outline;
  outline.reserve(static_cast<qsizetype>(drawnGaps_.size() * 4));
  // Each gap is a rectangle from 0 to the axis' top, as four outline points; consecutive
  // rectangles meet along y 0, so the area between them has no height. The right edge is clipped
  // to the chart's end.
  for (const analysis::Gap& gap : drawnGaps_) {
    const auto x0 = static_cast<double>(gap.fromUtcMs);
    const auto x1 = static_cast<double>(std::min(gap.toUtcMs, to));
    outline << QPointF(x0, 0) << QPointF(x0, top) << QPointF(x1, top) << QPointF(x1, 0);
  }
  SetPoints(*gapOutline_, outline);
}

void SalesAnalysisWindow::UpdateHourly(bool rebuild) {
  if (bars_ == nullptr) return;
  const std::int64_t from = analysis_.from();
  const std::int64_t to = std::max(analysis_.end(), from + 1);
  // The width of one bar: one hour while the range fits in kMaxBars bars, else wider.
  const std::int64_t bucket = analysis::HourBucketMs(from, to, kMaxBars);
  // Buckets start on local hours (days for longer ones), counted from the
  // local midnight before the range.
  std::int64_t origin = analysis::LocalDayStart(from, OffsetSeconds);
  // From local midnight forward by whole buckets: a 14:37 start gives origin 14:00 for hourly bars
  // and 12:00 for 3-hour bars; day-wide bars stay on midnight.
  if (bucket < analysis::kDayMs) origin += (from - origin) / bucket * bucket;
  // Buckets rounded up to cover `to`: origin 14:00 and end 17:10 with hourly bars give 4.
  const int count = static_cast<int>((to - origin + bucket - 1) / bucket);

  std::vector<Text> skus;
  std::vector<std::vector<double>> values;
  // Starts as the whole item's sales per bucket; each ticked SKU's bars are subtracted, leaving
  // the rest of the item as the top set.
  std::vector<double> rest = analysis::Buckets(analysis_.Sold(), origin, bucket, count);
  for (const std::size_t row : TickedRows()) {
    skus.push_back(analysis_.rows()[row].sku);
    values.push_back(analysis::Buckets(analysis_.Sold(row), origin, bucket, count));
    for (int i = 0; i < count; ++i) {
      rest[static_cast<std::size_t>(i)] -= values.back()[static_cast<std::size_t>(i)];
    }
  }
  // Clamped at 0 so the remainder never draws a negative bar.
  for (double& units : rest) units = std::max(units, 0.0);
  values.push_back(std::move(rest));
  // An empty SKU text stands for the remainder in barSkus_.
  skus.emplace_back();  // the rest of the item

  // Bars are patched in place only when no rebuild is asked for, the width, origin and ticked SKUs
  // are unchanged, and no bucket was lost.
  const bool sameBars = !rebuild && bucket == barMs_ && origin == barOrigin_ && skus == barSkus_ &&
                        !barValues_.empty() &&
                        count >= static_cast<int>(barValues_.front().size());
  if (sameBars) {
    // A live update: only the bars that moved, and the new ones.
    const QList<QBarSet*> sets = bars_->barSets();
    // Appends the bars past the old count and replaces only the values that changed.
    for (std::size_t s = 0; s < values.size() && s < static_cast<std::size_t>(sets.size()); ++s) {
      QBarSet* set = sets[static_cast<qsizetype>(s)];
      for (std::size_t i = 0; i < values[s].size(); ++i) {
        if (i >= barValues_[s].size()) {
          set->append(values[s][i]);
        } else if (values[s][i] != barValues_[s][i]) {
          set->replace(static_cast<qsizetype>(i), values[s][i]);
        }
      }
    }
  } else {
    // Otherwise every set is made anew: one per ticked SKU in its colour, then the remainder.
    bars_->clear();
    const std::vector<std::size_t> rows = TickedRows();
    for (std::size_t s = 0; s < values.size(); ++s) {
      const bool restOfItem = s + 1 == values.size();
      QString label;
      QColor colour = kTotalColor;
      if (restOfItem) {
        // The remainder is the whole item when nothing is ticked.
        label = rows.empty() ? QStringLiteral("全部 SKU") : QStringLiteral("其他 SKU");
      } else {
        const analysis::SkuRow& sku = analysis_.rows()[rows[s]];
        label = ToQString(sku.name.empty() ? sku.sku : sku.name);
        colour = kSkuColors[s % std::size(kSkuColors)];
      }
      auto* set = new QBarSet(label);
      set->setColor(colour);
      set->setBorderColor(colour);
      QList<qreal> list;
      list.reserve(static_cast<qsizetype>(values[s].size()));
      for (const double units : values[s]) list.append(units);
      set->append(list);
      bars_->append(set);
    }
  }
  // Labels are redone after a full rebuild or when buckets were added; front() is read only in the
  // second case, where barValues_ is known not to be empty.
  const bool relabel = !sameBars || count != static_cast<int>(barValues_.front().size());
  barValues_ = std::move(values);
  barSkus_ = std::move(skus);
  barOrigin_ = origin;
  barMs_ = bucket;

  // The tallest stacked bar, at least 1; the axis gets 10% headroom and is at least 0 to 4.
  double highest = 1.0;
  for (int i = 0; i < count; ++i) {
    double stacked = 0.0;
    for (const auto& set : barValues_) stacked += set[static_cast<std::size_t>(i)];
    highest = std::max(highest, stacked);
  }
  barUnitsAxis_->setRange(0, std::max(highest * 1.1, 4.0));
  barUnitsAxis_->applyNiceNumbers();
  // The title names the bucket: per hour, per N days when the width is whole days, else per N
  // hours.
  const std::int64_t hours = bucket / analysis::kHourMs;
  barUnitsAxis_->setTitleText(
      hours == 1 ? QStringLiteral("每小时销量（件）")
      : bucket % analysis::kDayMs == 0
          ? QStringLiteral("每 %1 天销量（件）").arg(bucket / analysis::kDayMs)
          : QStringLiteral("每 %1 小时销量（件）").arg(hours));
  if (!relabel) return;

  // Labels on local hour or day boundaries, at most one per 90 pixels.
  for (const QString& label : barAxis_->categoriesLabels()) barAxis_->remove(label);
  const std::int64_t span = static_cast<std::int64_t>(count) * bucket;
  const int width = std::max(static_cast<int>(chart_->plotArea().width()), 400);
  const int most = std::max(width / 90, 3);
  // The first step, never finer than the bucket, giving at most `most` labels; a 7-day hourly span
  // 900 pixels wide (most 10) passes 1 to 12 hours (168 to 14 labels) and stops at 24 hours with
  // 7.
  std::int64_t every = bucket;
  for (const std::int64_t step : {1LL, 2LL, 3LL, 6LL, 12LL, 24LL, 48LL, 168LL, 336LL, 720LL}) {
    every = std::max(bucket, step * analysis::kHourMs);
    if (span / every <= most) break;
  }
  // Times alone within a day, dates alone for daily labels, the year added beyond 300 days.
  QString format = QStringLiteral("MM-dd HH:mm");
  if (span <= analysis::kDayMs) format = QStringLiteral("HH:mm");
  if (every >= analysis::kDayMs) format = QStringLiteral("MM-dd");
  if (span > 300 * analysis::kDayMs) format = QStringLiteral("yyyy-MM-dd");
  // Not at the axis' right end, where a label would be cut off.
  for (int i = 0; i < count; ++i) {
    // Below a day, a label goes where the time since local midnight is a whole number of steps;
    // for a day or more, only at local midnight on local day numbers divisible by the step in
    // days.
    const std::int64_t at = origin + bucket * i;
    const std::int64_t day = analysis::LocalDayStart(at, OffsetSeconds);
    const bool onBoundary =
        every < analysis::kDayMs
            ? (at - day) % every == 0
            : at == day && ((day + std::int64_t{OffsetSeconds(day)} * 1000) / analysis::kDayMs) %
                                   (every / analysis::kDayMs) ==
                               0;
    if (!onBoundary) continue;
    // At i - 0.5, the left edge of bar i, since labels sit on category boundaries.
    barAxis_->append(QDateTime::fromMSecsSinceEpoch(at).toString(format), i - 0.5);
  }
  barAxis_->setStartValue(-0.5);
  // Half a category of margin on each side, so the first and last bars are whole.
  barAxis_->setRange(-0.5, count - 0.5);
}

// Counts the points the chart holds: line and scatter points, the gap area's outline, and bar
// values.
int SalesAnalysisWindow::ChartPointCount() const {
  int points = 0;
  for (QAbstractSeries* series : chart_->series()) {
    if (auto* xy = qobject_cast<QXYSeries*>(series)) points += static_cast<int>(xy->count());
    if (auto* area = qobject_cast<QAreaSeries*>(series)) {
      points += static_cast<int>(area->upperSeries()->count());
    }
    if (auto* bars = qobject_cast<QAbstractBarSeries*>(series)) {
      for (const QBarSet* set : bars->barSets()) points += static_cast<int>(set->count());
    }
  }
  return points;
}

// ---- Hover ----------------------------------------------------------------------

void SalesAnalysisWindow::OnLineHovered(const QLineSeries* series, const QPointF& point,
                                        bool state) {
  // Leaving a series hides the tooltip.
  if (!state) {
    QToolTip::hideText();
    return;
  }
  // Figures come from the analysis at the hovered instant, not from the downsampled points, so
  // they are exact there; the total line is the default and a ticked SKU's line is found by
  // pointer.
  const auto utcMs = static_cast<std::int64_t>(std::llround(point.x()));
  const std::int64_t min = std::numeric_limits<std::int64_t>::min();
  QString who = QStringLiteral("全部 SKU");
  double units = analysis_.Sold().Between(min, utcMs + 1);
  const std::vector<std::size_t> rows = TickedRows();
  for (std::size_t i = 0; i < skuLines_.size() && i < rows.size(); ++i) {
    if (skuLines_[i] != series) continue;
    const analysis::SkuRow& sku = analysis_.rows()[rows[i]];
    who = QStringLiteral("%1（%2）").arg(ToQString(sku.name), ToQString(sku.sku));
    units = analysis_.Sold(rows[i]).Between(min, utcMs + 1);
  }
  QToolTip::showText(QCursor::pos(), QStringLiteral("%1\n%2\n累计售出 %3 件")
                                         .arg(LocalTime(utcMs), who, Number(units)),
                     chartView_);
}

void SalesAnalysisWindow::OnGapHovered(const QPointF& point, bool state) {
  if (!state) {
    QToolTip::hideText();
    return;
  }
  // Looked up in the drawn gaps, widened and merged, so the tooltip matches the rectangle under
  // the cursor.
  const auto utcMs = static_cast<std::int64_t>(point.x());
  for (const analysis::Gap& gap : drawnGaps_) {
    if (utcMs < gap.fromUtcMs || utcMs > gap.toUtcMs) continue;
    // An empty reason means nothing was polled; otherwise the poll outcome and how many polls
    // failed.
    const QString why = gap.reason.empty()
                            ? QStringLiteral("没有轮询（程序未运行或已停止）")
                            : QStringLiteral("%1（%2 次轮询）").arg(ToQString(gap.reason)).arg(gap.polls);
    QToolTip::showText(QCursor::pos(),
                       QStringLiteral("未监视：%1 至 %2\n%3")
                           .arg(LocalTime(gap.fromUtcMs), LocalTime(gap.toUtcMs), why),
                       chartView_);
    return;
  }
}

void SalesAnalysisWindow::OnRestockHovered(const QPointF& point, bool state) {
  if (!state || drawnRestocks_.empty()) {
    QToolTip::hideText();
    return;
  }
  const auto utcMs = static_cast<std::int64_t>(point.x());
  // The drawn mark nearest in time to the hovered point.
  const auto nearest = std::min_element(
      drawnRestocks_.begin(), drawnRestocks_.end(),
      [utcMs](const analysis::Restock& a, const analysis::Restock& b) {
        return std::llabs(a.utcMs - utcMs) < std::llabs(b.utcMs - utcMs);
      });
  // Row -1 marks a column whose restocks were of several SKUs.
  const QString who =
      nearest->row < 0
          ? QStringLiteral("多个 SKU")
          : ToQString(analysis_.rows()[static_cast<std::size_t>(nearest->row)].name);
  QToolTip::showText(QCursor::pos(),
                     QStringLiteral("%1\n补货：%2\n+%3 件")
                         .arg(LocalTime(nearest->utcMs), who, Number(nearest->units)),
                     chartView_);
}

void SalesAnalysisWindow::OnBarHovered(bool state, int index, const QString& label) {
  if (!state || index < 0) {
    QToolTip::hideText();
    return;
  }
  // The bucket's start; its bar set is found by the set's label.
  const std::int64_t from = barOrigin_ + barMs_ * index;
  double units = 0.0;
  for (std::size_t s = 0; s < barValues_.size() && s < static_cast<std::size_t>(bars_->count()); ++s) {
    if (bars_->barSets()[static_cast<qsizetype>(s)]->label() == label &&
        static_cast<std::size_t>(index) < barValues_[s].size()) {
      units = barValues_[s][static_cast<std::size_t>(index)];
    }
  }
  QToolTip::showText(QCursor::pos(),
                     QStringLiteral("%1 至 %2\n%3\n售出 %4 件")
                         .arg(LocalTime(from), LocalTime(from + barMs_), label, Number(units)),
                     chartView_);
}

// ---- Exports --------------------------------------------------------------------

std::vector<std::size_t> SalesAnalysisWindow::TableOrder() const {
  // Proxy rows mapped back to the analysis' row indexes, so the CSV follows the table's current
  // sort.
  std::vector<std::size_t> order;
  for (int row = 0; row < sortModel_->rowCount(); ++row) {
    order.push_back(static_cast<std::size_t>(sortModel_->mapToSource(sortModel_->index(row, 0)).row()));
  }
  return order;
}

bool SalesAnalysisWindow::Export(const std::filesystem::path& file, const std::string& bytes) {
  // The whole file is replaced at once; the status line tells where it went or that it could not
  // be written.
  const bool written = platform::ReplaceFileAtomically(file, bytes);
  const QString name = platform::ToQPath(file);
  statusLabel_->setText(written ? QStringLiteral("已导出到 %1").arg(name)
                                : QStringLiteral("无法写入 %1").arg(name));
  return written;
}

bool SalesAnalysisWindow::ExportTableCsv(const std::filesystem::path& file) {
  return Export(file, analysis_.TableCsv(TableOrder()));
}

bool SalesAnalysisWindow::ExportChangesCsv(const std::filesystem::path& file) {
  // The changes are read from the ledger again; a read error is shown and nothing is written.
  if (!EnsureReader()) return false;
  std::string error;
  const std::string csv = analysis_.ChangesCsv(*reader_, error);
  if (!error.empty()) {
    lastError_ = error;
    statusLabel_->setText(QStringLiteral("读取销售账本失败：%1").arg(QString::fromStdString(error)));
    return false;
  }
  return Export(file, csv);
}

bool SalesAnalysisWindow::ExportChartPng(const std::filesystem::path& file) {
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  // The view is grabbed as shown and encoded into memory, then written through the same Export; a
  // failed encoding returns false with no status text.
  if (!chartView_->grab().save(&buffer, "PNG")) return false;
  return Export(file, std::string(png.constData(), static_cast<std::size_t>(png.size())));
}

std::filesystem::path SalesAnalysisWindow::DefaultExportPath(const QString& kind,
                                                             const QString& suffix) const {
  const QString name = QStringLiteral("销售分析-%1-%2%3")
                           .arg(kind, QDateTime::currentDateTime().toString(
                                          QStringLiteral("yyyyMMdd-HHmmss")),
                                suffix);
  // In the ledger's folder, named with the kind and the local time to the second.
  return dependencies_.ledgerFile.parent_path() / platform::ToStdPath(name);
}

void SalesAnalysisWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Restarted on each resize event, so the chart is recomputed once resizing pauses.
  resizeTimer_->start();
}

}  // namespace velmora
